// What the cases compare a run's files and output with: sets of files,
// text safe to send to a terminal, and bytes shown to paste.

#include "run.h"
#include "unicode.h"

#include <cstdio>

::testing::AssertionResult same(const std::map<std::string, std::string> &got,
                                const std::map<std::string, std::string> &want)
{
    // Differences pile up in one result, with ok noting whether there were any, so a single
    // failure reports each file that is wrong.
    auto fail = ::testing::AssertionFailure();
    bool ok = true;
    for (auto &[name, text] : want) {
        auto i = got.find(name);
        if (i == got.end()) {
            fail << "\n  " << name << " is missing";
            ok = false;
            continue;
        }
        auto &t = i->second;
        if (t == text)
            continue;
        ok = false;
        size_t at = 0;
        // Where one text is a prefix of the other, this stops at the shorter length: "ab" against
        // "abc" gives byte 2, shown as '' instead of 'c'. substr accepts an offset equal to the
        // size.
        while (at < t.size() && at < text.size() && t[at] == text[at])
            at++;
        auto near = [at](const std::string &s) { return "'" + s.substr(at, 20) + "'"; };
        fail << "\n  " << name << ": " << t.size() << " bytes, not " << text.size()
             << "; first differs at byte " << at << ": " << near(t) << " instead of " << near(text);
    }
    // The loop above walks only the wanted names, so files the run should not have left are found
    // here.
    for (auto &[name, text] : got)
        if (want.count(name) == 0) {
            fail << "\n  " << name << " should not be there";
            ok = false;
        }
    return ok ? ::testing::AssertionSuccess() : fail;
}

::testing::AssertionResult safe(const std::string &text)
{
    std::size_t i = unicode::unsafeat(text);
    if (i == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at byte " << i << ": " << ::testing::PrintToString(text.substr(i, 4));
}

std::string pasteable(const std::string &t)
{
    std::string said = "printf '";
    // Unsigned, or a byte past 127 could turn negative and print as a longer octal number.
    for (unsigned char b : t) {
        // A quote would end the shell's string, and printf itself interprets backslash and
        // percent.
        if (b >= ' ' && b <= '~' && b != '\'' && b != '\\' && b != '%') {
            said += static_cast<char>(b);
        } else {
            char e[8];
            // Three digits, so that a digit following is not taken into the escape: a newline and
            // then "1" become \0121.
            std::snprintf(e, sizeof e, "\\%03o", b);
            said += e;
        }
    }
    return said + "'";
}

// What the cases compare a run's files and output with: sets of files,
// text safe to send to a terminal, and bytes shown to paste.

#include "run.h"
#include "unicode.h"

#include <cstdio>

::testing::AssertionResult same(const std::map<std::string, std::string> &got,
                                const std::map<std::string, std::string> &want)
{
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
        while (at < t.size() && at < text.size() && t[at] == text[at])
            at++;
        auto near = [at](const std::string &s) { return "'" + s.substr(at, 20) + "'"; };
        fail << "\n  " << name << ": " << t.size() << " bytes, not " << text.size()
             << "; first differs at byte " << at << ": " << near(t) << " instead of " << near(text);
    }
    for (auto &[name, text] : got)
        if (want.count(name) == 0) {
            fail << "\n  " << name << " should not be there";
            ok = false;
        }
    return ok ? ::testing::AssertionSuccess() : fail;
}

::testing::AssertionResult safe(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        std::size_t len = b(0) < 0x80                   ? 1
                          : b(0) >= 0xC2 && b(0) < 0xE0 ? 2
                          : b(0) >= 0xE0 && b(0) < 0xF0 ? 3
                          : b(0) >= 0xF0 && b(0) < 0xF5 ? 4
                                                        : 0;
        unsigned c = len == 1 ? b(0) : b(0) & (0x7F >> len);
        for (std::size_t k = 1; len > 0 && k < len; k++) {
            if (i + k >= text.size() || (b(k) & 0xC0) != 0x80)
                len = 0;
            else
                c = c << 6 | (b(k) & 0x3F);
        }
        static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        bool utf8 = len > 0 && c >= least[len] && (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF;
        // By Unicode's rule, where its data is here; else by the list of
        // those that matter most, the controls, look-alike spaces, format
        // characters and the marks that reorder text.
        const unicode::Data &rule = unicode::data();
        bool control = c != '\n' && utf8 &&
                       (!rule.kinds.empty()
                            ? rule.kinds[c] != unicode::Kind::other
                            : c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x061C ||
                                  (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
                                  (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF);
        if (!utf8 || control)
            return ::testing::AssertionFailure()
                   << "at byte " << i << ": " << ::testing::PrintToString(text.substr(i, 4));
        i += len;
    }
    return ::testing::AssertionSuccess();
}

std::string pasteable(const std::string &t)
{
    std::string said = "printf '";
    for (unsigned char b : t) {
        if (b >= ' ' && b <= '~' && b != '\'' && b != '\\' && b != '%') {
            said += static_cast<char>(b);
        } else {
            char e[8];
            std::snprintf(e, sizeof e, "\\%03o", b);
            said += e;
        }
    }
    return said + "'";
}

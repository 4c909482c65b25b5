// Unicode's own word on the characters that a message must not send to a
// terminal as they are, read from Unicode's data as Debian's unicode-data
// ships it: the controls and format characters (Cc, Cf, Zl, Zp), every
// Default_Ignorable_Code_Point, every White_Space character but the space,
// and U+2800, the blank of braille.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace unicode {

// Where unicode-data puts the files.
inline const std::string folder = "/usr/share/unicode/";

// The classes of the characters of that rule.
enum class Kind : unsigned char { other, control, format, separator, space, ignorable };

struct Data {
    std::string version;          // as the files name it, "15.0.0"; empty where none was read
    std::string why;              // why none was, if none was
    std::vector<Kind> kinds;      // by code point; other for a character outside the rule
    std::vector<bool> whitespace; // White_Space, by code point
};

// The code points of the lines of `file` whose property is `property`.
inline std::vector<std::uint32_t> having(std::istream &file, const std::string &property)
{
    std::vector<std::uint32_t> cs;
    for (std::string line; std::getline(file, line);) {
        line = line.substr(0, line.find('#'));
        std::size_t semi = line.find(';');
        if (semi == std::string::npos)
            continue;
        std::string range = line.substr(0, semi), prop = line.substr(semi + 1);
        prop.erase(0, prop.find_first_not_of(' '));
        prop.erase(prop.find_last_not_of(' ') + 1);
        if (prop != property)
            continue;
        std::size_t dots = range.find("..");
        std::uint32_t from = std::stoul(range.substr(0, dots), nullptr, 16);
        std::uint32_t to =
            dots == std::string::npos ? from : std::stoul(range.substr(dots + 2), nullptr, 16);
        for (std::uint32_t c = from; c <= to; c++)
            cs.push_back(c);
    }
    return cs;
}

// The version that the first line of a file of Unicode's names:
// "# DerivedCoreProperties-15.0.0.txt" gives "15.0.0".
inline std::string versionof(std::istream &file)
{
    std::string first;
    std::getline(file, first);
    std::size_t dash = first.rfind('-'), dot = first.rfind(".txt");
    return dash == std::string::npos || dot == std::string::npos
               ? ""
               : first.substr(dash + 1, dot - dash - 1);
}

// The rule, read from the files; where they cannot all be read, or do not
// name one version, no kinds, and why.
inline Data read()
{
    Data d;
    std::ifstream core(folder + "DerivedCoreProperties.txt"), props(folder + "PropList.txt"),
        names(folder + "UnicodeData.txt");
    if (!core || !props || !names) {
        d.why = "no Unicode data in " + folder + " (Debian package unicode-data)";
        return d;
    }
    std::string version = versionof(core);
    if (version.empty() || versionof(props) != version) {
        d.why = "the Unicode data in " + folder + " names no one version";
        return d;
    }
    d.kinds.assign(0x110000, Kind::other);
    d.whitespace.assign(0x110000, false);
    std::uint32_t first = 0; // of a range that UnicodeData.txt gives by its ends
    for (std::string line; std::getline(names, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ';');)
            f.push_back(field);
        if (f.size() < 3)
            continue;
        std::uint32_t c = std::stoul(f[0], nullptr, 16);
        Kind k = f[2] == "Cc"                   ? Kind::control
                 : f[2] == "Cf"                 ? Kind::format
                 : f[2] == "Zl" || f[2] == "Zp" ? Kind::separator
                                                : Kind::other;
        auto ends = [&](const std::string &t) {
            return f[1].size() >= t.size() &&
                   f[1].compare(f[1].size() - t.size(), t.size(), t) == 0;
        };
        if (ends("First>"))
            first = c;
        bool last = ends("Last>");
        for (std::uint32_t u = last ? first : c; u <= c; u++)
            d.kinds[u] = k;
    }
    for (std::uint32_t c : having(props, "White_Space")) {
        d.whitespace[c] = true;
        if (c != ' ' && d.kinds[c] == Kind::other)
            d.kinds[c] = Kind::space;
    }
    for (std::uint32_t c : having(core, "Default_Ignorable_Code_Point"))
        if (d.kinds[c] == Kind::other)
            d.kinds[c] = Kind::ignorable;
    if (d.kinds[0x2800] == Kind::other)
        d.kinds[0x2800] = Kind::space;
    d.version = version;
    return d;
}

// The rule as read once, for every case that asks.
inline const Data &data()
{
    static const Data d = read();
    return d;
}

// Whether c is a character of the rule: by Unicode's data where it is
// here; where it is not, one of those that matter most, the controls,
// look-alike spaces, format characters and the marks that reorder text.
inline bool ruled(std::uint32_t c)
{
    const Data &rule = data();
    if (!rule.kinds.empty())
        return rule.kinds[c] != Kind::other;
    return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x061C || (c >= 0x2000 && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
           c == 0xFEFF;
}

// The characters of the rule, as ranges, each its first and its last.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> r;
    for (std::uint32_t c = 0; c <= 0x10FFFF; c++)
        if (ruled(c)) {
            if (!r.empty() && r.back().second + 1 == c)
                r.back().second = c;
            else
                r.emplace_back(c, c);
        }
    return r;
}

// Where text first is not safe to send to a terminal, or npos where it all
// is: UTF-8 throughout, in its shortest form, with no character of the rule
// but the newline, as `isruled` says which are.
template <class Ruled> std::size_t unsafeat(const std::string &text, Ruled isruled)
{
    for (std::size_t i = 0; i < text.size();) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        std::size_t len = b(0) < 0x80                   ? 1
                          : b(0) >= 0xC2 && b(0) < 0xE0 ? 2
                          : b(0) >= 0xE0 && b(0) < 0xF0 ? 3
                          : b(0) >= 0xF0 && b(0) < 0xF5 ? 4
                                                        : 0;
        std::uint32_t c = len == 1 ? b(0) : b(0) & (0x7F >> len);
        for (std::size_t k = 1; len > 0 && k < len; k++) {
            if (i + k >= text.size() || (b(k) & 0xC0) != 0x80)
                len = 0;
            else
                c = c << 6 | (b(k) & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        bool utf8 = len > 0 && c >= least[len] && (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF;
        if (!utf8 || (c != '\n' && isruled(c)))
            return i;
        i += len;
    }
    return std::string::npos;
}

inline std::size_t unsafeat(const std::string &text)
{
    return unsafeat(text, ruled);
}

} // namespace unicode

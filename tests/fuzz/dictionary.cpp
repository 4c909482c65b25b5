// Prints the words that steer the reader, as a dictionary for AFL++ (its
// -x), one "..." a line: what the fuzzer cannot find byte by byte in its
// time.  Most come from the program's own tables, compiled in, so that the
// dictionary cannot fall behind them: the signatures of the files that are
// no text, the names of the fields that a header gives, how comments
// begin, and the ends of the ranges of characters that the messages
// escape, with the characters just outside them.  The rest are the forms
// that UTF-8 and UTF-16 have at their edges, the marks of byte order, the
// separators, and the numbers at the edges of a field's range.
//
//   dictionary > control.dict

#define main generator_main
#include "../../zel.generator.cpp"
#undef main

#include <set>

namespace {

std::set<std::string> dictionary;

void add(const std::string &t)
{
    if (!t.empty() && t.size() <= 128) // AFL++ takes no longer word
        dictionary.insert(t);
}

// c in UTF-8.
std::string utf8(std::uint32_t c)
{
    std::string t;
    if (c < 0x80)
        return std::string(1, static_cast<char>(c));
    int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    for (int i = 0; i < more; i++, c >>= 6)
        t.insert(t.begin(), static_cast<char>(0x80 | (c & 0x3F)));
    static const unsigned lead[] = {0, 0xC0, 0xE0, 0xF0};
    t.insert(t.begin(), static_cast<char>(lead[more] | c));
    return t;
}

// The unit u of UTF-16, little- and big-endian.
void unit(unsigned u)
{
    add({static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)});
    add({static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)});
}

} // namespace

int main()
{
    // The program's tables.
    for (const BinaryKind &k : binarykinds) {
        std::string mark(k.mark);
        std::replace(mark.begin(), mark.end(), '?', '9'); // any byte stands there
        add(mark);
    }
    for (const char *w : fieldwords)
        add(w);
    for (const char *c : commentstarts)
        add(c);
    for (const Invisible &range : invisibles)
        for (std::uint32_t c : {range.first - 1, range.first, range.last, range.last + 1})
            if (c < 0x110000 && (c < 0xD800 || c > 0xDFFF))
                add(utf8(c));
    // UTF-8 at its edges: the least and most of each length, overlong forms,
    // the surrogates, past the last character, and stray bytes.
    for (std::uint32_t c :
         {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu})
        add(utf8(c));
    for (const char *t : {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF",
                          "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80", "\xBF", "\xFE", "\xFF"})
        add(t);
    // UTF-16's surrogates, and the marks of byte order.
    for (unsigned u : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xFEFFu})
        unit(u);
    add("\xEF\xBB\xBF");
    add("\xFF\xFE\0\0"s);
    add("\0\0\xFE\xFF"s);
    add("\0"s);
    // The separators, Ctrl-Z, and what a number field may hold.
    for (const char *t :
         {" ", "\t", "\n", "\v", "\f", "\r", "\r\n", "\x1A", ",", ";", "+", "-", ".", "O", "e5"})
        add(t);
    for (long long v : {static_cast<long long>(INT_MAX), static_cast<long long>(INT_MAX) + 1,
                        static_cast<long long>(INT_MIN), static_cast<long long>(INT_MIN) - 1})
        add(std::to_string(v));
    add(" 1 1 1 50\n");
    for (const std::string &w : dictionary) {
        std::string line = "\"";
        for (unsigned char b : w) {
            char e[5];
            bool plain = b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
            std::snprintf(e, sizeof e, plain ? "%c" : "\\x%02X", b);
            line += e;
        }
        std::printf("%s\"\n", line.c_str());
    }
    return 0;
}

// Names and the text of the control file: what the system would make of a
// name, names in other encodings and scripts, links in a name's path, and
// bytes that a terminal would act on, shown escaped.

#include "records.h"

#include <algorithm>
#include <fstream>

namespace {

using Names = Scratch;

// Bytes from the control file that a terminal would act on reach standard
// error escaped, in a field and in a name alike; nothing that is not
// UTF-8 reaches it either.  Standard output, the program's data, has each
// name exactly as read.
struct Hostile {
    const char *name;
    std::string bytes;
    std::string shown; // as a message shows them; empty for whitespace, which ends a field
};

const Hostile hostile[] = {
    {"EscapeWithAColour", "\x1b[31m", "\\x1B[31m"},
    {"CarriageReturn", "\r", ""},
    {"Backspace", "\b", "\\x08"},
    {"Bell", "\a", "\\x07"},
    {"Nul", "\0"s, "\\x00"},
    {"Delete", "\x7f", "\\x7F"},
    {"ControlSequenceIntroducer", "\xc2\x9b", "\\u009B"},
    {"RightToLeftOverride", "\xe2\x80\xae", "\\u202E"},
    {"FirstStrongIsolate", "\xe2\x81\xa6", "\\u2066"},
    {"ArabicLetterMark", "\xd8\x9c", "\\u061C"},
    {"RightToLeftMark", "\xe2\x80\x8f", "\\u200F"},
    {"NoBreakSpace", "\xc2\xa0", "\\u00A0"},
    {"ZeroWidthSpace", "\xe2\x80\x8b", "\\u200B"},
    {"ByteOrderMark", "\xef\xbb\xbf", "\\uFEFF"},
    {"LineSeparator", "\xe2\x80\xa8", "\\u2028"},
    // Invisible by Unicode's rule, not any list's: a soft hyphen, a Hangul
    // filler, a space of another script, the blank of braille, and a tag
    // character, past U+FFFF.
    {"SoftHyphen", "\xc2\xad", "\\u00AD"},
    {"HangulFiller", "\xe3\x85\xa4", "\\u3164"},
    {"OghamSpace", "\xe1\x9a\x80", "\\u1680"},
    {"BrailleBlank", "\xe2\xa0\x80", "\\u2800"},
    {"TagLetterA", "\xf3\xa0\x81\x81", "\\U000E0041"},
    {"NotUTF8", "\xff", "\\xFF"},
    {"BrokenContinuation", "\xc3(", "\\xC3("},
    {"Overlong", "\xe0\x81\x81", "\\xE0\\x81\\x81"},
    {"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
};

void PrintTo(const Hostile &c, std::ostream *os)
{
    *os << c.name;
}

class HostileBytes : public Scratch, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileBytes, ShownEscaped)
{
    auto &c = GetParam();
    control("t 1 " + c.bytes + "z 1 50\n");
    Result r = run();
    EXPECT_TRUE(safe(r.err)) << r.err;
    EXPECT_EQ(r.status, 1);
    if (!c.shown.empty()) {
        EXPECT_EQ(r.err.rfind(D + "1: columns: '" + c.shown + "z' is not a number\n", 0), 0u)
            << r.err;
    }
    // In a name whose folder is missing: the message and the note.  The
    // name goes past the file's first bytes, among which a NUL is no
    // text's.
    control("    x" + c.bytes + "y/f 1 1 1 50\n");
    r = run();
    EXPECT_TRUE(safe(r.err)) << r.err;
    EXPECT_EQ(r.status, 1);
    if (!c.shown.empty()) {
        EXPECT_EQ(r.out, "zel.x" + c.bytes + "y/f.in\n");
        std::string said = "zel.generator: cannot create zel.x" + c.shown + "y/f.in: ";
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("note: the record 'x" + c.shown + "y/f'"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(files().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileBytes, ::testing::ValuesIn(hostile),
                         [](auto &i) { return std::string(i.param.name); });

// Names that would write outside the folder are refused, on every system;
// '\\' separates a path's parts on Windows alone.  Names that Windows would
// turn into another file, or a device, are refused there, and the run goes
// on; elsewhere they are names like any other.  A ':' would have Windows write a hidden stream of
// another file: zel.a:b.in a stream b.in of zel.a.  A device name, in any case and before any
// suffix, would have it write to the device.  It drops a dot that ends a path part: zel.x./y.in
// would go into zel.x, and zel./../esc.in would be esc.in.

// The path as Windows reads it, with '\\' as '/'.
std::string slashed(std::string t)
{
    std::replace(t.begin(), t.end(), '\\', '/');
    return t;
}

// What a run of a record for each name in `names`, each of the fields
// `fields`, should print and write: the control file, standard output,
// standard error, and the files written, by their paths as the system
// takes them, in the order of the names.  why(i) gives why the name i is
// refused, empty where it is written, and the folder found missing, for
// the note.
struct Expected {
    std::string text, out, err;
    std::vector<std::string> written;
};

template <class Why>
Expected expect(const std::vector<std::string> &names, const std::string &fields, Why why)
{
    Expected e;
    for (std::size_t i = 0; i < names.size(); i++) {
        std::string file = "zel." + names[i] + ".in";
        e.text += names[i] + " " + fields + "\n";
        e.out += file + "\n";
        auto [because, folder] = why(i);
        if (because.empty())
            e.written.push_back(
                fs::path(windows() ? slashed(file) : file).lexically_normal().string());
        else
            e.err += "zel.generator: cannot create " + file + ": " + because + "\n" +
                     whose(static_cast<int>(i) + 1, names[i], folder);
    }
    return e;
}

struct Name {
    std::string name;
    std::string windows;    // why Windows refuses it, or empty if it writes it too
    std::string posix{};    // why POSIX refuses it, or empty
    std::string nofolder{}; // the folder that POSIX finds missing, for the note
};

const Name tricky[] = {
    {"a:b", "name contains a ':'"},
    {"q?x", "Invalid argument"},
    {"l<t", "Invalid argument"},
    {"g>t", "Invalid argument"},
    {"p|q", "Invalid argument"},
    {"s*t", "Invalid argument"},
    {"d\"q", "Invalid argument"},
    {"sub/NUL", "'NUL.in' names a device on Windows"},
    {"sub/aux", "'aux.in' names a device on Windows"},
    {"sub/com1", "'com1.in' names a device on Windows"},
    {"sub/CON", "'CON.in' names a device on Windows"},
    {"sub/CONOUT$", "'CONOUT$.in' names a device on Windows"},
    {"sub/conin$", "'conin$.in' names a device on Windows"},
    {"sub/Prn.txt", "'Prn.txt.in' names a device on Windows"},
    {"sub/Lpt9", "'Lpt9.in' names a device on Windows"},
    {"sub/COM¹", "'COM¹.in' names a device on Windows"},
    {"sub/lpt³.a.b", "'lpt³.a.b.in' names a device on Windows"},
    {"sub/nul/x", "'nul' names a device on Windows"},
    {"sub/COM0", ""},
    {"sub/NULL", ""},
    {"sub/CONX", ""},
    {"sub/LPT10", ""},
    {"sub/xnul", ""},
    {"sub/COM⁴", ""},
    {"x./y", "'zel.x.' ends in a dot, which Windows drops"},
    {"sub/.../y", "'...' ends in a dot, which Windows drops"},
    {"sub/./y", ""},
    {"/../esc", "'zel.' ends in a dot, which Windows drops", "No such file or directory",
     "zel./.."},
    {"sub\\NUL", "'NUL.in' names a device on Windows"},
    {"x.\\y", "'zel.x.' ends in a dot, which Windows drops"},
    {"sub\\a", ""},
    {"sub/../t1", ""},
    {"sub/../../other/Makefile", outside, outside},
    {"sub//../../other/Makefile", outside, outside},
    {"sub//../../nowhere/x", outside, outside},  // refused by its text, with nothing to resolve
    {"sub/./../../nowhere/x", outside, outside}, // "." is no folder to climb out of
    {"sub\\..\\..\\other\\Makefile", outside},
    {"sub/..\\..\\other/Makefile", outside, "No such file or directory", "zel.sub/..\\..\\other"},
    {"sub/../sub/../../other/Makefile", outside, outside},
    {"sub/./../.././other/Makefile", outside, outside},
};

TEST_F(Names, NamesWindowsRefuses)
{
    // The folders each name needs on POSIX, and zel.x, into which Windows
    // would write zel.x./y.in.
    for (auto d : {"zel.sub/nul", "zel.sub/...", "zel.x.", "zel.x"})
        fs::create_directories(dir_ / d);
    // The file that the names that climb out would reach.
    fs::create_directories(root_ / "other");
    std::ofstream(root_ / "other/Makefile.in") << "precious\n";
    std::vector<std::string> names;
    for (auto &c : tricky)
        names.push_back(c.name);
    Expected e = expect(names, "2 2 1 50", [](std::size_t i) {
        const Name &c = tricky[i];
        return std::pair{windows() ? c.windows : c.posix, windows() ? "" : c.nofolder};
    });
    std::vector<Rec> recs;
    for (auto &file : e.written)
        recs.push_back({file, 2, 2, 1, 50});
    control(e.text + "ok 3 3 1 50\n");
    recs.push_back({"zel.ok.in", 3, 3, 1, 50});
    Result r = run();
    EXPECT_EQ(r.out, e.out + "zel.ok.in\n");
    EXPECT_EQ(r.err, e.err + endedas(e.out + "zel.ok.in\n", e.err));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), made(recs)));
    std::ifstream precious(root_ / "other/Makefile.in");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), {}), "precious\n");
}

// A name that is not UTF-8 is taken in the Windows code page, as a control
// file saved in that code page holds it: here Windows-1252, which wine
// takes for the C locale.  What only begins a byte-order mark is read
// again, the byte after it too, and is such a name.
struct Unwide {
    const char *name;
    std::string record;  // of a square grid, from the seed 1 at 50
    int side;            // its rows and columns
    std::string printed; // the test file's name, as standard output shows it
    std::string windows; // the file Windows writes, by its UTF-8 name
};

const Unwide unwide[] = {
    {"Latin1", "\xe9t\xe9 2 2 1 50\n", 2, "zel.\xe9t\xe9.in", "zel.\u00e9t\u00e9.in"},
    {"ByteOrderMarkCutShortThenAName", "\xEF\xBBt 1 1 1 50\n", 1, "zel.\xEF\xBBt.in",
     "zel.\u00ef\u00bbt.in"},
};

void PrintTo(const Unwide &c, std::ostream *os)
{
    *os << c.name;
}

class NotUTF8 : public Scratch, public ::testing::WithParamInterface<Unwide> {};

TEST_P(NotUTF8, NameInTheWindowsCodePage)
{
    auto &c = GetParam();
    control(c.record);
    Result r = run();
    EXPECT_EQ(r.out, c.printed + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        same(files(), {{windows() ? c.windows : c.printed, expected(c.side, c.side, 1, 50)}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, NotUTF8, ::testing::ValuesIn(unwide),
                         [](auto &i) { return std::string(i.param.name); });

// A control file saved as UTF-16, with its mark, as Windows PowerShell and
// Notepad save it, reads as its UTF-8 twin does: the same names, files,
// diagnostics, line numbers and exit status.
TEST_F(Names, UTF16ReadsAsItsUTF8Twin)
{
    const std::string twins[] = {
        "t1 2 3 7 40\r\nt2 4 4 1 50\r\n",
        "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82 2 2 1 50\nb 1 1 1 50\n", // Cyrillic
        "\xF0\x9F\x98\x80 1 3 2 50\nz\xC3\xA9 2 1 1 1\n",          // past the 16-bit range
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E 1 2 3 50\nt 1 1 9\xE2\x80\xAF 50\n", // 3 bytes in
                                                                                   // UTF-8
        "a 1 1 1 50\r\nb 2 2 2 50\r\nc 1 x 1 50\r\nd 1 1 1 50\r\n",
        "1 3 4 1\n2 3 4 1 50\n3 2 2 2 50 9\n4 1 1 1 1\n",
        "a 1 1 1 50\nt 3\xC2\xA0"
        "4 1 50\n",
    };
    auto clear = [&] {
        for (auto &e : fs::directory_iterator(dir_))
            fs::remove_all(e.path());
    };
    for (auto &text : twins) {
        SCOPED_TRACE(text);
        clear();
        control(text);
        Result want = run();
        auto wantfiles = files();
        EXPECT_FALSE(wantfiles.empty());
        for (bool big : {false, true}) {
            SCOPED_TRACE(big ? "big-endian" : "little-endian");
            clear();
            control(utf16(text, big));
            Result r = run();
            EXPECT_EQ(r.out, want.out);
            EXPECT_EQ(r.err, want.err);
            EXPECT_EQ(r.status, want.status);
            EXPECT_TRUE(same(files(), wantfiles));
        }
    }
}

// A name with a ".." part is taken where the folder it finally names, as
// the system resolves it, is this folder or below it.  Through a link to a
// folder outside, ".." leads out: to `outside`, or to `work2`, beside this
// folder `work`, whose path begins with this one's.  POSIX takes ".." from
// the folder the link leads to.  Windows takes ".." by the text, before it
// follows links: sub/../t1 stays here, and sub/y/../t4 is zel.sub/t4.in,
// in the folder the link leads to.  A name without ".." follows the link
// as the user made it.
TEST_F(Names, UpThroughALink)
{
    fs::create_directories(root_ / "outside");
    fs::create_directories(root_ / "work2/inner");
    fs::create_directory_symlink("../outside", dir_ / "zel.sub");
    fs::create_directory_symlink("../work2/inner", dir_ / "zel.sib");
    struct Case {
        std::string name;
        std::string posix, windows; // why each refuses it, or empty if it writes it
    };
    const std::string missing = "No such file or directory";
    const Case cases[] = {
        {"sub/../t1", outside, ""},   {"sub/t2", "", ""},
        {"sub/./../t3", outside, ""}, {"sub/y/../t4", missing, outside},
        {"sib/../t5", outside, ""},   {"sib/y/../t6", missing, outside},
    };
    std::vector<std::string> names;
    for (auto &c : cases)
        names.push_back(c.name);
    Expected e = expect(names, "1 1 1 50", [&](std::size_t i) {
        const std::string &why = windows() ? cases[i].windows : cases[i].posix;
        std::string file = "zel." + cases[i].name + ".in";
        return std::pair{why, why == missing ? fs::path(file).parent_path().string() : ""};
    });
    std::map<std::string, std::string> here; // the files written in this folder
    for (auto &file : e.written)
        if (file != "zel.sub/t2.in") // through the link, outside
            here[file] = expected(1, 1, 1, 50);
    control(e.text);
    Result r = run();
    EXPECT_EQ(r.out, e.out);
    EXPECT_EQ(r.err, e.err + endedas(e.out, e.err));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), here));
    std::ifstream t2(root_ / "outside/t2.in", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(t2), {}), expected(1, 1, 1, 50));
    auto count = [](const fs::path &d) {
        return std::distance(fs::recursive_directory_iterator(d), {});
    };
    EXPECT_EQ(count(root_ / "outside"), 1) << "only t2.in, through the link";
    EXPECT_EQ(count(root_ / "work2"), 1) << "only inner, to which the link leads";
    for (auto f : {"t1.in", "t3.in", "t5.in"})
        EXPECT_FALSE(fs::exists(root_ / f)) << f;
}

} // namespace

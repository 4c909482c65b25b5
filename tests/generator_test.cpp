// The generator end to end: control files in, names, diagnostics, exit
// status and test files out.

#include "run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// A record that the run should write, in control-file order.
struct Rec {
    std::string file;
    int n, m, x, p;
};

// The files that recs should leave: a later record of the same name
// replaces the earlier one's file.
std::map<std::string, std::string> made(const std::vector<Rec> &recs)
{
    std::map<std::string, std::string> r;
    for (auto &c : recs)
        r[c.file] = expected(c.n, c.m, c.x, c.p);
    return r;
}

std::string names(const std::vector<Rec> &recs)
{
    std::string t;
    for (auto &c : recs)
        t += c.file + "\n";
    return t;
}

// ---------------------------------------------------------------------------
// Control files that are read cleanly: every record is announced and
// written, nothing goes to standard error, the exit status is 0.

// The byte-order mark of UTF-8.
const std::string bom = "\xEF\xBB\xBF";

struct Good {
    const char *name;
    std::string control;
    std::vector<Rec> recs;
    std::vector<std::string> dirs = {}; // folders to make first
    std::string warning = {};           // the one line on standard error, if any
};

const std::string D = "zel.generator: zel.data.txt:";
// Why a name that would write outside the folder is refused.
const std::string outside = "name leads out of the current folder";
// The warning on the first record that began part way into the line on
// which a record spanning lines ended, on line `at`, after a record from
// line `before`.
std::string astray(int at, const std::string &name, int before)
{
    return D + std::to_string(at) + ": warning: the record '" + name +
           "' begins part way into the line; the record before it, from line " +
           std::to_string(before) + ", may have a field too few or too many\n";
}

// A text longer than a message shows: its first 64 characters, then its
// length after the quotes, as a message gives it.
std::string cut(const std::string &text, const std::string &quote = "'")
{
    return quote + text.substr(0, 64) + "…" + quote + " (" + std::to_string(text.size()) +
           " bytes)";
}

// The note after a test file that cannot be created, on the line `at` where
// its record `name` begins; where no folder `folder` was found to make it
// in, the note names that folder, and `top`, a folder under the name's
// first part that lacks the "zel.".
std::string whose(int at, const std::string &name, const std::string &folder = "",
                  const std::string &top = "")
{
    std::string t = D + std::to_string(at) + ": note: the record " +
                    (name.size() > 64 ? cut(name) : "'" + name + "'");
    if (folder.empty())
        return t + " begins here\n";
    t += " writes into the folder '" + folder + "', which does not exist; make it first";
    if (!top.empty())
        t += ", or rename the folder '" + top + "' to 'zel." + top + "'";
    return t + "\n";
}

// What a run says of a control file with no record.
const std::string norecords = "zel.generator: zel.data.txt: warning: no records\n";

// UTF-8 text as UTF-16 with its byte-order mark, as Windows PowerShell and
// Notepad save it, little- or big-endian.
std::string utf16(const std::string &text, bool big)
{
    std::string t = big ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](unsigned u) {
        char hi = char(u >> 8), lo = char(u & 0xFF);
        t += big ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char b = text[i];
        int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        unsigned c = more == 0 ? b : b & (0x3F >> more);
        for (int k = 1; k <= more; k++)
            c = c << 6 | (text[i + k] & 0x3F);
        i += 1 + more;
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return t;
}

// The same text as UTF-16 without the mark.
std::string unmarked(const std::string &text, bool big)
{
    return utf16(text, big).substr(2);
}

// ASCII text as UTF-32 without a mark.
std::string utf32(const std::string &text, bool big)
{
    std::string t;
    for (char c : text)
        t += big ? std::string(3, '\0') + c : c + std::string(3, '\0');
    return t;
}

const Good good[] = {
    // A control file with no record is no fault, but most often the wrong
    // file, or one saved empty: a warning says so.
    {"Empty", "", {}, {}, norecords},
    {"OnlyWhitespace", " \n\t\r\n\v\f  \n", {}, {}, norecords},
    {"OneRecordPerLine",
     "t1 2 3 7 40\nt2 4 4 1 50\n",
     {{"zel.t1.in", 2, 3, 7, 40}, {"zel.t2.in", 4, 4, 1, 50}}},
    {"LastRecordAtEndOfFile",
     "t1 2 3 7 40\nt2 3 3 5 60",
     {{"zel.t1.in", 2, 3, 7, 40}, {"zel.t2.in", 3, 3, 5, 60}}},
    {"RecordOverThreeLines", "t1 2\n3\n  7 40\n", {{"zel.t1.in", 2, 3, 7, 40}}},
    {"TwoRecordsOnOneLine",
     "a 1 2 3 50 b 2 1 3 50\n",
     {{"zel.a.in", 1, 2, 3, 50}, {"zel.b.in", 2, 1, 3, 50}}},
    {"EveryKindOfWhitespace", "\r\n\ta\v3\f3\r1 \t 50\r\n", {{"zel.a.in", 3, 3, 1, 50}}},
    {"SignsAndLeadingZeros",
     "a +5 010 -7 +040\nb 0003 -0 +0 0100\n",
     {{"zel.a.in", 5, 10, -7, 40}, {"zel.b.in", 3, 0, 0, 100}}},
    {"TextGluedToPercentage",
     "a 2 2 1 40next 3 1 2 50\n",
     {{"zel.a.in", 2, 2, 1, 40}, {"zel.next.in", 3, 1, 2, 50}}},
    // The byte-order mark that some editors put at the start of a UTF-8
    // file is not part of the first name; further on, it is.
    {"ByteOrderMark", bom + "t1 2 3 7 40\n", {{"zel.t1.in", 2, 3, 7, 40}}},
    {"ByteOrderMarkAlone", bom, {}, {}, norecords},
    {"ByteOrderMarkTwice",
     bom + bom + "a 1 2 3 50\n" + bom + " 1 1 1 50\n",
     {{"zel." + bom + "a.in", 1, 2, 3, 50}, {"zel." + bom + ".in", 1, 1, 1, 50}}},
    // Layouts that put no record out of step, and those that do: a record
    // that runs over into the next line, with the next one beginning on
    // that line, is warned of, once; its file is still written.
    {"RecordsOverLinesEachNameOpeningALine",
     "a 1\n2 3\n50\nb 1 1\n1 1\n",
     {{"zel.a.in", 1, 2, 3, 50}, {"zel.b.in", 1, 1, 1, 1}}},
    {"IndentedRecordAfterOneOverTwoLines",
     "a 1\n1 1 50\n  b 1 1 1 50\n",
     {{"zel.a.in", 1, 1, 1, 50}, {"zel.b.in", 1, 1, 1, 50}}},
    {"BlankLinesAndTrailingWhitespace",
     "\n  a 1 1 1 50  \n\n\t\nb 1 1\n\n 1 1 \t\n  \n",
     {{"zel.a.in", 1, 1, 1, 50}, {"zel.b.in", 1, 1, 1, 1}}},
    {"FieldMissingThenOneTooMany",
     "1 3 4 1\n2 3 4 1 50\n3 2 2 2 50 9\n4 1 1 1 1\n",
     {{"zel.1.in", 3, 4, 1, 2},
      {"zel.3.in", 4, 1, 50, 3},
      {"zel.2.in", 2, 2, 50, 9},
      {"zel.4.in", 1, 1, 1, 1}},
     {},
     astray(2, "3", 1)},
    {"ZeroRows", "a 0 5 1 50\n", {{"zel.a.in", 0, 5, 1, 50}}},
    {"ZeroAndNegativeColumns",
     "a 3 0 1 50\nb 2 -4 1 50\n",
     {{"zel.a.in", 3, 0, 1, 50}, {"zel.b.in", 2, -4, 1, 50}}},
    {"NegativeRows", "a -2 5 1 50\n", {{"zel.a.in", -2, 5, 1, 50}}},
    {"PercentagesAtAndPastTheirBounds",
     "p0 3 7 1 0\np100 3 7 1 100\nneg 3 7 1 -5\nbig 3 7 1 150\n"
     "p1 9 9 4 1\np99 9 9 4 99\n",
     {{"zel.p0.in", 3, 7, 1, 0},
      {"zel.p100.in", 3, 7, 1, 100},
      {"zel.neg.in", 3, 7, 1, -5},
      {"zel.big.in", 3, 7, 1, 150},
      {"zel.p1.in", 9, 9, 4, 1},
      {"zel.p99.in", 9, 9, 4, 99}}},
    {"SeedsAtTheirBounds",
     "a 3 9 -1 50\nb 3 9 2147483647 50\nc 3 9 -2147483648 50\nd 3 9 0 50\n",
     {{"zel.a.in", 3, 9, -1, 50},
      {"zel.b.in", 3, 9, INT_MAX, 50},
      {"zel.c.in", 3, 9, INT_MIN, 50},
      {"zel.d.in", 3, 9, 0, 50}}},
    {"LargestPercentageAndSizesRead",
     "a 0 2147483647 1 2147483647\nb -2147483648 -2147483648 1 -2147483648\n",
     {{"zel.a.in", 0, INT_MAX, 1, INT_MAX}, {"zel.b.in", INT_MIN, INT_MIN, 1, INT_MIN}}},
    {"DuplicateNamesLaterWins",
     "a 2 2 1 50\nb 1 1 1 50\na 3 4 9 20\n",
     {{"zel.a.in", 2, 2, 1, 50}, {"zel.b.in", 1, 1, 1, 50}, {"zel.a.in", 3, 4, 9, 20}}},
    {"FolderPartInName", "sub/t 2 2 5 50\n", {{"zel.sub/t.in", 2, 2, 5, 50}}, {"zel.sub"}},
    // Parts that begin with ".." and are not "..": folders like any other.
    {"PartsBeginningWithTwoDots",
     "x/..y/..z 1 1 1 50\n",
     {{"zel.x/..y/..z.in", 1, 1, 1, 50}},
     {"zel.x/..y"}},
    {"NameTakenVerbatim", "a.b-c_D+%$ 1 3 2 50\n", {{"zel.a.b-c_D+%$.in", 1, 3, 2, 50}}},
    // UTF-8 names give files of exactly those names, on Windows too.
    {"NamesInUTF8",
     "тест 2 3 1 50\né 1 2 2 50\n日本語 3 1 3 50\nпапка/файл 2 2 4 50\n",
     {{"zel.тест.in", 2, 3, 1, 50},
      {"zel.é.in", 1, 2, 2, 50},
      {"zel.日本語.in", 3, 1, 3, 50},
      {"zel.папка/файл.in", 2, 2, 4, 50}},
     {"zel.папка"}},
    // A number may be as long as it likes: only the text of a faulty one is
    // kept, for its message.
    {"LeadingZerosPastTheLongestField",
     "a 1 " + std::string(70000, '0') + "3 1 50\n",
     {{"zel.a.in", 1, 3, 1, 50}}},
    // The generator makes its words 65536 to a block, with AVX2 in eight
    // runs of 8192 each, with SSE2 and NEON in four of 16384: grids whose
    // cells end a block or a run exactly, one short of it or one past it,
    // or run across several blocks at odd offsets.
    {"BlockBoundaries",
     "a 256 256 1 50\nb 1 65535 2 50\nc 1 65537 3 50\nd 1 8192 4 50\ne 2 8193 5 50\n"
     "f 3 65535 6 50\ng 7 5003 7 50\nh 33 1025 8 50\ni 2 131072 9 50\nj 1 16384 10 50\n"
     "k 2 16385 11 50\n",
     {{"zel.a.in", 256, 256, 1, 50},
      {"zel.b.in", 1, 65535, 2, 50},
      {"zel.c.in", 1, 65537, 3, 50},
      {"zel.d.in", 1, 8192, 4, 50},
      {"zel.e.in", 2, 8193, 5, 50},
      {"zel.f.in", 3, 65535, 6, 50},
      {"zel.g.in", 7, 5003, 7, 50},
      {"zel.h.in", 33, 1025, 8, 50},
      {"zel.i.in", 2, 131072, 9, 50},
      {"zel.j.in", 1, 16384, 10, 50},
      {"zel.k.in", 2, 16385, 11, 50}}},
    // Rows longer than the program's write buffer, at its edges.
    {"LongRows",
     "a 2 1048575 1 50\nb 2 1048576 2 50\nc 1 2097153 3 50\nd 1 1000000 4 37\n",
     {{"zel.a.in", 2, 1048575, 1, 50},
      {"zel.b.in", 2, 1048576, 2, 50},
      {"zel.c.in", 1, 2097153, 3, 50},
      {"zel.d.in", 1, 1000000, 4, 37}}},
};

void PrintTo(const Good &c, std::ostream *os)
{
    *os << c.name;
}

class ControlFile : public Scratch, public ::testing::WithParamInterface<Good> {};

TEST_P(ControlFile, EveryRecordAnnouncedAndWritten)
{
    auto &c = GetParam();
    for (auto &d : c.dirs)
        fs::create_directories(dir_ / d);
    control(c.control);
    Result r = run();
    EXPECT_EQ(r.out, names(c.recs));
    EXPECT_EQ(r.err, c.warning);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(files(), made(c.recs)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlFile, ::testing::ValuesIn(good),
                         [](auto &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Runs that fail: the fault is reported on standard error, the exit status
// is 1, and every file that could be written is complete.

// The fields a case of a failed run may add, each named where it is given.
struct Dirs { // folders to make first
    std::vector<std::string> names;
};
// A file-size limit as a shell sets it, in bytes: writes past it fail as on
// a full disk, rather than SIGXFSZ killing the run.
struct SizeLimit {
    long bytes;
};
const SizeLimit nolimit{-1};
struct WindowsErr { // standard error from a Windows program, where its reason differs
    std::string text;
};

struct Bad {
    const char *name;
    std::string control;
    std::string out;       // standard output
    std::string err;       // standard error
    std::vector<Rec> recs; // the files left
    Dirs dirs = {};
    SizeLimit fsize = nolimit;
    WindowsErr werr = {};
};

// The note after a number out of range.
const std::string R = "note: a number is from -2147483648 to 2147483647\n";

const Bad bad[] = {
    // A record that cannot be read ends the run; the ones before it stand.
    {"WordForColumns",
     "a 1 2 1 50\nb 2 abc 3 4\nc 1 1 1 1\n",
     "zel.a.in\n",
     D + "2: columns: 'abc' is not a number\n",
     {{"zel.a.in", 1, 2, 1, 50}}},
    {"DigitsThenLettersForRows",
     "t 7x 3 1 50\n",
     "",
     D + "1: columns: 'x' is not a number\n" + D +
         "1: note: 'x' was read as the columns, since it follows the rows, 7, with no whitespace "
         "between\n",
     {}},
    // A note says how the reader came to a fault that it would otherwise
    // show in the wrong place: a field that began right after a number, or
    // a record that began on an earlier line.
    {"LetterOForAZero",
     "t 1 3O 5 50\n",
     "",
     D + "1: seed: 'O' is not a number\n" + D +
         "1: note: 'O' was read as the seed, since it follows the columns, 3, with no whitespace "
         "between\n",
     {}},
    {"FractionOnTheLastLine",
     "f 2 2 1 50.5\n",
     "zel.f.in\n",
     D + "1: rows: missing at end of file\n" + D +
         "1: note: '.5' was read as the name of a new record, since it follows the percentage, "
         "50, with no whitespace between\n",
     {{"zel.f.in", 2, 2, 1, 50}}},
    {"SixthField",
     "a 1 1 1 50 extra\nt2 2 2 2 50\n",
     "zel.a.in\n",
     D + "2: rows: 't2' is not a number\n" + D +
         "1: note: this record begins here, with the name 'extra'\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"Exponent",
     "r 1e5 3 1 50\n",
     "",
     D + "1: columns: 'e5' is not a number\n" + D +
         "1: note: 'e5' was read as the columns, since it follows the rows, 1, with no "
         "whitespace between\n",
     {}},
    {"BothNotes",
     "a 1\n-5+3O 50\n",
     "",
     D + "2: percentage: 'O' is not a number\n" + D +
         "2: note: 'O' was read as the percentage, since it follows the seed, 3, with no "
         "whitespace between\n" +
         D + "1: note: this record begins here, with the name 'a'\n",
     {}},
    {"GluedNumberTooLongToShow",
     "t 1 2" + std::string(65537, 'z') + " 1 50\n",
     "",
     D + "1: seed: longer than 65536 bytes\n" + D +
         "1: note: a field too long to show was read as the seed, since it follows the columns, "
         "2, with no whitespace between\n",
     {}},
    {"SignWithoutDigits", "t - 3 1 50\n", "", D + "1: rows: '-' is not a number\n", {}},
    {"TwoSigns", "t 1 1 +-5 50\n", "", D + "1: seed: '+-5' is not a number\n", {}},
    {"RowsOutOfRange",
     "t 2147483648 1 1 50\n",
     "",
     D + "1: rows: '2147483648' is out of range\n" + D + "1: " + R,
     {}},
    {"PercentageBelowRange",
     "a 1 1 1 1\nt 1 1 1 -2147483649\n",
     "zel.a.in\n",
     D + "2: percentage: '-2147483649' is out of range\n" + D + "2: " + R,
     {{"zel.a.in", 1, 1, 1, 1}}},
    {"BelowRangeByADigit",
     "t 1 1 1 -21474836480\n",
     "",
     D + "1: percentage: '-21474836480' is out of range\n" + D + "1: " + R,
     {}},
    {"HugeNumberWithTail",
     "t 1 99999999999999999999999999x 1 50\n",
     "",
     D + "1: columns: '99999999999999999999999999x' is out of range\n" + D + "1: " + R,
     {}},
    {"FaultOnALaterLine",
     "t 1\n\n  zz 1 1\n",
     "",
     D + "3: columns: 'zz' is not a number\n" + D +
         "1: note: this record begins here, with the name 't'\n",
     {}},
    {"CutShort",
     "a 1 1 1 50\nb 2 3\n",
     "zel.a.in\n",
     D + "2: seed: missing at end of file\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"CutShortWithoutNewline",
     "a 1 1 1 50\nb",
     "zel.a.in\n",
     D + "2: rows: missing at end of file\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"CutShortBeforeBlankLines",
     "b 2\n\n\n",
     "",
     D + "3: columns: missing at end of file\n" + D +
         "1: note: this record begins here, with the name 'b'\n",
     {}},
    // A record a field short, or a field long, puts every record after it
    // out of step: the note points at the first that began part way into
    // a line, and at the record before it.
    {"RecordAFieldShort",
     "1 3 4 1 50\n2 3 4 50\n3 2 2 2 50\n4 5 5 5 50\n5 1 1 1 1\n",
     "zel.1.in\nzel.2.in\nzel.2.in\nzel.5.in\n",
     astray(3, "2", 2) + D + "5: percentage: missing at end of file\n",
     {{"zel.1.in", 3, 4, 1, 50},
      {"zel.2.in", 3, 4, 50, 3},
      {"zel.2.in", 2, 2, 50, 4},
      {"zel.5.in", 5, 5, 50, 5}}},
    {"RecordAFieldLong",
     "1 1 1 1 50\n2 2 2 2 50 9\n3 3 3 3 50\n4 1 1 1 1\n",
     "zel.1.in\nzel.2.in\nzel.9.in\nzel.50.in\n",
     astray(3, "50", 2) + D + "4: rows: missing at end of file\n",
     {{"zel.1.in", 1, 1, 1, 50},
      {"zel.2.in", 2, 2, 2, 50},
      {"zel.9.in", 3, 3, 3, 3},
      {"zel.50.in", 4, 1, 1, 1}}},
    // Whitespace before the first record is no sign of a record out of step.
    {"LeadingWhitespaceThenAFault",
     "  a 1 1 1 50\nb 1 x 1 50\n",
     "zel.a.in\n",
     D + "2: columns: 'x' is not a number\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    // Records spread over lines, each name at the start of one, are no sign
    // of it.
    {"RecordsOverLinesThenAFault",
     "a 1\n2 3\n50\nb 1\n1 1\n1\nc 1 1\nx 1\n",
     "zel.a.in\nzel.b.in\n",
     D + "8: seed: 'x' is not a number\n" + D +
         "7: note: this record begins here, with the name 'c'\n",
     {{"zel.a.in", 1, 2, 3, 50}, {"zel.b.in", 1, 1, 1, 1}}},
    // Bytes that a terminal shows as something else, or not at all, are
    // shown in hex; a no-break space looks like whitespace, and is not.
    {"NoBreakSpace",
     "t 3\xC2\xA0"
     "4 1 50\n",
     "",
     D +
         "1: columns: '\xC2\xA0"
         "4' is not a number\n" +
         D +
         "1: note: with the bytes that are not printable ASCII in hex, it is '\\xC2\\xA04'; "
         "\\xC2\\xA0 is a no-break space, which does not separate fields\n" +
         D +
         "1: note: '\xC2\xA0"
         "4' was read as the columns, since it follows the rows, 3, with no "
         "whitespace between\n",
     {}},
    {"NarrowNoBreakSpaceOutOfRange",
     "t 1 1 99999999999\xE2\x80\xAF 50\n",
     "",
     D + "1: seed: '99999999999\xE2\x80\xAF' is out of range\n" + D + "1: " + R + D +
         "1: note: with the bytes that are not printable ASCII in hex, it is "
         "'99999999999\\xE2\\x80\\xAF'; \\xE2\\x80\\xAF is a narrow no-break space, which does "
         "not separate fields\n",
     {}},
    // Bytes that a terminal would act on are shown escaped in the message
    // itself, and need no note.
    {"ControlCharacter",
     "t 1 1 \x01\x7F 50\n",
     "",
     D + "1: seed: '\\x01\\x7F' is not a number\n",
     {}},
    // UTF-16 that does not decode is a fault where it is; the records
    // before it keep their files.
    {"UTF16OddByteAtTheEnd",
     utf16("a 1 1 1 50\n", false) + "b",
     "zel.a.in\n",
     D + "2: invalid UTF-16 text: an odd byte at the end of the file\n" + D +
         "2: note: a unit is two bytes, and the last byte, 62, stands alone\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"UTF16LowSurrogateAlone",
     utf16("a 1 1 1 50\n", false) + "\x00\xDC"s + unmarked("b 1 1 1 50\n", false),
     "zel.a.in\n",
     D + "2: invalid UTF-16 text: a lone surrogate\n" + D +
         "2: note: the unit DC00, the bytes 00 DC, is a low surrogate, with no high one "
         "before it\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"UTF16HighSurrogateAlone",
     utf16("a 1 1 1 50\nb", false) + "\x3D\xD8" + unmarked("c 1 1 1 50\n", false),
     "zel.a.in\n",
     D + "2: invalid UTF-16 text: a lone surrogate\n" + D +
         "2: note: the unit D83D, the bytes 3D D8, is a high surrogate, with no low one "
         "after it\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"UTF16HighSurrogateAtTheEnd",
     utf16("a 1 1 1 50\nb", true) + "\xD8\x3D",
     "zel.a.in\n",
     D + "2: invalid UTF-16 text: a lone surrogate\n" + D +
         "2: note: the unit D83D, the bytes D8 3D, is a high surrogate, with no low one "
         "after it\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    // Other encodings are named, and refused before anything is written.
    {"UTF32LittleEndian",
     "\xFF\xFE\0\0t\0\0\0 \0\0\0"s,
     "",
     D + "1: UTF-32 text: save the file as UTF-8 or UTF-16\n" + D +
         "1: note: it begins with the bytes FF FE 00 00, the mark of UTF-32 little-endian\n",
     {}},
    {"UTF32BigEndian",
     "\0\0\xFE\xFF\0\0\0t\0\0\0 "s,
     "",
     D + "1: UTF-32 text: save the file as UTF-8 or UTF-16\n" + D +
         "1: note: it begins with the bytes 00 00 FE FF, the mark of UTF-32 big-endian\n",
     {}},
    {"UTF16WithoutItsMarkLittleEndian",
     unmarked("t 1 1 1 50\n", false),
     "",
     D + "1: text with every other byte NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 74 00 20 00, as UTF-16 little-endian saved "
         "without its byte-order mark does\n",
     {}},
    {"UTF16WithoutItsMarkBigEndian",
     unmarked("t 1 1 1 50\n", true),
     "",
     D + "1: text with every other byte NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 00 74 00 20, as UTF-16 big-endian saved "
         "without its byte-order mark does\n",
     {}},
    {"UTF32WithoutItsMarkLittleEndian",
     utf32("t 1 1 1 50\n", false),
     "",
     D + "1: text with three bytes in four NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 74 00 00 00, as UTF-32 little-endian saved "
         "without its byte-order mark does\n",
     {}},
    {"UTF32WithoutItsMarkBigEndian",
     utf32("t 1 1 1 50\n", true),
     "",
     D + "1: text with three bytes in four NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 00 00 00 74, as UTF-32 big-endian saved "
         "without its byte-order mark does\n",
     {}},
    // UTF-16 appended to a UTF-8 file, as Windows PowerShell 5.1's >> does,
    // or UTF-32 after a first line of UTF-8: the NULs between the
    // characters are named.
    {"UTF16AppendedToUTF8",
     "a 1 1 1 50\n" + unmarked("b 1 1 1 50\r\n", false),
     "zel.a.in\n",
     D + "2: rows: '\\x001\\x00' is not a number\n" + D +
         "2: note: with the bytes that are not printable ASCII in hex, it is '\\x001\\x00'; "
         "\\x00 is a NUL byte, as text saved as UTF-16 or UTF-32 has between its characters: "
         "save the file as UTF-8\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"UTF32AfterAFirstLine",
     "a 1 1 1 50\n" + utf32("b 1 1 1 50\n", true),
     "zel.a.in\n",
     D + "2: rows: '\\x00\\x00\\x001\\x00\\x00\\x00' is not a number\n" + D +
         "2: note: with the bytes that are not printable ASCII in hex, it is "
         "'\\x00\\x00\\x001\\x00\\x00\\x00'; \\x00 is a NUL byte, as text saved as UTF-16 or "
         "UTF-32 has between its characters: save the file as UTF-8\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    // Only a whole mark is skipped: what may have begun one is read again.
    {"ByteOrderMarkCutShort", "\xEF\xBB", "", D + "1: rows: missing at end of file\n", {}},

    // Memory stays bounded: no field is kept past 65536 bytes, nor shown.
    {"NameLongerThanTheLongestField",
     "a 1 1 1 50\n" + std::string(65537, 'x') + " 1 1 1 50\nc 1 1 1 1\n",
     "zel.a.in\n",
     D + "2: name: longer than 65536 bytes\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"WordTooLongToShow",
     "t 1 " + std::string(65537, 'z') + " 1 50\n",
     "",
     D + "1: columns: longer than 65536 bytes\n",
     {}},
    {"NumberTooLongToShow",
     "t 1 1\n-" + std::string(65536, '9') + "x 50\n",
     "",
     D + "2: seed: longer than 65536 bytes\n" + D +
         "1: note: this record begins here, with the name 't'\n",
     {}},
    {"NumberAsLongAsTheLongestField",
     "t 1 " + std::string(65536, '9') + " 1 50\n",
     "",
     D + "1: columns: " + cut(std::string(65536, '9')) + " is out of range\n" + D + "1: " + R,
     {}},
    {"NumberJustPastTheLongestField",
     "t 1 " + std::string(65537, '9') + " 1 50\n",
     "",
     D + "1: columns: longer than 65536 bytes\n",
     {}},

    // A test file that cannot be created is skipped; the run goes on.
    // A test file that cannot be created is skipped; the run goes on.  A
    // note gives the line of its record, and where a folder is missing,
    // which one to make.
    {"MissingFolder",
     "ok 2 2 1 50\n\nnodir/t 1 1\n1 50\nok2 2 2 1 50\n",
     "zel.ok.in\nzel.nodir/t.in\nzel.ok2.in\n",
     "zel.generator: cannot create zel.nodir/t.in: No such file or directory\n" +
         whose(3, "nodir/t", "zel.nodir"),
     {{"zel.ok.in", 2, 2, 1, 50}, {"zel.ok2.in", 2, 2, 1, 50}}},
    // The folder a user made under the name's own first part, not zel.PART.
    {"FolderWithoutThePrefix",
     "big/t1 1 1 1 50\nok 2 2 1 50\n",
     "zel.big/t1.in\nzel.ok.in\n",
     "zel.generator: cannot create zel.big/t1.in: No such file or directory\n" +
         whose(1, "big/t1", "zel.big", "big"),
     {{"zel.ok.in", 2, 2, 1, 50}},
     Dirs{{"big"}}},
    {"NameIsAFolder",
     "d 1 1 1 50\nok 2 2 1 50\n",
     "zel.d.in\nzel.ok.in\n",
     "zel.generator: cannot create zel.d.in: Is a directory\n" + whose(1, "d"),
     {{"zel.ok.in", 2, 2, 1, 50}},
     Dirs{{"zel.d.in"}},
     nolimit,
     WindowsErr{"zel.generator: cannot create zel.d.in: Permission denied\n" + whose(1, "d")}},
    {"NameTooLong",
     "ok 1 1 1 50\n" + std::string(300, 'a') + " 1 1 1 50\nok 2 2 1 50\n",
     "zel.ok.in\nzel." + std::string(300, 'a') + ".in\nzel.ok.in\n",
     "zel.generator: cannot create " + cut("zel." + std::string(300, 'a') + ".in", "") +
         ": File name too long\n" + whose(2, std::string(300, 'a')),
     {{"zel.ok.in", 2, 2, 1, 50}},
     Dirs{},
     nolimit,
     WindowsErr{"zel.generator: cannot create " + cut("zel." + std::string(300, 'a') + ".in", "") +
                ": No such file or directory\n" + whose(2, std::string(300, 'a'))}},
    {"NameAsLongAsTheLongestField",
     std::string(65536, 'a') + " 1 1 1 50\nok 2 2 1 50\n",
     "zel." + std::string(65536, 'a') + ".in\nzel.ok.in\n",
     "zel.generator: cannot create " + cut("zel." + std::string(65536, 'a') + ".in", "") +
         ": File name too long\n" + whose(1, std::string(65536, 'a')),
     {{"zel.ok.in", 2, 2, 1, 50}},
     Dirs{},
     nolimit,
     WindowsErr{"zel.generator: cannot create " +
                cut("zel." + std::string(65536, 'a') + ".in", "") +
                ": No such file or directory\n" + whose(1, std::string(65536, 'a'))}},
    // The folder is the one the file goes into, here inside zel.a; 'a' is a
    // folder, but zel.a is there, so renaming is no help.
    {"FolderMissingInsideTheTopOne",
     "a/b/c 1 1 1 50\n",
     "zel.a/b/c.in\n",
     "zel.generator: cannot create zel.a/b/c.in: No such file or directory\n" +
         whose(1, "a/b/c", "zel.a/b"),
     {},
     Dirs{{"a", "zel.a"}}},
    {"NameLeadsOutThroughAFolder",
     "x/../../y 1 1 1 50\n",
     "zel.x/../../y.in\n",
     "zel.generator: cannot create zel.x/../../y.in: " + outside + "\n" + whose(1, "x/../../y"),
     {},
     Dirs{{"x"}}},
    // A name that leads out is refused as such, even where the folder it
    // would write into is missing: making it is no help.
    {"NameLeadsOutToAMissingFolder",
     "a 1 1 1 50\nx/../../nowhere/y 1 1 1 50\n",
     "zel.a.in\nzel.x/../../nowhere/y.in\n",
     "zel.generator: cannot create zel.x/../../nowhere/y.in: " + outside + "\n" +
         whose(2, "x/../../nowhere/y"),
     {{"zel.a.in", 1, 1, 1, 50}}},
    // The note is on the line where the record begins, the name's.
    {"NameIsAFolderRecordOverTwoLines",
     "ok 1 1 1 50\nd 1\n1 1 50\n",
     "zel.ok.in\nzel.d.in\n",
     "zel.generator: cannot create zel.d.in: Is a directory\n" + whose(2, "d"),
     {{"zel.ok.in", 1, 1, 1, 50}},
     Dirs{{"zel.d.in"}},
     nolimit,
     WindowsErr{"zel.generator: cannot create zel.d.in: Permission denied\n" + whose(2, "d")}},
    // A first part of "." or "..", once prefixed, is a folder's name, inside
    // this one: the note says so, and never says to make or rename "." or
    // "..".  Windows drops the dots that end it.
    {"FirstPartTwoDots",
     "../escape 3 3 1 50\n",
     "zel.../escape.in\n",
     "zel.generator: cannot create zel.../escape.in: No such file or directory\n" + D +
         "1: note: the record '../escape' writes into the folder 'zel...', which does not exist: "
         "the prefix makes '..' the folder 'zel...', inside the current folder, as no name leads "
         "out of it\n",
     {},
     Dirs{},
     nolimit,
     WindowsErr{"zel.generator: cannot create zel.../escape.in: 'zel...' ends in a dot, which "
                "Windows drops\n" +
                whose(1, "../escape")}},
    {"FirstPartOneDot",
     "./x 3 3 1 50\n",
     "zel../x.in\n",
     "zel.generator: cannot create zel../x.in: No such file or directory\n" + D +
         "1: note: the record './x' writes into the folder 'zel..', which does not exist: the "
         "prefix makes '.' the folder 'zel..', inside the current folder, as no name leads out of "
         "it\n",
     {},
     Dirs{},
     nolimit,
     WindowsErr{"zel.generator: cannot create zel../x.in: 'zel..' ends in a dot, which Windows "
                "drops\n" +
                whose(1, "./x")}},
    {"FirstPartTwoDotsDeeper",
     "../a/b 3 3 1 50\n",
     "zel.../a/b.in\n",
     "zel.generator: cannot create zel.../a/b.in: No such file or directory\n" + D +
         "1: note: the record '../a/b' writes into the folder 'zel.../a', which does not exist: "
         "the prefix makes '..' the folder 'zel...', inside the current folder, as no name leads "
         "out of it\n",
     {},
     Dirs{{"a"}},
     nolimit,
     WindowsErr{"zel.generator: cannot create zel.../a/b.in: 'zel...' ends in a dot, which "
                "Windows drops\n" +
                whose(1, "../a/b")}},

    // Printable UTF-8 is shown as it is, names in any script among it.
    {"NameInJapanese",
     "日本/f 1 1 1 50\n",
     "zel.日本/f.in\n",
     "zel.generator: cannot create zel.日本/f.in: No such file or directory\n" +
         whose(1, "日本/f", "zel.日本"),
     {}},
    // The system would stop the name at the NUL and create zel.a.
    {"NulInName",
     "a\0b 1 1 1 50\nok 2 2 1 50\n"s,
     "zel.a\0b.in\nzel.ok.in\n"s,
     "zel.generator: cannot create zel.a\\x00b.in: name contains a NUL byte\n"s +
         whose(1, "a\\x00b"),
     {{"zel.ok.in", 2, 2, 1, 50}}},

    // A write that fails part way: the cut-off file is removed and the run
    // goes on with the next record.
    {"WriteFailsInTheSizeLine",
     "big 10 10 1 50\nok 0 5 1 50\n",
     "zel.big.in\nzel.ok.in\n",
     "zel.generator: cannot write zel.big.in: File too large\n",
     {{"zel.ok.in", 0, 5, 1, 50}},
     Dirs{},
     SizeLimit{4}},
    {"WriteFailsInTheSizeLineOfAnEmptyGrid",
     "big 0 5 1 50\n",
     "zel.big.in\n",
     "zel.generator: cannot write zel.big.in: File too large\n",
     {},
     Dirs{},
     SizeLimit{0}},
    {"WriteFailsInTheFirstRow",
     "big 1 5000 1 50\nok 3 3 1 50\n",
     "zel.big.in\nzel.ok.in\n",
     "zel.generator: cannot write zel.big.in: File too large\n",
     {{"zel.ok.in", 3, 3, 1, 50}},
     Dirs{},
     SizeLimit{1000}},
    {"WriteFailsInTheMiddleOfALongRow",
     "big 1 3000000 1 50\nok 3 3 1 50\n",
     "zel.big.in\nzel.ok.in\n",
     "zel.generator: cannot write zel.big.in: File too large\n",
     {{"zel.ok.in", 3, 3, 1, 50}},
     Dirs{},
     SizeLimit{1500000}},
    {"WriteFailsAfterSomeRows",
     "ok 2 2 9 50\nbig 100 100 1 50\nok2 30 30 1 50\n",
     "zel.ok.in\nzel.big.in\nzel.ok2.in\n",
     "zel.generator: cannot write zel.big.in: File too large\n",
     {{"zel.ok.in", 2, 2, 9, 50}, {"zel.ok2.in", 30, 30, 1, 50}},
     Dirs{},
     SizeLimit{1000}},
};

void PrintTo(const Bad &c, std::ostream *os)
{
    *os << c.name;
}

class Faults : public Scratch, public ::testing::WithParamInterface<Bad> {};

TEST_P(Faults, ReportedAndSurvived)
{
    auto &c = GetParam();
    if (c.fsize.bytes >= 0 && windows())
        GTEST_SKIP() << "no file-size limit for a Windows program";
    for (auto &d : c.dirs.names)
        fs::create_directories(dir_ / d);
    control(c.control);
    if (c.fsize.bytes >= 0) // a failed write must not leave even an older file cut off
        put("zel.big.in", "an older file\n");
    Options o;
    o.fsize = c.fsize.bytes;
    Result r = run(o);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, windows() && !c.werr.text.empty() ? c.werr.text : c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), made(c.recs)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, ::testing::ValuesIn(bad),
                         [](auto &i) { return std::string(i.param.name); });

// Layouts people write that are not this format: the fault line is the
// same, and a note after the others names the layout, on the line where
// the record begins.  The records before the fault keep their files.
const Bad layouts[] = {
    {"Commas",
     "small,3,5,1,50\n",
     "",
     D + "1: rows: missing at end of file\n" + D +
         "1: note: fields are separated by whitespace, not by commas or semicolons: "
         "'small,3,5,1,50' was read as one name\n",
     {}},
    {"CommasOverTwoLines",
     "small,3,5,1,50\nbig,4,4,1,-50\n",
     "",
     D + "2: rows: 'big,4,4,1,-50' is not a number\n" + D +
         "1: note: this record begins here, with the name 'small,3,5,1,50'\n" + D +
         "1: note: fields are separated by whitespace, not by commas or semicolons: "
         "'small,3,5,1,50' was read as one name\n",
     {}},
    {"Semicolons",
     "a 1 1 1 50\nb;2;2;2;50 c;1;1;1;50\n",
     "zel.a.in\n",
     D + "2: rows: 'c;1;1;1;50' is not a number\n" + D +
         "2: note: fields are separated by whitespace, not by commas or semicolons: "
         "'b;2;2;2;50' was read as one name\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"HashComment",
     "# my tests\na 1 1 1 50\n",
     "",
     D + "1: rows: 'my' is not a number\n" + D +
         "1: note: the control file has no comments: '#' was read as a record's name\n",
     {}},
    {"SlashesComment",
     "a 1 1 1 50\n//generated by hand\n",
     "zel.a.in\n",
     D + "2: rows: 'by' is not a number\n" + D +
         "2: note: the control file has no comments: '//generated' was read as a record's name\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"SemicolonComment",
     "; tests\n",
     "",
     D + "1: rows: 'tests' is not a number\n" + D +
         "1: note: the control file has no comments: ';' was read as a record's name\n",
     {}},
    {"Header",
     "name rows columns seed percentage\nsmall 3 5 1 50\n",
     "",
     D + "1: rows: 'rows' is not a number\n" + D +
         "1: note: this looks like a header of the fields' names, and the control file has none: "
         "'name' was read as a record's name\n",
     {}},
    {"HeaderOfOtherWords",
     "test Rows Cols Seed Percent\n",
     "",
     D + "1: rows: 'Rows' is not a number\n" + D +
         "1: note: this looks like a header of the fields' names, and the control file has none: "
         "'test' was read as a record's name\n",
     {}},
    {"NameWithASpace",
     "my test 3 3 1 50\n",
     "",
     D + "1: rows: 'test' is not a number\n" + D +
         "1: note: a name ends at the first whitespace, so 'test' was read as the rows\n",
     {}},
    {"NameWithASpaceInCyrillic",
     "мой тест 3 3 1 50\n",
     "",
     D + "1: rows: 'тест' is not a number\n" + D +
         "1: note: with the bytes that are not printable ASCII in hex, it is "
         "'\\xD1\\x82\\xD0\\xB5\\xD1\\x81\\xD1\\x82'\n" +
         D + "1: note: a name ends at the first whitespace, so 'тест' was read as the rows\n",
     {}},
    // None of them: a sign alone is no word, and a word on a later line
    // is a record out of step, whose note says where it began.
    {"SignForRows", "t - 3 1 50\n", "", D + "1: rows: '-' is not a number\n", {}},
    {"WordForRowsOnTheNextLine",
     "a\nb 3 3 1 50\n",
     "",
     D + "2: rows: 'b' is not a number\n" + D +
         "1: note: this record begins here, with the name 'a'\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, Faults, ::testing::ValuesIn(layouts),
                         [](auto &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Seeds at the edges of the seeding (0 taken as 1, the sign bit, the
// constants of its recurrence), each drawn far past the generator's 31
// words of state, in a long row and in a grid.

class Sequence : public Scratch, public ::testing::WithParamInterface<int> {};

TEST_P(Sequence, SameAsTheCLibrary)
{
    int x = GetParam();
    control("row 1 100000 " + std::to_string(x) + " 50\ngrid 300 300 " + std::to_string(x) +
            " 37\n");
    Result r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(files(), {{"zel.row.in", expected(1, 100000, x, 50)},
                               {"zel.grid.in", expected(300, 300, x, 37)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, Sequence,
    ::testing::Values(0, 1, 2, 7, -1, -2, INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 16807, 127772,
                      127773, 127774, -127773, 1804289383, 20261222),
    [](auto &i) { return (i.param < 0 ? "Minus" : "") + std::to_string(std::llabs(i.param)); });

// ---------------------------------------------------------------------------

using Generator = Scratch;

// A control file that cannot be read: said, with nothing written, and
// status 1.
struct Unreadable {
    const char *name;
    void (*make)(const fs::path &file); // what stands in the control file's place
    std::string posix, windows;         // what the run says
    // An endless control file ends the run at once, in little memory: its
    // peak is a few MiB natively and about 16 under qemu, where a reader
    // that kept the field would go past the bound in a second.  A limit on
    // the address space, natively, makes such a reader fail at once rather
    // than when the run is stopped after a minute; the sanitizers, and the
    // runners, reserve far more address space than it.
    bool bounded = false;
    bool unprivileged = false; // permissions do not stop root: run as nobody
};

const Unreadable unreadable[] = {
    {"Missing", [](const fs::path &) {},
     "zel.generator: cannot open zel.data.txt: No such file or directory\n",
     "zel.generator: cannot open zel.data.txt: No such file or directory\n"},
    {"Endless", [](const fs::path &f) { fs::create_symlink("/dev/zero", f); },
     D + "1: name: longer than 65536 bytes\n", D + "1: name: longer than 65536 bytes\n", true},
    {"Folder", [](const fs::path &f) { fs::create_directory(f); },
     "zel.generator: cannot read zel.data.txt: Is a directory\n",
     "zel.generator: cannot open zel.data.txt: Permission denied\n"},
    {"NotPermitted",
     [](const fs::path &f) {
         std::ofstream(f) << "a 1 1 1 50\n";
         fs::permissions(f, fs::perms::none);
     },
     "zel.generator: cannot open zel.data.txt: Permission denied\n",
     "zel.generator: cannot open zel.data.txt: Permission denied\n", false, true},
};

void PrintTo(const Unreadable &c, std::ostream *os)
{
    *os << c.name;
}

class ControlFileUnreadable : public Scratch, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(ControlFileUnreadable, SaidAndNothingWritten)
{
    auto &c = GetParam();
    Options o;
    if (c.unprivileged)
        UNPRIVILEGED(o);
    c.make(dir_ / "zel.data.txt");
#ifndef ZEL_SANITIZED
    if (c.bounded && !emulated())
        o.memory = 256L << 20;
#endif
    Result r = run(o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, windows() ? c.windows : c.posix);
    EXPECT_EQ(r.status, 1);
    if (c.bounded) {
        EXPECT_LT(r.peak, 64L << 10) << "KiB at its peak";
    }
    EXPECT_TRUE(files().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlFileUnreadable, ::testing::ValuesIn(unreadable),
                         [](auto &i) { return std::string(i.param.name); });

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
    {"NotUTF8", "\xff", "\\xFF"},
};

void PrintTo(const Hostile &c, std::ostream *os)
{
    *os << c.name;
}

// Whether text is safe to send to a terminal: UTF-8 throughout, with no
// control but the newline, and nothing that reorders the text around it.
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
        bool control = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) ||
                       (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (len == 0 || control)
            return ::testing::AssertionFailure()
                   << "at byte " << i << ": " << ::testing::PrintToString(text.substr(i, 4));
        i += len;
    }
    return ::testing::AssertionSuccess();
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
    // In a name whose folder is missing: the message and the note.
    control("x" + c.bytes + "y/f 1 1 1 50\n");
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

// A binary file as the control file gives a few short lines, all safe.
TEST_F(Generator, BinaryControlFile)
{
    std::mt19937 random(1);
    std::string text(3000, '\0');
    for (char &b : text)
        b = static_cast<char>(random());
    control(text);
    Result r = run();
    EXPECT_TRUE(safe(r.err)) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
    EXPECT_LE(r.err.size(), 600u) << r.err;
    EXPECT_TRUE(files().empty());
}

// A test file that may not be written: said, and the run goes on.
TEST_F(Generator, UnwritableFile)
{
    Options o;
    UNPRIVILEGED(o);
    control("ro 1 1 1 50\nok 1 2 1 50\n");
    put("zel.ro.in", "read-only\n");
    fs::permissions(dir_ / "zel.ro.in", fs::perms::owner_read);
    Result r = run(o);
    EXPECT_EQ(r.out, "zel.ro.in\nzel.ok.in\n");
    EXPECT_EQ(r.err,
              "zel.generator: cannot create zel.ro.in: Permission denied\n" + whose(1, "ro"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("zel.ro.in"), "read-only\n");
    EXPECT_EQ(get("zel.ok.in"), expected(1, 2, 1, 50));
}

// Where the program cannot get memory, it says so and ends the run with
// status 1, leaving no file cut off; it is never killed by its own abort.
// The limit on its address space is the least under which it starts at
// all, found by trying: under it there is no room for the memory that a
// long name takes.
TEST_F(Generator, OutOfMemory)
{
    if (emulated())
        GTEST_SKIP() << "under a runner, the least limit that the run starts under is the runner's";
#ifdef ZEL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit";
#endif
    control(std::string(60000, 'a') + " 1 1 1 50\n");
    auto starts = [&](long limit) {
        Options o;
        o.memory = limit;
        Result r = run(o);
        return r.status != 127 && r.signal == 0;
    };
    long low = 0,
         high = 256L << 20; // pages: it does not start under the one, it does under the other
    ASSERT_TRUE(starts(high));
    while (high - low > 4096) {
        long mid = (low + high) / 2 / 4096 * 4096;
        (starts(mid) ? high : low) = mid;
    }
    Options o;
    o.memory = high;
    Result r = run(o);
    EXPECT_EQ(r.out.size(), 0u) << "bytes on standard output";
    EXPECT_EQ(r.err, "zel.generator: out of memory\n") << "under " << high << " bytes";
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(files().empty());
}

// A FIFO with no reader in the place of a test file would block the open
// for good; it is refused at once instead.
TEST_F(Generator, FifoWithoutReader)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to open";
    ASSERT_EQ(mkfifo((dir_ / "zel.f.in").c_str(), 0600), 0);
    control("f 1 1 1 50\nok 2 2 1 50\n");
    Result r = run();
    EXPECT_EQ(r.out, "zel.f.in\nzel.ok.in\n");
    EXPECT_EQ(r.err,
              "zel.generator: cannot create zel.f.in: No such device or address\n" + whose(1, "f"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("zel.ok.in"), expected(2, 2, 1, 50));
}

// A FIFO with a reader, in the place of a test file, gets the whole grid:
// opened without waiting, it is then written as any file, waiting for the
// reader.  The test reads nothing until the FIFO is full.
TEST_F(Generator, FifoWithASlowReader)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to open";
    ASSERT_EQ(mkfifo((dir_ / "zel.f.in").c_str(), 0600), 0);
    int in = open((dir_ / "zel.f.in").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0) << std::strerror(errno);
    control("f 3 100000 1 50\nok 2 2 1 50\n");
    Running p = start();
    // Rows longer than the FIFO holds: the writer must wait.
    EXPECT_TRUE(until([&] { return blocked(p, in); }));
    std::string got;
    for (;;) {
        pollfd f = {in, POLLIN, 0};
        poll(&f, 1, -1);
        char b[65536];
        ssize_t len = ::read(in, b, sizeof b);
        if (len == 0 || (len < 0 && errno != EAGAIN))
            break;
        if (len > 0)
            got.append(b, static_cast<size_t>(len));
    }
    close(in);
    Result r = finish(p);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(got == expected(3, 100000, 1, 50)) << got.size() << " bytes";
    EXPECT_TRUE(fs::is_fifo(dir_ / "zel.f.in"));
    EXPECT_EQ(get("zel.ok.in"), expected(2, 2, 1, 50));
}

// A new test file may be read and written by all whom the umask lets.
TEST_F(Generator, NewFileMode)
{
    if (windows())
        GTEST_SKIP() << "a Windows program sets no POSIX mode";
    control("a 1 1 1 50\n");
    for (auto [mask, mode] : {std::pair{022, 0644}, {077, 0600}, {027, 0640}, {0, 0666}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        fs::remove(dir_ / "zel.a.in");
        Options o;
        o.umask = mask;
        EXPECT_EQ(run(o).status, 0);
        struct stat st = {};
        ASSERT_EQ(stat((dir_ / "zel.a.in").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode));
    }
}

// Every write to the device /dev/full fails, as on a full disk.  Under
// wine, which removes the target of a link, as root, the device is the
// test's own, so that /dev/full itself is safe.
static void full(const fs::path &at)
{
    if (windows() && geteuid() == 0)
        ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    else
        fs::create_symlink("/dev/full", at);
}

// A write that fails, in the size line of an empty grid as in a grid, is
// said, and the run goes on.
TEST_F(Generator, WriteToAFullDevice)
{
    full(dir_ / "zel.e.in");
    full(dir_ / "zel.g.in");
    control("e 0 5 1 50\ng 3 3 1 50\nok 2 2 1 50\n");
    Result r = run();
    std::string err;
    for (auto f : {"zel.e.in", "zel.g.in"}) {
        err += "zel.generator: cannot write "s + f + ": No space left on device\n";
        if (windows()) // wine removes no device
            err += "zel.generator: cannot remove "s + f + ": Invalid argument\n";
    }
    EXPECT_EQ(r.out, "zel.e.in\nzel.g.in\nzel.ok.in\n");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), made({{"zel.ok.in", 2, 2, 1, 50}})));
}

// A cut-off file whose folder lets no name be removed from it: both
// failures are said, and the file is left empty.  Root is held back by an
// append-only folder, others by one they may not write to.
TEST_F(Generator, CutOffFileThatCannotBeRemoved)
{
    if (windows())
        GTEST_SKIP() << "no file-size limit for a Windows program, and no append-only folder";
    fs::path d = dir_ / "zel.keep";
    fs::create_directory(d);
    put("zel.keep/f.in", "an older grid\n");
    std::string why = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    auto lock = [&](bool on) {
        if (geteuid() != 0) {
            fs::permissions(d, on ? fs::perms::owner_read | fs::perms::owner_exec
                                  : fs::perms::owner_all);
            return true;
        }
        int f = on ? flags | FS_APPEND_FL : flags;
        return ioctl(fd, FS_IOC_SETFLAGS, &f) == 0;
    };
    if (fd < 0 || (geteuid() == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) || !lock(true)) {
        int e = errno;
        close(fd);
        GTEST_SKIP() << "cannot make a folder append-only here: " << std::strerror(e);
    }
    control("keep/f 100 100 1 50\nok 2 2 1 50\n");
    Options o;
    o.fsize = 1000;
    Result r = run(o);
    lock(false);
    close(fd);
    EXPECT_EQ(r.out, "zel.keep/f.in\nzel.ok.in\n");
    EXPECT_EQ(r.err, "zel.generator: cannot write zel.keep/f.in: File too large\n"
                     "zel.generator: cannot remove zel.keep/f.in: " +
                         why + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), {{"zel.keep/f.in", ""}, {"zel.ok.in", expected(2, 2, 1, 50)}}));
}

// A read error that stays, on a terminal that the run may no longer read
// once it is in the background: it is said once, and the run ends.  The
// run leads a session whose terminal is its control file; a helper in the
// session takes the terminal from it when the test says so.
TEST_F(Generator, ReadErrorThatPersists)
{
    if (windows())
        GTEST_SKIP() << "a terminal's job control is POSIX's";
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    std::string tty = ptsname(m);
    int t = open(tty.c_str(), O_RDWR | O_NOCTTY);
    termios raw = {};
    tcgetattr(t, &raw);
    cfmakeraw(&raw); // what is typed reaches the reader at once, newline or not
    tcsetattr(t, TCSANOW, &raw);
    fs::create_symlink(tty, dir_ / "zel.data.txt");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Options o;
    o.ignored = {SIGTTIN}; // a read in the background fails, rather than stop the run
    o.setup = [&] {
        setsid();
        int c = open(tty.c_str(), O_RDWR); // the session's terminal
        if (fork() == 0) {
            setpgid(0, 0);
            std::signal(SIGTTOU, SIG_IGN);
            close(go[1]);
            char b;
            if (read(go[0], &b, 1) == 1)
                tcsetpgrp(c, getpgrp());
            _exit(0);
        }
        close(c);
        close(go[0]);
        close(go[1]);
    };
    EXPECT_EQ(::write(m, "abc", 3), 3);
    // What the master is given reaches the terminal's queue a moment
    // later; until it has, an empty queue would not mean the run read it.
    EXPECT_TRUE(until([&] {
        int queued = 0;
        ioctl(t, FIONREAD, &queued);
        return queued == 3;
    }));
    Running p = start(o);
    close(go[0]);
    EXPECT_TRUE(until([&] {
        int queued = 1;
        ioctl(t, FIONREAD, &queued);
        return queued == 0; // the run has read it
    }));
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    close(go[1]);
    EXPECT_TRUE(until([&] { return tcgetpgrp(m) != p.pid; }));
    // Should the run wait in a read begun in the foreground, this ends it.
    EXPECT_EQ(::write(m, "def", 3), 3);
    Result r = finish(p);
    close(t);
    close(m);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zel.generator: cannot read zel.data.txt: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(files().empty());
}

// Each name reaches standard output before its file is opened, so a
// failure is seen after the name it concerns.
TEST_F(Generator, NameShowsBeforeItsFileIsWritten)
{
    control("a 1 1 1 50\nnodir/b 1 1 1 50\nc 1 1 1 50\n");
    Options o;
    o.out = Out::merged;
    Result r = run(o);
    EXPECT_EQ(r.err, "zel.a.in\nzel.nodir/b.in\n"
                     "zel.generator: cannot create zel.nodir/b.in: No such file or directory\n" +
                         whose(2, "nodir/b", "zel.nodir") + "zel.c.in\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Generator, StandardOutputFails)
{
    control("a 2 2 1 50\nb 3 3 2 50\n");
    for (auto [out, why] :
         {std::pair{Out::full, "No space left on device"},
          std::pair{Out::closed, "Bad file descriptor"}, std::pair{Out::gone, "Broken pipe"}}) {
        SCOPED_TRACE(why);
        Options o;
        o.out = out;
        Result r = run(o);
        std::string said = "zel.generator: cannot write standard output: ";
        if (windows() && out == Out::gone) // the reason is the C runtime's own
            EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, said + why + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(same(files(), made({{"zel.a.in", 2, 2, 1, 50}, {"zel.b.in", 3, 3, 2, 50}})));
    }
}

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

TEST_F(Generator, NamesWindowsRefuses)
{
    // The folders each name needs on POSIX, and zel.x, into which Windows
    // would write zel.x./y.in.
    for (auto d : {"zel.sub/nul", "zel.sub/...", "zel.x.", "zel.x"})
        fs::create_directories(dir_ / d);
    // The file that the names that climb out would reach.
    fs::create_directories(root_ / "other");
    std::ofstream(root_ / "other/Makefile.in") << "precious\n";
    std::string text, out, err;
    std::vector<Rec> recs;
    int line = 0;
    for (auto &c : tricky) {
        line++;
        text += c.name + " 2 2 1 50\n";
        std::string file = "zel." + c.name + ".in";
        out += file + "\n";
        const std::string &why = windows() ? c.windows : c.posix;
        if (why.empty())
            recs.push_back({fs::path(windows() ? slashed(file) : file).lexically_normal().string(),
                            2, 2, 1, 50});
        else
            err += "zel.generator: cannot create " + file + ": " + why + "\n" +
                   whose(line, c.name, windows() ? "" : c.nofolder);
    }
    control(text + "ok 3 3 1 50\n");
    recs.push_back({"zel.ok.in", 3, 3, 1, 50});
    Result r = run();
    EXPECT_EQ(r.out, out + "zel.ok.in\n");
    EXPECT_EQ(r.err, err);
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
TEST_F(Generator, UTF16ReadsAsItsUTF8Twin)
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
TEST_F(Generator, UpThroughALink)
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
    std::string text, out, err;
    std::map<std::string, std::string> here; // the files written in this folder
    int line = 0;
    for (auto &c : cases) {
        line++;
        text += c.name + " 1 1 1 50\n";
        std::string file = "zel." + c.name + ".in";
        out += file + "\n";
        const std::string &why = windows() ? c.windows : c.posix;
        if (!why.empty())
            err += "zel.generator: cannot create " + file + ": " + why + "\n" +
                   whose(line, c.name, why == missing ? fs::path(file).parent_path().string() : "");
        else if (c.name != "sub/t2")
            here[fs::path(file).lexically_normal().string()] = expected(1, 1, 1, 50);
    }
    control(text);
    Result r = run();
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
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

// Files depend on their own record alone: a second run, in another order,
// over files left from before, gives the same bytes.
TEST_F(Generator, ReproducibleAndOverwrites)
{
    control("a 20 30 5 45\nb 7 70 -3 60\n");
    put("zel.a.in", std::string(100000, 'x'));
    ASSERT_EQ(run().status, 0);
    auto first = files();
    EXPECT_TRUE(same(first, made({{"zel.a.in", 20, 30, 5, 45}, {"zel.b.in", 7, 70, -3, 60}})));
    control("b 7 70 -3 60\na 20 30 5 45\n");
    Result r = run();
    EXPECT_EQ(r.out, "zel.b.in\nzel.a.in\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(files(), first));
}

// A file past 2 GiB, which a 32-bit system writes only with 64-bit file
// offsets: whole, to the byte, and with glibc's cells in its first rows
// and its last three, on either side of 2^31 bytes.  glibc's generator
// takes some seconds to get there, and is drawn while the program runs.
TEST_F(Generator, FilePastTwoGiB)
{
    if (emulated())
        GTEST_SKIP() << "2 GiB through a runner, an emulator or wine, would take minutes";
    const int n = 32769, m = 65535; // rows of 65,536 bytes; the 32,768th crosses 2^31
    const std::string head = std::to_string(n) + " " + std::to_string(m) + "\n";
    const long long bytes = static_cast<long long>(head.size()) + 65536LL * n;
    std::error_code e;
    auto room = fs::space(dir_, e).available;
    if (e || room < static_cast<std::uintmax_t>(bytes) + (1ULL << 30))
        GTEST_SKIP() << "the disk has less room than the file's 2 GiB and 1 GiB more";
    const int first = 3, last = 3;
    std::string want = expected(first, m, 1, 50), tail;
    want.replace(0, want.find('\n') + 1, head);
    std::thread glibc([&] { tail = rows(n - last, last, m, 1, 50); });
    control("big " + std::to_string(n) + " " + std::to_string(m) + " 1 50\n");
    Result r = run();
    glibc.join();
    EXPECT_EQ(r.out, "zel.big.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(size("zel.big.in"), bytes);
    std::ifstream f(dir_ / "zel.big.in", std::ios::binary);
    auto at = [&](long long offset, std::size_t len) {
        std::string t(len, '\0');
        f.seekg(offset);
        f.read(t.data(), static_cast<std::streamsize>(len));
        return t;
    };
    EXPECT_TRUE(at(0, want.size()) == want) << "the first rows differ from glibc's";
    EXPECT_TRUE(at(bytes - static_cast<long long>(tail.size()), tail.size()) == tail)
        << "the last rows differ from glibc's";
}

} // namespace

// Control files that are read cleanly: every record is announced and
// written, nothing goes to standard error, the exit status is 0.

#include "records.h"

#include <climits>

namespace {

struct Good {
    const char *name;
    std::string control;
    std::vector<Rec> recs;
    std::vector<std::string> dirs = {}; // folders to make first
    std::string warning = {};           // the one line on standard error, if any
};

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
    // A CR alone ends a line, as old Mac editors end it: the record after
    // one that spans such lines begins its line, and is not out of step.
    {"RecordOverLinesEndedByCRs",
     "a 1\r1 1 1\rb 2 2 2 2\r",
     {{"zel.a.in", 1, 1, 1, 1}, {"zel.b.in", 2, 2, 2, 2}}},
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
    // A record that begins as a comment does is a record all the same, and
    // written: a warning says so, each time.
    {"CommentedOutRecords",
     "#b 2 2 3 50\na 1 1 1 50\n;d 2 1 1 1\n",
     {{"zel.#b.in", 2, 2, 3, 50}, {"zel.a.in", 1, 1, 1, 50}, {"zel.;d.in", 2, 1, 1, 1}},
     {},
     D +
         "1: warning: the control file has no comments: '#b' is a record's name, and its test "
         "file is written as any other\n" +
         D +
         "3: warning: the control file has no comments: ';d' is a record's name, and its "
         "test file is written as any other\n"},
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
    // The generator makes its words 66560 to a block, with AVX-512 in
    // sixteen segments of 4160 each, with AVX2 in eight of 8320, with SSE2
    // and NEON in four of 16640: grids whose cells end a block or a
    // segment exactly, one short of it or one past it, or run across
    // several blocks at odd offsets; and the same at the powers of two
    // near them.
    {"BlockBoundaries",
     "a 256 256 1 50\nb 1 65535 2 50\nc 1 65537 3 50\nd 1 8192 4 50\ne 2 8193 5 50\n"
     "f 3 65535 6 50\ng 7 5003 7 50\nh 33 1025 8 50\ni 2 131072 9 50\nj 1 16384 10 50\n"
     "k 2 16385 11 50\nl 1 66560 12 50\nm 3 66559 13 50\nn 2 66561 14 50\no 1 4160 15 50\n"
     "p 2 4161 16 50\nq 1 8320 17 50\nr 2 8321 18 50\ns 1 16640 19 50\nt 3 16641 20 50\n"
     "u 2 133120 21 50\n",
     {{"zel.a.in", 256, 256, 1, 50},  {"zel.b.in", 1, 65535, 2, 50},
      {"zel.c.in", 1, 65537, 3, 50},  {"zel.d.in", 1, 8192, 4, 50},
      {"zel.e.in", 2, 8193, 5, 50},   {"zel.f.in", 3, 65535, 6, 50},
      {"zel.g.in", 7, 5003, 7, 50},   {"zel.h.in", 33, 1025, 8, 50},
      {"zel.i.in", 2, 131072, 9, 50}, {"zel.j.in", 1, 16384, 10, 50},
      {"zel.k.in", 2, 16385, 11, 50}, {"zel.l.in", 1, 66560, 12, 50},
      {"zel.m.in", 3, 66559, 13, 50}, {"zel.n.in", 2, 66561, 14, 50},
      {"zel.o.in", 1, 4160, 15, 50},  {"zel.p.in", 2, 4161, 16, 50},
      {"zel.q.in", 1, 8320, 17, 50},  {"zel.r.in", 2, 8321, 18, 50},
      {"zel.s.in", 1, 16640, 19, 50}, {"zel.t.in", 3, 16641, 20, 50},
      {"zel.u.in", 2, 133120, 21, 50}}},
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

} // namespace

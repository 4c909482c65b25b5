// Runs that fail: the fault is reported on standard error, the exit status
// is 1, and every file that could be written is complete.

#include "records.h"

namespace {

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
     D + "1: columns: " + shownas(std::string(65536, '9')) + " is out of range\n" + D + "1: " + R,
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
     "zel.generator: cannot create " + shownas("zel." + std::string(300, 'a') + ".in", "") +
         ": File name too long\n" + whose(2, std::string(300, 'a')),
     {{"zel.ok.in", 2, 2, 1, 50}},
     Dirs{},
     nolimit,
     WindowsErr{"zel.generator: cannot create " +
                shownas("zel." + std::string(300, 'a') + ".in", "") +
                ": No such file or directory\n" + whose(2, std::string(300, 'a'))}},
    {"NameAsLongAsTheLongestField",
     std::string(65536, 'a') + " 1 1 1 50\nok 2 2 1 50\n",
     "zel." + std::string(65536, 'a') + ".in\nzel.ok.in\n",
     "zel.generator: cannot create " + shownas("zel." + std::string(65536, 'a') + ".in", "") +
         ": File name too long\n" + whose(1, std::string(65536, 'a')),
     {{"zel.ok.in", 2, 2, 1, 50}},
     Dirs{},
     nolimit,
     WindowsErr{"zel.generator: cannot create " +
                shownas("zel." + std::string(65536, 'a') + ".in", "") +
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

} // namespace

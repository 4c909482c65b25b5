// Runs that fail: the fault is reported on standard error, the exit status
// is 1, and every file that could be written is complete.  Faults in the
// control file, the layouts that are not its format, names whose test
// files cannot be created, and control files that cannot be read at all.

#include "records.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

// The fields a case of a failed run may add, each named where it is given.
struct Dirs { // folders to make first
    std::vector<std::string> names;
};
struct WindowsErr { // standard error from a Windows program, where its reason differs
    std::string text;
};
struct Unread { // the control file refused as a whole, before any record
    bool yes;
};

struct Bad {
    const char *name;
    std::string control;
    std::string out;       // standard output
    std::string err;       // standard error
    std::vector<Rec> recs; // the files left
    Dirs dirs = {};
    WindowsErr werr = {};
    Unread unread = {};
};

// The note after a number out of range.
const std::string R = "note: a number is from -2147483648 to 2147483647\n";

// t, k times over.
std::string times(const std::string &t, int k)
{
    std::string u;
    while (k-- > 0)
        u += t;
    return u;
}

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
         "50, with no whitespace between\n" +
         D + "1: note: zel.f.in was written with percentage 50, read from '50.5'\n",
     {{"zel.f.in", 2, 2, 1, 50}}},
    {"SixthField",
     "a 1 1 1 50 extra\nt2 2 2 2 50\n",
     "zel.a.in\n",
     D + "2: rows: 't2' is not a number\n" + D +
         "1: note: this record begins here, with the name 'extra'\n" + D +
         "1: note: zel.a.in was written from the five fields before 'extra' on this line: 1 row, "
         "1 column, seed 1 and percentage 50\n",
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
    // A glued number whose field is too long to keep is shown cut, with its
    // length, as read to its end.
    {"GluedNumberTooLongToKeep",
     "t 1-" + std::string(65537, '0') + " 1\n",
     "",
     D + "1: percentage: missing at end of file\n" + D + "1: note: '-" + std::string(63, '0') +
         "…' (65538 bytes) was read as the columns, since it follows the rows, 1, with no "
         "whitespace between\n",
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
     astray(3, "2", 2) + D + "5: percentage: missing at end of file\n" + D +
         "5: note: zel.5.in was written from the five fields before '1' on this line: 5 rows, 5 "
         "columns, seed 50 and percentage 5\n",
     {{"zel.1.in", 3, 4, 1, 50},
      {"zel.2.in", 3, 4, 50, 3},
      {"zel.2.in", 2, 2, 50, 4},
      {"zel.5.in", 5, 5, 50, 5}}},
    {"RecordAFieldLong",
     "1 1 1 1 50\n2 2 2 2 50 9\n3 3 3 3 50\n4 1 1 1 1\n",
     "zel.1.in\nzel.2.in\nzel.9.in\nzel.50.in\n",
     astray(3, "50", 2) + D + "4: rows: missing at end of file\n" + D +
         "4: note: zel.50.in was written from the five fields before '1' on this line: 4 rows, 1 "
         "column, seed 1 and percentage 1\n",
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
     D + "1: columns: '\\u00A04' is not a number\n" + D +
         "1: note: with the bytes that are not printable ASCII in hex, it is '\\xC2\\xA04'; "
         "\\xC2\\xA0 is a no-break space, which does not separate fields\n" +
         D +
         "1: note: '\\u00A04' was read as the columns, since it follows the rows, 3, with no "
         "whitespace between\n",
     {}},
    {"NarrowNoBreakSpaceOutOfRange",
     "t 1 1 99999999999\xE2\x80\xAF 50\n",
     "",
     D + "1: seed: '99999999999\\u202F' is out of range\n" + D + "1: " + R + D +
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
    // A text is cut past 64 columns, an escape counting as its four.
    {"ControlCharactersCutByColumns",
     "t 1 " + std::string(100, '\x01') + " 1 50\n",
     "",
     D + "1: columns: '" + times("\\x01", 16) + "…' (100 bytes) is not a number\n",
     {}},
    // A name whose look-alike space or invisible character hides where it
    // ends: a note says which, on the line where the record begins.
    {"NoBreakSpaceInAName",
     "a\xC2\xA0"
     "3 5 1 50\nb 2 2 1 50\n",
     "",
     D + "2: percentage: 'b' is not a number\n" + D +
         "1: note: this record begins here, with the name 'a\\u00A03'\n" + D +
         "1: note: the name 'a\\u00A03' holds \\u00A0, which looks like a space, but is not "
         "whitespace: the name did not end there\n",
     {}},
    // Three are named, of as many as the name holds.
    {"FourLookAlikesInAName",
     "a\xC2\xA0"
     "b\xE2\x80\x80"
     "c\xE3\x80\x80"
     "d\xE2\x80\x8B"
     "e 1 x 1 50\n",
     "",
     D + "1: columns: 'x' is not a number\n" + D +
         "1: note: the name 'a\\u00A0b\\u2000c\\u3000d\\u200Be' holds \\u00A0, which looks "
         "like a space, \\u2000, which looks like a space, and \\u3000, which looks like a space, "
         "but none is whitespace: the name did not end there\n",
     {}},
    {"InvisibleAndIdeographicSpaceInAName",
     "x\xE2\x80\x8By\xE3\x80\x80z\xE2\x80\x8B 1 x 1 50\n",
     "",
     D + "1: columns: 'x' is not a number\n" + D +
         "1: note: the name 'x\\u200By\\u3000z\\u200B' holds \\u200B, which shows as nothing, "
         "and \\u3000, which looks like a space, but none is whitespace: the name did not end "
         "there\n",
     {}},
    // Lines are counted as editors count them: a CR alone ends one, as old
    // Mac editors save it, and CR LF ends one.
    {"CarriageReturnsEndLines",
     "a 1 1 1 1\rb 1 1 1 1\rc 1 x 1 1\r",
     "zel.a.in\nzel.b.in\n",
     D + "3: columns: 'x' is not a number\n",
     {{"zel.a.in", 1, 1, 1, 1}, {"zel.b.in", 1, 1, 1, 1}}},
    {"CarriageReturnLineFeedEndsOneLine",
     "a 1\r\r\n1 1 1\r\nb 1 x 1 1\r\n",
     "zel.a.in\n",
     D + "4: columns: 'x' is not a number\n",
     {{"zel.a.in", 1, 1, 1, 1}}},
    // UTF-16 that does not decode is a fault where it is; the records
    // before it keep their files, one whose last digit stands right before
    // it too, as at the end of the file.
    {"UTF16OddByteRightAfterTheLastDigit",
     utf16("a 1 1 1 50", false) + "b",
     "zel.a.in\n",
     D + "1: invalid UTF-16 text: an odd byte at the end of the file\n" + D +
         "1: note: a unit is two bytes, and the last byte, 62, stands alone\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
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
     {},
     Dirs{},
     WindowsErr{},
     Unread{true}},
    {"UTF32BigEndian",
     "\0\0\xFE\xFF\0\0\0t\0\0\0 "s,
     "",
     D + "1: UTF-32 text: save the file as UTF-8 or UTF-16\n" + D +
         "1: note: it begins with the bytes 00 00 FE FF, the mark of UTF-32 big-endian\n",
     {},
     Dirs{},
     WindowsErr{},
     Unread{true}},
    {"UTF16WithoutItsMarkLittleEndian",
     unmarked("t 1 1 1 50\n", false),
     "",
     D + "1: text with every other byte NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 74 00 20 00, as UTF-16 little-endian saved "
         "without its byte-order mark does\n",
     {},
     Dirs{},
     WindowsErr{},
     Unread{true}},
    {"UTF16WithoutItsMarkBigEndian",
     unmarked("t 1 1 1 50\n", true),
     "",
     D + "1: text with every other byte NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 00 74 00 20, as UTF-16 big-endian saved "
         "without its byte-order mark does\n",
     {},
     Dirs{},
     WindowsErr{},
     Unread{true}},
    {"UTF32WithoutItsMarkLittleEndian",
     utf32("t 1 1 1 50\n", false),
     "",
     D + "1: text with three bytes in four NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 74 00 00 00, as UTF-32 little-endian saved "
         "without its byte-order mark does\n",
     {},
     Dirs{},
     WindowsErr{},
     Unread{true}},
    {"UTF32WithoutItsMarkBigEndian",
     utf32("t 1 1 1 50\n", true),
     "",
     D + "1: text with three bytes in four NUL: save the file as UTF-8\n" + D +
         "1: note: it begins with the bytes 00 00 00 74, as UTF-32 big-endian saved "
         "without its byte-order mark does\n",
     {},
     Dirs{},
     WindowsErr{},
     Unread{true}},
    // UTF-16 appended to a UTF-8 file, as Windows PowerShell 5.1's >> does,
    // or UTF-32 after a first line of UTF-8: the NULs between the
    // characters are named.
    // The message shows the field in hex already: the note does not again.
    {"UTF16AppendedToUTF8",
     "a 1 1 1 50\n" + unmarked("b 1 1 1 50\r\n", false),
     "zel.a.in\n",
     D + "2: rows: '\\x001\\x00' is not a number\n" + D +
         "2: note: \\x00 is a NUL byte, as text saved as UTF-16 or UTF-32 has between its "
         "characters: save the file as UTF-8\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
    {"UTF32AfterAFirstLine",
     "a 1 1 1 50\n" + utf32("b 1 1 1 50\n", true),
     "zel.a.in\n",
     D + "2: rows: '\\x00\\x00\\x001\\x00\\x00\\x00' is not a number\n" + D +
         "2: note: \\x00 is a NUL byte, as text saved as UTF-16 or UTF-32 has between its "
         "characters: save the file as UTF-8\n",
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

    // A test file that cannot be created is skipped; the run goes on.  A
    // note gives the line of its record, and where a folder is missing,
    // which one to make.
    {"MissingFolder",
     "ok 2 2 1 50\n\nnodir/t 1 1\n1 50\nok2 2 2 1 50\n",
     "zel.ok.in\nzel.nodir/t.in\nzel.ok2.in\n",
     "zel.generator: cannot create zel.nodir/t.in: No such file or directory\n" +
         whose(3, "nodir/t", "zel.nodir"),
     {{"zel.ok.in", 2, 2, 1, 50}, {"zel.ok2.in", 2, 2, 1, 50}}},
    // A name that begins with a separator is no absolute path: its file is
    // in the folder zel., which is not there, and which Windows refuses, as
    // it drops the dot.
    {"NameThatBeginsWithASlash",
     "/abs 2 2 1 50\nok 1 1 1 50\n",
     "zel./abs.in\nzel.ok.in\n",
     "zel.generator: cannot create zel./abs.in: No such file or directory\n" +
         whose(1, "/abs", "zel."),
     {{"zel.ok.in", 1, 1, 1, 50}},
     Dirs{},
     WindowsErr{"zel.generator: cannot create zel./abs.in: 'zel.' ends in a dot, which Windows "
                "drops\n" +
                whose(1, "/abs", "zel.")}},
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
     WindowsErr{"zel.generator: cannot create zel.d.in: Permission denied\n" + whose(1, "d")}},
    {"NameTooLong",
     "ok 1 1 1 50\n" + std::string(300, 'a') + " 1 1 1 50\nok 2 2 1 50\n",
     "zel.ok.in\nzel." + std::string(300, 'a') + ".in\nzel.ok.in\n",
     "zel.generator: cannot create " + shownas("zel." + std::string(300, 'a') + ".in", "") +
         ": File name too long\n" + whose(2, std::string(300, 'a')),
     {{"zel.ok.in", 2, 2, 1, 50}},
     Dirs{},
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
    // A NUL past the first four bytes is a name's, as any byte there.
    {"NulAsTheFifthByte",
     "abcd\0 1 1 1 50\n"s,
     "zel.abcd\0.in\n"s,
     "zel.generator: cannot create zel.abcd\\x00.in: name contains a NUL byte\n"s +
         whose(1, "abcd\\x00"),
     {}},
    // The system would stop the name at the NUL and create zel.a.  (A NUL
    // among the first bytes of the file is no text's: see `unreadable`.)
    {"NulInName",
     "ok 2 2 1 50\na\0b 1 1 1 50\n"s,
     "zel.ok.in\nzel.a\0b.in\n"s,
     "zel.generator: cannot create zel.a\\x00b.in: name contains a NUL byte\n"s +
         whose(2, "a\\x00b"),
     {{"zel.ok.in", 2, 2, 1, 50}}},
    // A name is cut past 64 columns, not bytes, and never inside a
    // character: this one, of 89 bytes, is shown whole.
    {"NameCutByColumnsNotBytes",
     "d/" + times("\xC3\xA9", 40) + " 1 1 1 50\n",
     "zel.d/" + times("\xC3\xA9", 40) + ".in\n",
     "zel.generator: cannot create zel.d/" + times("\xC3\xA9", 40) +
         ".in: No such file or directory\n" + D + "1: note: the record 'd/" +
         times("\xC3\xA9", 40) +
         "' writes into the folder 'zel.d', which does not exist; make it first\n",
     {}},
};

void PrintTo(const Bad &c, std::ostream *os)
{
    *os << c.name;
}

class Faults : public Scratch, public ::testing::WithParamInterface<Bad> {};

TEST_P(Faults, ReportedAndSurvived)
{
    auto &c = GetParam();
    for (auto &d : c.dirs.names)
        fs::create_directories(dir_ / d);
    control(c.control);
    Result r = run();
    EXPECT_EQ(r.out, c.out);
    std::string err = windows() && !c.werr.text.empty() ? c.werr.text : c.err;
    EXPECT_EQ(r.err, err + endedas(c.out, err, c.unread.yes));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), made(c.recs)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, ::testing::ValuesIn(bad),
                         [](auto &i) { return std::string(i.param.name); });

// Layouts people write that are not this format: the fault line is the
// same, and a note after the others names the layout, on the line where
// the record begins.  The records before the fault keep their files.
const Bad layouts[] = {
    // A header row of a CSV file, its commas between the names of fields,
    // and commas in a faulty field.
    {"CommasInAHeaderRow",
     "name,rows,cols,seed,p\nsmall,3,5,1,50\n",
     "",
     D + "2: rows: 'small,3,5,1,50' is not a number\n" + D +
         "1: note: this record begins here, with the name 'name,rows,cols,seed,p'\n" + D +
         "1: note: fields are separated by whitespace, not by commas or semicolons: "
         "'name,rows,cols,seed,p' was read as one name\n",
     {}},
    {"CommasInAField",
     "a 1,2,3,4\n",
     "",
     D + "1: columns: ',2,3,4' is not a number\n" + D +
         "1: note: ',2,3,4' was read as the columns, since it follows the rows, 1, with no "
         "whitespace between\n" +
         D +
         "1: note: fields are separated by whitespace, not by commas or semicolons: ',2,3,4' was "
         "read as one field\n",
     {}},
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
    {"HeaderOfShortNames",
     "test n m seed p\n",
     "",
     D + "1: rows: 'n' is not a number\n" + D +
         "1: note: this looks like a header of the fields' names, and the control file has none: "
         "'test' was read as a record's name\n",
     {}},
    {"HeaderOfLetters",
     "name n m x p\nsmall 3 5 1 50\n",
     "",
     D + "1: rows: 'n' is not a number\n" + D +
         "1: note: this looks like a header of the fields' names, and the control file has none: "
         "'name' was read as a record's name\n",
     {}},
    // The end-of-file mark that some DOS and Windows programs add.
    {"CtrlZAtTheEnd",
     "a 1 1 1 50\r\n\x1A",
     "zel.a.in\n",
     D + "2: rows: missing at end of file\n" + D +
         "2: note: '\\x1A' was read as a record's name: it is Ctrl-Z, the end-of-file mark that "
         "some DOS and Windows programs put at the end; remove it\n",
     {{"zel.a.in", 1, 1, 1, 50}}},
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
    // A name that only looks like a layout is a name with a space: a slash
    // alone begins no comment, and a comma with no digit after it
    // separates no fields.
    {"OneSlash",
     "/a x 1 1 50\n",
     "",
     D + "1: rows: 'x' is not a number\n" + D +
         "1: note: a name ends at the first whitespace, so 'x' was read as the rows\n",
     {}},
    {"CommaWithoutADigit",
     "a,b x 1 1 50\n",
     "",
     D + "1: rows: 'x' is not a number\n" + D +
         "1: note: a name ends at the first whitespace, so 'x' was read as the rows\n",
     {}},
    // A field misread, which leaves the record before written from what was
    // read: the file is named, with what was read, or with the fields that
    // made it.
    {"LetterOInThePercentage",
     "b 10 10 2 5O\nc 3 3 1 50\n",
     "zel.b.in\n",
     D + "2: rows: 'c' is not a number\n" + D +
         "1: note: 'O' was read as the name of a new record, since it follows the percentage, 5, "
         "with no whitespace between\n" +
         D + "1: note: zel.b.in was written with percentage 5, read from '5O'\n",
     {{"zel.b.in", 10, 10, 2, 5}}},
    {"DecimalPointInThePercentage",
     "a 3 5 1 0.5\n",
     "zel.a.in\n",
     D + "1: rows: missing at end of file\n" + D +
         "1: note: '.5' was read as the name of a new record, since it follows the percentage, 0, "
         "with no whitespace between\n" +
         D + "1: note: zel.a.in was written with percentage 0, read from '0.5'\n",
     {{"zel.a.in", 3, 5, 1, 0}}},
    {"NameWithASpaceAndANumber",
     "test 1 3 3 1 50\n",
     "zel.test.in\n",
     D + "1: rows: missing at end of file\n" + D +
         "1: note: zel.test.in was written from the five fields before '50' on this line: 1 row, 3 "
         "columns, seed 3 and percentage 1\n",
     {{"zel.test.in", 1, 3, 3, 1}}},
    // None of them: a sign alone is no word, a field's name is a header's
    // in the rows alone, a Ctrl-Z is the end-of-file mark alone, and a word
    // on a later line is a record out of step, whose note says where it
    // began.
    {"FieldNameInTheColumns",
     "t 1 rows 1 50\n",
     "",
     D + "1: columns: 'rows' is not a number\n",
     {}},
    {"NameThatBeginsWithCtrlZ",
     "\x1Ax 1 y 1 50\n",
     "",
     D + "1: columns: 'y' is not a number\n",
     {}},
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

// A control file that cannot be read, or is not a text file: reported,
// with nothing written, and status 1.
struct Unreadable {
    const char *name;
    std::function<void(const fs::path &file)> make; // what stands in the control file's place
    std::string posix;                              // what the run says; HERE stands for the folder
    std::string windows = {};                       // what a Windows program says, where it differs
    // An endless control file ends the run at once, in little memory: its
    // peak is a few MiB natively and about 16 under qemu, where a reader
    // that kept the field would go past the bound in a second.  A limit on
    // the address space, natively, makes such a reader fail at once rather
    // than when the run is stopped after a minute; the sanitizers, and the
    // runners, reserve far more address space than it.
    bool bounded = false;
    bool unprivileged = false; // permissions do not stop root: run as nobody
    int stop = -1;             // where reading stopped, as the last line says it (ended())
    bool caseless = false;     // Windows opens it as the control file, in any case
};

// A control file that holds t.
std::function<void(const fs::path &)> holding(const std::string &t)
{
    return [t](const fs::path &file) { std::ofstream(file, std::ios::binary) << t; };
}

// Text that never ends: a FIFO fed by a child of the test until nobody
// reads it.
void endless(const fs::path &file)
{
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << std::strerror(errno);
    if (fork() == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        alarm(60); // should no run open it
        int fd = open(file.c_str(), O_WRONLY);
        std::string x(65536, 'x');
        while (::write(fd, x.data(), x.size()) > 0)
            ;
        _exit(0);
    }
}

// The notes after a binary file of the kind `kind`, as the run names it,
// with what to do.
const std::string nottext = "zel.generator: zel.data.txt: not a text file ";
std::string todo(const std::string &what)
{
    return "zel.generator: note: the control file is plain text: records of five fields, NAME ROWS "
           "COLUMNS SEED PERCENTAGE; " +
           what + "\n";
}
const std::string replace = "it is no text: replace it with the records, saved as plain text",
                  decompress = "decompress it",
                  extract = "extract the control file from the archive",
                  unzip = "extract the control file from the archive, or, from a spreadsheet or a "
                          "document, save it as plain text";
std::string binary(const std::string &kind, const std::string &what)
{
    return nottext + "(it begins as " + kind + ")\n" + todo(what);
}
// A file under a name near the control file's, and nothing under its own.
template <const char *name> void near(const fs::path &file)
{
    std::ofstream(file.parent_path() / name) << "a 1 1 1 50\n";
}
constexpr char txttxt[] = "zel.data.txt.txt", dropped[] = "zel.data", underscore[] = "zel_data.txt",
               capital[] = "Zel.Data.txt", blank[] = "zel.data.txt ";
// The notes on it: its name, and where an extension was added or dropped,
// what Windows Explorer does.
std::string nearnotes(const std::string &name, bool explorer)
{
    std::string t = "zel.generator: cannot open zel.data.txt: No such file or directory\n"
                    "zel.generator: note: the current folder is 'HERE', which holds '" +
                    name + "' but no zel.data.txt: rename it to zel.data.txt\n";
    if (explorer)
        t += "zel.generator: note: Windows Explorer hides the extensions it knows: it shows "
             "zel.data.txt.txt as zel.data.txt, and zel.data.txt as zel.data\n";
    return t;
}

// Bytes of no kind, the first four without a NUL: read as text, they give
// a fault at once, in one short line.
void randombytes(const fs::path &file)
{
    std::mt19937 random(1);
    std::string text(3000, '\0');
    for (char &b : text)
        b = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << text;
}

const Unreadable unreadable[] = {
    // Where it is missing, a note names the folder the run looked in.
    {"Missing", [](const fs::path &) {},
     "zel.generator: cannot open zel.data.txt: No such file or directory\n"
     "zel.generator: note: the current folder is 'HERE': run zel.generator in the folder that "
     "holds zel.data.txt\n"},
    {"Endless", endless, D + "1: name: longer than 65536 bytes\n", {}, true, false, 1},
    {"EndlessNuls",
     [](const fs::path &f) { fs::create_symlink("/dev/zero", f); },
     nottext + "(it begins with the bytes 00 00 00 00, and no text has a NUL there)\n" +
         todo("save it as plain text"),
     {},
     true},
    // The control file saved under a near name: the other case of its
    // letters, an extension added or dropped, a '_' for a '.', or a blank
    // at the end.
    {"SavedAsTxtTxt", near<txttxt>, nearnotes(txttxt, true)},
    {"ExtensionDropped", near<dropped>, nearnotes(dropped, true)},
    {"UnderscoreForADot", near<underscore>, nearnotes(underscore, false)},
    {"OtherCase", near<capital>, nearnotes(capital, false), {}, false, false, -1, true},
    {"BlankAtTheEnd", near<blank>, nearnotes(blank, false)},
    {"Folder", [](const fs::path &f) { fs::create_directory(f); },
     "zel.generator: cannot read zel.data.txt: Is a directory\n",
     "zel.generator: cannot open zel.data.txt: Permission denied\n"},
    {"NotPermitted",
     [](const fs::path &f) {
         std::ofstream(f) << "a 1 1 1 50\n";
         fs::permissions(f, fs::perms::none);
     },
     "zel.generator: cannot open zel.data.txt: Permission denied\n",
     {},
     false,
     true},
    // Binary files saved or renamed as the control file are named by their
    // kind, each kind by the bytes that a file of its begins with; a NUL
    // among the first bytes is no text's.
    {"ElfExecutable",
     holding("\x7F"
             "ELF\x02\x01\x01\x00"s),
     binary("an ELF executable", replace)},
    {"WindowsExecutable", holding("MZ\x90\x00\x03\x00\x00\x00"s),
     binary("a Windows executable", replace)},
    {"MachO32", holding("\xFE\xED\xFA\xCE\x00\x00\x00\x12"s),
     binary("a Mach-O executable", replace)},
    {"MachO64", holding("\xFE\xED\xFA\xCF\x01\x00\x00\x07"s),
     binary("a Mach-O executable", replace)},
    {"MachO32LittleEndian", holding("\xCE\xFA\xED\xFE\x07\x00\x00\x00"s),
     binary("a Mach-O executable", replace)},
    {"MachO64LittleEndian", holding("\xCF\xFA\xED\xFE\x07\x00\x00\x01"s),
     binary("a Mach-O executable", replace)},
    {"JavaClass", holding("\xCA\xFE\xBA\xBE\x00\x00\x00\x34"s),
     binary("a Java class or Mach-O file", replace)},
    {"Gzip", holding("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03"s),
     binary("a gzip file", decompress)},
    // A bzip2 file's fourth byte is its block size, any of 1 to 9.
    {"Bzip2", holding("BZh91AY&SY"s), binary("a bzip2 file", decompress)},
    {"Bzip2OfSmallBlocks", holding("BZh11AY&SY"s), binary("a bzip2 file", decompress)},
    {"Xz",
     holding("\xFD"
             "7zXZ\x00\x00\x04"s),
     binary("an xz file", decompress)},
    {"Zstandard", holding("\x28\xB5\x2F\xFD\x24\x00"s), binary("a Zstandard file", decompress)},
    {"Spreadsheet", holding("PK\x03\x04\x14\x00\x06\x00"s),
     binary("a zip archive, as .xlsx, .docx and .jar files are", unzip)},
    {"EmptyZip", holding("PK\x05\x06\x00\x00\x00\x00"s),
     binary("a zip archive, as .xlsx, .docx and .jar files are", unzip)},
    {"SevenZip", holding("7z\xBC\xAF\x27\x1C\x00\x04"s), binary("a 7-Zip archive", extract)},
    {"Rar", holding("Rar!\x1A\x07\x01\x00"s), binary("a RAR archive", extract)},
    {"OldOfficeDocument", holding("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s),
     binary("an old Office document, as .xls and .doc files are",
            "save it as plain text from the program that made it")},
    {"Document", holding("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"s), binary("a PDF document", replace)},
    {"Image", holding("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s), binary("a PNG image", replace)},
    {"Jpeg", holding("\xFF\xD8\xFF\xE0\x00\x10JFIF"s), binary("a JPEG image", replace)},
    {"Gif87", holding("GIF87a\x01\x00"s), binary("a GIF image", replace)},
    {"Gif89", holding("GIF89a\x01\x00"s), binary("a GIF image", replace)},
    {"TiffLittleEndian", holding("II*\x00\x08\x00\x00\x00"s), binary("a TIFF image", replace)},
    {"TiffBigEndian", holding("MM\x00*\x00\x00\x00\x08"s), binary("a TIFF image", replace)},
    // A NUL among the first four bytes, at any of them.
    {"NulAsTheFirstByte", holding("\0bcd 1 1 1 50\n"s),
     nottext + "(it begins with the bytes 00 62 63 64, and no text has a NUL there)\n" +
         todo("save it as plain text")},
    {"NulAmongTheFirstBytes", holding("a\0b 1 1 1 50\n"s),
     nottext + "(it begins with the bytes 61 00 62 20, and no text has a NUL there)\n" +
         todo("save it as plain text")},
    {"NulAsTheThirdByte", holding("ab\0d 1 1 1 50\n"s),
     nottext + "(it begins with the bytes 61 62 00 64, and no text has a NUL there)\n" +
         todo("save it as plain text")},
    {"NulAsTheFourthByte", holding("abc\0 1 1 1 50\n"s),
     nottext + "(it begins with the bytes 61 62 63 00, and no text has a NUL there)\n" +
         todo("save it as plain text")},
    {"RandomBytes",
     randombytes,
     D + "1: rows: '\\xC3\\xE7~\\x17}d\\x9B\\xA59S\\xA6\\x88' is not a number\n",
     {},
     false,
     false,
     1},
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
    if (c.caseless && windows())
        GTEST_SKIP() << "Windows opens a file of a name that differs in case alone";
    if (c.unprivileged)
        UNPRIVILEGED(o);
    c.make(dir_ / "zel.data.txt");
    const auto there = files(); // what the case made
#ifndef ZEL_SANITIZED
    if (c.bounded && !emulated())
        o.limits.memory = 256L << 20;
#endif
    Result r = run(o);
    // The folder as the program names it: under wine, on the drive Z:,
    // which is Linux's root.
    std::string here = dir_.string();
    if (windows()) {
        std::replace(here.begin(), here.end(), '/', '\\');
        here = "Z:" + here;
    }
    std::string want = windows() && !c.windows.empty() ? c.windows : c.posix;
    if (std::size_t at = want.find("HERE"); at != std::string::npos)
        want.replace(at, 4, here);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, want + ended(0, 0, c.stop));
    EXPECT_EQ(r.status, 1);
    if (c.bounded) {
        EXPECT_LT(r.peak, 64L << 10) << "KiB at its peak";
    }
    EXPECT_EQ(files(), there);
    while (waitpid(-1, nullptr, WNOHANG) > 0) // the feeder of an endless file
        ;
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlFileUnreadable, ::testing::ValuesIn(unreadable),
                         [](auto &i) { return std::string(i.param.name); });

// The folder of a missing control file is named whole, however long, and
// escaped, as a name on a terminal is: a path from the system may hold any
// byte.
class MissingControlFile : public Scratch {};

TEST_F(MissingControlFile, FolderNamedWholeAndEscaped)
{
    if (windows())
        GTEST_SKIP() << "no Windows path holds an ESC";
    std::string parent = dir_.string();
    dir_ /= std::string(70, 'd') + "\x1B[2J";
    fs::create_directory(dir_);
    Result r = run();
    EXPECT_EQ(r.err, "zel.generator: cannot open zel.data.txt: No such file or directory\n"
                     "zel.generator: note: the current folder is '" +
                         parent + "/" + std::string(70, 'd') +
                         "\\x1B[2J': run zel.generator in the folder that holds zel.data.txt\n" +
                         ended(0, 0, -1));
    EXPECT_TRUE(safe(r.err)) << r.err;
    EXPECT_EQ(r.status, 1);
}

// A read error that stays, on a terminal that the run may no longer read
// once it is in the background: it is said once, and the run ends, at any
// place in the text.  The run leads a session whose terminal is its
// control file; a helper in the session takes the terminal from it when
// the test says so.
// A read that waits in the foreground goes on waiting in the background,
// until something is typed: the read after that fails.
struct Typed {
    const char *name;
    std::string bytes; // typed before the run goes to the background
    std::string last;  // typed after, to end the read that waits
};

const Typed typed[] = {
    {"InAName", "abc", "def"},
    {"AfterANumbersDigits", "abc ", "12"},
    // UTF-16: 'a', a blank, then a high surrogate whose other half is
    // never read.
    {"AfterAHighSurrogate",
     "\xFF\xFE"
     "a\0 \0"s,
     "\x3D\xD8"},
};

void PrintTo(const Typed &c, std::ostream *os)
{
    *os << c.name;
}

class ReadError : public Scratch, public ::testing::WithParamInterface<Typed> {};

TEST_P(ReadError, ThatPersistsSaidOnce)
{
    if (windows())
        GTEST_SKIP() << "a terminal's job control is POSIX's";
    const std::string &bytes = GetParam().bytes, &last = GetParam().last;
    int m, t; // what is typed reaches the reader at once
    std::tie(m, t) = rawterminal();
    ASSERT_GE(t, 0);
    std::string tty = ptsname(m);
    fs::create_symlink(tty, dir_ / "zel.data.txt");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Options o;
    o.signals.ignored = {SIGTTIN}; // a read in the background fails, rather than stop the run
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
    EXPECT_EQ(::write(m, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // What the master is given reaches the terminal's queue a moment
    // later; until it has, an empty queue would not mean the run read it.
    EXPECT_TRUE(until([&] {
        int queued = 0;
        ioctl(t, FIONREAD, &queued);
        return queued == static_cast<int>(bytes.size());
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
    EXPECT_EQ(::write(m, last.data(), last.size()), static_cast<ssize_t>(last.size()));
    Result r = finish(p);
    close(t);
    close(m);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zel.generator: cannot read zel.data.txt: Input/output error\n" + ended(0, 0, 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(files().empty());
}

INSTANTIATE_TEST_SUITE_P(Typed, ReadError, ::testing::ValuesIn(typed),
                         [](auto &i) { return std::string(i.param.name); });

} // namespace

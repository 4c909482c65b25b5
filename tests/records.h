// What the suite says a run of the program writes and prints: the records
// it should write, the messages it gives, and control files saved in other
// encodings.  Shared by the cases of each kind.
#pragma once

#include "run.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;

// A record that the run should write, in control-file order.
struct Rec {
    std::string file;
    int n, m, x, p;
};

// The files that recs should leave: a later record of the same name
// replaces the earlier one's file.
inline std::map<std::string, std::string> made(const std::vector<Rec> &recs)
{
    std::map<std::string, std::string> r;
    for (auto &c : recs)
        r[c.file] = expected(c.n, c.m, c.x, c.p);
    return r;
}

inline std::string names(const std::vector<Rec> &recs)
{
    std::string t;
    for (auto &c : recs)
        t += c.file + "\n";
    return t;
}

// The byte-order mark of UTF-8.
inline const std::string bom = "\xEF\xBB\xBF";

// Where a message on a line of the control file begins.
inline const std::string D = "zel.generator: zel.data.txt:";
// Why a name that would write outside the folder is refused.
inline const std::string outside = "name leads out of the current folder";
// The warning on the first record that began part way into the line on
// which a record spanning lines ended, on line `at`, after a record from
// line `before`.
inline std::string astray(int at, const std::string &name, int before)
{
    return D + std::to_string(at) + ": warning: the record '" + name +
           "' begins part way into the line; the record before it, from line " +
           std::to_string(before) + ", may have a field too few or too many\n";
}

// ASCII text as a message shows it, between the quotes `quote`: whole, or
// where it is longer than 64 characters, its first 64, then its length
// after the quotes.
inline std::string shownas(const std::string &text, const std::string &quote = "'")
{
    if (text.size() <= 64)
        return quote + text + quote;
    return quote + text.substr(0, 64) + "…" + quote + " (" + std::to_string(text.size()) +
           " bytes)";
}

// The note after a test file that cannot be created, on the line `at` where
// its record `name` begins; where no folder `folder` was found to make it
// in, the note names that folder, and `top`, a folder under the name's
// first part that lacks the "zel.".
inline std::string whose(int at, const std::string &name, const std::string &folder = "",
                         const std::string &top = "")
{
    std::string t = D + std::to_string(at) + ": note: the record " + shownas(name);
    if (folder.empty())
        return t + " begins here\n";
    if (name[0] == '/') // no absolute path
        return t + " writes zel." + name +
               ".in: a name is a path inside the current folder, which the zel. before it keeps "
               "it in, and no absolute path\n";
    t += " writes into the folder '" + folder + "', which does not exist; make it first";
    if (!top.empty())
        t += ", or rename the folder '" + top + "' to 'zel." + top + "'";
    return t + "\n";
}

// The note on the record 'f' on line 1, whose file zel.f.in is a FIFO that
// no program reads.
inline const std::string nofifo = D + "1: note: the record 'f' begins here, and zel.f.in is a FIFO "
                                      "that no program reads: the run does not wait for one\n";

// What a run says of a control file with no record.
inline const std::string norecords = "zel.generator: zel.data.txt: warning: no records\n";

// The line that ends a run that failed: how many test files it wrote
// whole, how many it could not, and where reading stopped, if it did: on
// line `stop`, or for -1 before the control file was read.
inline std::string ended(int written, int failed, int stop = 0)
{
    std::string t = "zel.generator: " + std::to_string(written) + " test file" +
                    (written == 1 ? "" : "s") + " written, " + std::to_string(failed) + " failed";
    if (stop > 0)
        t += "; reading stopped at line " + std::to_string(stop) + " of zel.data.txt";
    else if (stop < 0)
        t += "; zel.data.txt was not read";
    return t + "\n";
}

// The same line for a run that announced the files `out`, one a line, and
// whose standard error `err` reports each that it could not make, and
// reports a fault in the control file first where reading stopped at it:
// its line, from the first message on a line of the control file that is
// not a note or a warning; or where `unread`, the control file as a whole
// before any record.
inline std::string endedas(const std::string &out, const std::string &err, bool unread = false)
{
    int failed = 0, stop = 0;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("zel.generator: cannot create ", 0) == 0 ||
            l.rfind("zel.generator: cannot write zel.", 0) == 0)
            failed++;
        const std::string at = "zel.generator: zel.data.txt:";
        if (stop == 0 && l.rfind(at, 0) == 0 &&
            std::isdigit(static_cast<unsigned char>(l[at.size()]))) {
            std::size_t end = l.find(':', at.size());
            std::string rest = l.substr(end + 2);
            if (rest.rfind("note: ", 0) != 0 && rest.rfind("warning: ", 0) != 0)
                stop = std::stoi(l.substr(at.size(), end - at.size()));
        }
    }
    auto announced = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    return ended(announced - failed, failed, unread ? -1 : stop);
}

// UTF-8 text as UTF-16 with its byte-order mark, as Windows PowerShell and
// Notepad save it, little- or big-endian.
inline std::string utf16(const std::string &text, bool big)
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
inline std::string unmarked(const std::string &text, bool big)
{
    return utf16(text, big).substr(2);
}

// ASCII text as UTF-32 without a mark.
inline std::string utf32(const std::string &text, bool big)
{
    std::string t;
    for (char c : text)
        t += big ? std::string(3, '\0') + c : c + std::string(3, '\0');
    return t;
}

// How zel.big.in reaches the file that the program writes, and where else
// that file can be seen.
struct Link {
    const char *name;
    const char *other; // the file's other name, from the scratch folder
    void (*make)(const fs::path &dir);
};

inline const Link links[] = {
    {"Symlink", "../store/big",
     [](const fs::path &dir) {
         fs::create_directory(dir / "../store");
         std::ofstream(dir / "../store/big") << "an older grid\n";
         fs::create_symlink("../store/big", dir / "zel.big.in");
     }},
    {"HardLink", "zel.keep.in",
     [](const fs::path &dir) {
         std::ofstream(dir / "zel.big.in") << "an older grid\n";
         fs::create_hard_link(dir / "zel.big.in", dir / "zel.keep.in");
     }},
};

inline void PrintTo(const Link &l, std::ostream *os)
{
    *os << l.name;
}

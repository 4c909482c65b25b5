// zel.generator: writes the grid test files listed in zel.data.txt.
//
// Each record of the control file (name, rows, columns, seed, percentage)
// becomes the file zel.NAME.in: the size line, then the rows of 0/1 cells,
// a cell being 1 when rand() % 100 + 1, after srand(seed), is at most the
// percentage, with glibc's srand and rand built in.  Each record's file
// name goes to standard output before the file is made, even where it
// then cannot be; failures are reported on standard error and make the
// exit status 1.  A signal that ends the run empties and removes the file
// it would leave cut off.
//
// The file reads downward, as a record travels.  First what every part
// shares: the record, the reason a step gives when it fails, and the
// contracts of the block makers and of the system's steps; then the
// declarations of the road's functions, in the order they stand.  Then
// main, which runs the road once a record: the record is read, announced,
// its file created, its grid drawn and written, and the file finished.
// Each step returns what went wrong, and the road reports it; each
// function stands below the one that calls it.  After the road comes what
// differs by processor, the block makers that draw the cells, and then
// what differs by system, one block for each system, with the same
// functions.

// Files past 2 GiB on 32-bit POSIX systems too: their C library opens
// files with 32-bit offsets unless asked before any header is read.  On
// 64-bit systems offsets are 64 bits already, and Windows ignores it.
// The name is the system's own, reserved as it is.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _FILE_OFFSET_BITS 64

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The s and sv suffixes, for the strings that hold a NUL.
using namespace std::literals;

// ===========================================================================
// What every part shares.

static const char datafile[] = "zel.data.txt"; // the control file's name

static std::FILE *fin; // the control file
static int fout = -1;  // the test file being written, or -1
static std::string s;  // test name
static int n, m, x, p; // rows, columns, seed, percentage

// The fields of a record, in their order, after none.
enum class Field { none, name, rows, columns, seed, percentage };

// The field f as messages name it.
static const char *fieldname(Field f)
{
    static const char *const names[] = {"", "name", "rows", "columns", "seed", "percentage"};
    return names[static_cast<int>(f)];
}

// Why a step failed, as the step returns it for the road to report: the
// system's error number where the system refused, or else the program's
// own reason; neither where the step went through.  A fault in the control
// file says where it is.  Every step returns one, the steps that write
// each row too: its one string costs nothing until it holds a reason.
struct Why {
    int error = 0;             // errno, or 0
    std::string text;          // the program's own reason, where error is 0; then a line for each
                               // note that the step gives on it
    const char *what = "";     // what failed, where the step names it: "cannot read zel.data.txt"
    int line = 0;              // the line of the control file it is on, or 0 for none
    Field field = Field::none; // the field of a record it is in, which then names it
};

static bool failed(const Why &why)
{
    return why.error != 0 || !why.text.empty();
}

// The reason: the system's error number, or where it is 0, the program's
// own text.
static Why reasoned(int error, const std::string &text)
{
    Why why;
    why.error = error;
    why.text = text;
    return why;
}

// Adds the note t to `why`, on its line.
static void addnote(Why &why, const std::string &t)
{
    why.text += "\n" + t;
}

// The system's refusal e, errno as the call left it; none for 0.
static Why syserror(int e)
{
    return reasoned(e, "");
}

// How a character that a terminal shows as something else looks there:
// the messages escape all but those that look as themselves, and the
// notes on a faulty record say what those in its name look like.
enum class Looks {
    itself,    // as it is
    actedon,   // not at all: the terminal acts on it, as on a control
    space,     // like a space, which it is not here
    linebreak, // like a line break, which it is not here
    nothing,   // like nothing at all
};

// ---------------------------------------------------------------------------
// The block makers, as the drawing takes them.  The generator's words are
// made a block at a time, and the block's cells with them, by the widest
// block maker that the processor supports; each is in the section of the
// processors, after the road.  A block maker's contract:
//
//   - first(before, h, out) makes the first block after seed(), from the
//     `carried` words that seed() left in `before`; next(h, out) makes
//     each block after that, from the words that the maker keeps of the
//     block before;
//   - both write the block's blockwords cells, '0' or '1', to out, cell j
//     for the block's word j, by the threshold h, from 1 to 255, of a
//     percentage from 1 to 99 (a grid of other percentages is all one
//     digit, and asks no maker).  out is where the cells stand in the
//     rows, aligned to nothing, and nothing else of it is written.
//
// Every maker gives the same cells; the tests prove each against the plain
// loops, block after block, and its cell test for every word.  A maker may
// use a vector unit that not every processor of its kind has; `supported`
// says whether this one has it: it is asked when the program starts, to
// choose the maker, and by --version.

struct Maker {
    const char *name;
    bool (*supported)(); // whether this processor runs it
    void (*first)(const std::uint32_t *before, std::uint32_t h, char *out);
    void (*next)(std::uint32_t h, char *out);
};

static const std::size_t shortlag = 3,
                         longlag = 31; // the generator's rule: word i = word i-3 + word i-31
// Words, and cells, in a block: 65,536 and a cache line more for each of
// the 16 segments of the widest maker, so that its segments do not all
// stand on the same sets of the first cache (see segmentwords).
static const std::size_t blockwords = std::size_t{16} * (4096 + 64);
// The words before the first block that seed() leaves for the makers: the
// plain loops go back eight times as far as the generator's rule (see
// plainblock()), and the others need its 31 words.
static const std::size_t carried = 8 * longlag;

// The widest maker a build may take, by its name: "auto" for none, or as
// the build sets it (ZEL_VECTOR in CMake), for benchmarks and tests.
#ifndef ZEL_VECTOR
#define ZEL_VECTOR "auto"
#endif
// The copyright that --version gives, as the build takes it from LICENSE.
#ifndef ZEL_COPYRIGHT
#define ZEL_COPYRIGHT "Copyright (c) The zel.generator authors"
#endif

// The maker a run takes under the cap `cap`: the widest that the cap
// allows and this processor supports.
static const Maker &choose(const char *cap);
// The names of the makers this build has for which keep(maker) holds, as
// "avx2, sse2, plain".
static std::string makernames(bool (*keep)(const Maker &));

// ---------------------------------------------------------------------------
// The system's steps, as the road takes them.  Each system supplies them
// in a block of its own, after the road; no other code is any one
// system's.
//
// The file protocol.  A file is complete only once it is closed; a signal
// that ends the run before that would leave it cut off, so the signal's
// handler empties and removes it first (dropcutoff()).  Whether there is a
// cut-off file changes only while those signals are blocked
// (blockinterrupts() to unblockinterrupts()), so that none can find a
// cut-off file unmarked or a complete one marked; a failed file is
// reported in that time too, so that a signal cannot end the run before
// the failure is reported.  On POSIX, writes are made with the signals
// unblocked, so that a signal can end a write that is stuck; on Windows
// the Ctrl-C handler takes a lock that each write holds, and waits for a
// stuck one a second at most.  A file is emptied before its name is
// removed: a link to it, or another name of it, is then left empty, never
// holding a cut-off grid.  A file cut off by a failed write is emptied at
// once, before anything that can fail or take memory.
//
// Whether the test file would be left cut off, were the run to end now:
// from its creation until it is closed whole or, where it failed, until
// its removal has been tried.  Finishing marks it (markcutoff()), and the
// signal's handler reads it while the run goes on, on POSIX in a signal
// handler, on Windows on a thread of its own.
static std::atomic<bool> incomplete;
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read `incomplete`");

// Sets up, before any file is touched: the standard streams, and the
// signals that end a run, whose handler drops the file left cut off
// (dropcutoff()) and ends the run.
static void ready();
// The characters that separate the parts of a path.
static const char *separators();
// The parts of the path t, as the system splits it, each as t has it.
static std::vector<std::string> pathparts(const std::string &t);
// Why the system would write another file than the one that the path t
// names, or a device; nothing if it would write that file.
static Why systemrefuses(const std::string &t);
// Why the file t would be outside the current folder, with the links in
// the folder it goes into followed; nothing where that folder is the
// current folder or one below it, or cannot be told, which leaves the
// open to fail, and report why; ENOMEM where memory ran out.
static Why throughlinks(const std::string &t);
// Whether there is a folder named t.
static bool isfolder(const std::string &t);
// The current folder's path, in UTF-8; empty where it cannot be told.
static std::string currentfolder();
// The names in the current folder, in UTF-8, for which keep(name) holds.
static std::vector<std::string> namesin(bool (*keep)(const std::string &));
// Whether t names a FIFO.
static bool isfifo(const std::string &t);
// Whether standard output is a terminal, or on Windows a console.
static bool toterminal();
// Blocks the signals that end a run, and unblocks them, delivering any
// that came meanwhile; when, the file protocol says.
static void blockinterrupts();
static void unblockinterrupts();
// Creates or truncates the file t, for writing in text mode, as fd, and
// keeps its name, and the name as messages show it (`shown`), for the
// steps on it below; why it cannot be, if not.
static Why createfile(const std::string &t, const std::string &shown, int &fd);
// Writes len bytes from t to fout, all of them; why a write failed, if
// one did.
static Why putall(const char *t, std::size_t len);
// Closes fout; why that failed, if it did.
static Why closefile();
// Empties the file that createfile() made: through fout while it is open,
// and by its name once it is closed; a device or FIFO in its place has
// nothing to empty.  It takes no memory: the name is the one kept.  Why
// it could not, if it could not.
static Why emptyfile();
// Removes the name of the file that createfile() made, once it is closed;
// why it stays, if it does.
static Why removefile();
// Empties and removes the file left incomplete, if any, and reports it
// (saycutoff()); from the signal's handler, or with the signals blocked.
static void dropcutoff();
// Writes len bytes from t on standard error, with each newline the
// system's, past the C library, whose buffer the run may be using: for a
// signal's handler, or a run out of memory.
static void rawerror(const char *t, std::size_t len);

// Keeps a function out of the one that calls it.
#if defined(_MSC_VER)
#define ZEL_NOINLINE __declspec(noinline)
#else
#define ZEL_NOINLINE __attribute__((noinline))
#endif

// ---------------------------------------------------------------------------
// What the road keeps of the run: the test files written whole and those
// that could not be, for the line that ends a run that failed; and the
// record before the one being read, which a fault in that one may show to
// have been misread.

struct Tally {
    int written = 0; // test files written whole
    int failed = 0;  // test files that could not be created or written
};

struct Previous {
    std::string file; // its test file, where it was written whole; empty where not
    int rows = 0, columns = 0, seed = 0, percentage = 0;
};

// ---------------------------------------------------------------------------
// The road, in the order its functions stand below.

// The command line.
static int options(int argc, char **argv, const Maker &maker);
static void version(const Maker &maker);
static int ended(const Tally &tally, int stop);
static int done();
// Reading the control file.
static Why startreading();
static Why cannotopen(int e);
static bool nearname(const std::string &t);
static Why beginreading();
struct BinaryKind;
static const BinaryKind *binarykind(const std::string &t);
static Why notutf8(const std::string &t, bool utf32, bool nuls16);
static Why record(int &line);
static Why number(int &v, Field what);
static Why badnumber(int at, Field what, std::string &t, int c, const char *why,
                     const std::string &about = "");
static Why fieldfault(int at, Field what, const std::string &why, const std::string &t = "");
static std::string toolong();
static int skip();
static bool word(std::string &t, int c);
static int get();
static void unget(int c);
static int readingline();
static int byte();
static void decodeas(bool bigendian);
static void decode();
static long unit();
static void undecodable(const char *why, const std::string &found);
static int filebyte();
static void readahead(const std::string &t);
static std::size_t bytesread();
static const Why &stopped();
static void stopat(Why why);
// What the reader keeps of the record being read, to explain a fault.
struct RecordNotes;
static const RecordNotes &keptnotes();
static void beginnotes(int at, bool began);
static void noteglued(Field what, const std::string &t, std::size_t size, int at);
static void gluenext(Field what, int v, const std::string &t);
static void notefaulty(const std::string &t);
// Explaining a faulty record.
static void sayrecordfault(const Why &why, const RecordNotes &r, const Previous &before);
static std::string suspect(const Why &why, const RecordNotes &r, const Previous &before);
static std::string gluednote(const RecordNotes &r);
static std::string unseen(const std::string &t);
static std::string hidden(const std::string &t);
static std::string misread(Field what, const std::string &text, bool sameline);
static bool startscomment(const std::string &name);
static bool commas(const std::string &t);
static bool fieldword(const std::string &t);
static std::string lowered(std::string t);
static bool startsword(const std::string &t);
// A record out of step.
static int lastended();
static void spans(int at, int end, bool began);
static std::string astray();
// Announcing the record's file.
static Why announce(const std::string &file, bool terminal);
static Why closeoutput();
// Creating the test file.
static bool createtestfile(const std::string &file, int line);
static Why refusedname(const std::string &file);
static bool climbs(const std::vector<std::string> &ps);
// Writing the test file's lines.  grid() is kept out of main, where its
// loop over the rows would share the registers with the whole road's.
ZEL_NOINLINE static Why grid(const Maker &maker);
static Why row(const Maker &maker, std::uint32_t h);
static char *makecells(const Maker &maker, std::uint32_t h, std::size_t len);
static Why putcells(char *t, std::size_t len, bool ends);
// Drawing the cells.
static std::uint32_t threshold(int percent);
static char onlydigit(std::uint32_t h);
static void seed(std::uint32_t u, std::uint32_t before[carried]);
// Finishing the test file.
static bool finishfile(const std::string &file, int line, Why why);
static void markcutoff(bool cutoff);
static void noterecord(int line, const std::string &file, int error);
[[noreturn]] static void outofmemory();
// Messages.
static void sayfault(const Why &why);
static void warn(int at, const std::string &t);
static void fail(const std::string &what, const std::string &why);
static void note(int at, const std::string &t);
static void say(const std::string &t);
static std::string where(int at);
static int exitstatus();
static std::string reason(const Why &why);
static std::string quoted(const std::string &t);
static std::string quoted(const std::string &t, std::size_t size);
static std::string shown(const std::string &t, const char *quote = "", bool hex = false);
static std::string whole(const std::string &t, const char *quote = "");
static std::string escaped(const std::string &t, const char *quote, bool hex, std::size_t most,
                           std::size_t size);
static Looks looks(std::uint32_t c);
static std::size_t utf8char(const std::string &t, std::size_t i, std::uint32_t &c);
static std::string hexbytes(const std::string &t);
// What the system blocks share, after them.
static void saycutoff(const std::string &name, bool emptied, bool removed, const char *stuck);
static void rawerror(const char *t);
template <class Text> static std::vector<Text> parts(const Text &t);
template <class Text> static Text folderof(const Text &t);
template <class Char> static bool isapart(Char c);

// ===========================================================================
// main, and the road a record travels.

int main(int argc, char **argv)
{
    std::set_new_handler(outofmemory);
    ready();
    const Maker &maker = choose(ZEL_VECTOR);
    if (argc > 1)
        return options(argc, argv, maker);
    Tally tally;
    Why unread = startreading();
    if (failed(unread)) {
        sayfault(unread);
        if (fin)
            std::fclose(fin);
        // A read error stops reading where it is; a file refused as a whole
        // is not read at all.
        return ended(tally, unread.error != 0 && bytesread() > 0 ? readingline() : -1);
    }
    const bool terminal = toterminal();
    bool anyrecord = false;
    Previous before;
    int stoppedat = 0; // the line where reading stopped at a fault, if it did
    // A record's road: read, announced, its file created, its grid drawn
    // and written, and the file finished.
    for (;;) {
        int line = 0;
        Why bad = record(line);
        if (failed(bad)) {
            sayrecordfault(bad, keptnotes(), before);
            stoppedat = bad.line > 0 ? bad.line : readingline();
            break;
        }
        if (line == 0) // the end of the control file
            break;
        anyrecord = true;
        std::string astrayhere = astray();
        if (!astrayhere.empty())
            warn(line, astrayhere);
        if (startscomment(s))
            warn(line, "the control file has no comments: " + quoted(s) +
                           " is a record's name, and its test file is written as any other");
        std::string file = "zel." + s + ".in";
        Why unannounced = announce(file, terminal);
        if (failed(unannounced))
            fail("cannot write standard output", reason(unannounced));
        bool written = createtestfile(file, line) && finishfile(file, line, grid(maker));
        (written ? tally.written : tally.failed)++;
        before = {written ? file : "", n, m, x, p};
    }
    // An empty control file is no fault, but most often the wrong one.
    if (!anyrecord && exitstatus() == 0)
        say(std::string(datafile) + ": warning: no records");
    std::fclose(fin);
    return ended(tally, stoppedat);
}

// ---------------------------------------------------------------------------
// The command line.

static const char help[] =
    "Usage: zel.generator [-h | --help | --version]\n"
    "Write the grid test files listed in zel.data.txt, in the current folder.\n"
    "\n"
    "Each record of zel.data.txt is five fields separated by whitespace:\n"
    "  NAME ROWS COLUMNS SEED PERCENTAGE\n"
    "and becomes the file zel.NAME.in: a line \"ROWS COLUMNS\", then ROWS lines\n"
    "of COLUMNS digits, each 1 when rand() % 100 + 1, after srand(SEED), is at\n"
    "most PERCENTAGE, and 0 otherwise.  These are glibc's srand and rand, built\n"
    "in: the files are the ones they give, whatever the C library.  The name of\n"
    "each record's file is printed on standard output before the file is made.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information, and the vector path, and exit\n"
    "\n"
    "Exit status: 0 if every record was read and every file written; 1 if\n"
    "anything failed, as reported on standard error; 2 for a wrong argument;\n"
    "128+N if signal N ended the run (on Windows, 0xC000013A after Ctrl-C),\n"
    "which empties and removes the file being written.\n"
    "See zel.generator(1) for the details.\n";

// The run takes no arguments: there are only -h or --help, and --version,
// alone.  Anything else is refused before any file is touched, so that a
// file named here is never mistaken for a request to rewrite this
// folder's files.  `maker` is the one a run would take.
static int options(int argc, char **argv, const Maker &maker)
{
    std::string a = argv[1];
    bool asked = a == "-h" || a == "--help";
    bool known = asked || a == "--version";
    if (known && argc == 2) {
        if (asked)
            std::fputs(help, stdout);
        else
            version(maker);
        return done();
    }
    std::string arg = known ? argv[2] : a;
    say("unexpected argument " + quoted(arg));
    if (!arg.empty() && arg[0] != '-')
        say(std::string("note: the control file is always ") + datafile +
            ", in the current folder: run zel.generator there, with no arguments");
    std::fputs("Try 'zel.generator --help' for more information.\n", stderr);
    return 2;
}

// The version, and the vector path that a run takes: `maker`, the makers
// this build has, and its cap, if any, and which of them this processor
// supports; then, as the GNU Coding Standards have it, the copyright, as
// the build takes it from LICENSE, the license, and that there is no
// warranty.
static void version(const Maker &maker)
{
    std::string t = "zel.generator " ZEL_VERSION "\nvector path: " + std::string(maker.name) +
                    " (this build has " + makernames([](const Maker &) { return true; });
    if (std::strcmp(ZEL_VECTOR, "auto") != 0)
        t += std::string(", capped at ") + ZEL_VECTOR;
    t += "; this processor runs " + makernames([](const Maker &each) { return each.supported(); }) +
         ")\n";
    t += ZEL_COPYRIGHT "\n"
                       "License MIT: <https://opensource.org/licenses/MIT>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n";
    std::fputs(t.c_str(), stdout);
}

// Ends a run as done() does, and where it failed, reports its outcome in
// one line, as the last: how many test files were written whole, how many
// were not, and where reading stopped, if it stopped at a fault: on the
// line `stop`, or for -1 before the control file was read.
static int ended(const Tally &tally, int stop)
{
    int code = done();
    if (code == 0)
        return code;
    std::string t = std::to_string(tally.written) +
                    (tally.written == 1 ? " test file written, " : " test files written, ") +
                    std::to_string(tally.failed) + " failed";
    if (stop > 0)
        t += "; reading stopped at line " + std::to_string(stop) + " of " + datafile;
    else if (stop < 0)
        t += std::string("; ") + datafile + " was not read";
    say(t);
    return code;
}

// Closes standard output, reporting its last failure, which may show only
// now, and gives the exit status.
static int done()
{
    Why unwritten = closeoutput();
    if (failed(unwritten))
        fail("cannot write standard output", reason(unwritten));
    return exitstatus();
}

// ---------------------------------------------------------------------------
// Reading the control file.
//
// The reader returns what went wrong as a Why, and keeps its state in
// groups, each changed by its own functions alone: the file's bytes
// (filebyte(), readahead(), stopat()), the decoding of UTF-16 (decodeas(),
// byte()), where the reader stands in the text (get(), unget()), and what
// it keeps of the record being read (beginnotes(), noteglued(),
// gluenext()).

// The control file's bytes as they are read, before any decoding, and
// why reading stopped, where it stopped at a fault.
struct FileBytes {
    std::string ahead;     // read ahead, to look for a mark, the next one last
    Why stop;              // a read error, or UTF-16 that does not decode; nothing before
    std::size_t count = 0; // the bytes read from the file
};
static FileBytes filebytes;

// The control file's text is UTF-8, or UTF-16 with a byte-order mark, as
// Windows PowerShell writes it; that is decoded to UTF-8 as it is read, so
// that its records, names and messages are those of the same text in UTF-8.
struct Decoding {
    bool wide = false;      // the file is UTF-16
    bool bigendian = false; // and big-endian
    std::string ahead;      // text decoded and not yet read, the next byte last
};
static Decoding decoding;

// Where the reader stands in the text, as get() counts it.  Lines are
// counted as editors count them: a line ends at LF, at CR LF, and at a
// CR alone, as old Mac editors end it.
struct Position {
    int line = 1;           // the line that the last character read is on
    bool newline = false;   // the last character read ended its line
    bool cr = false;        // it was a CR, which an LF after it ends with it
    bool blank = true;      // all read so far of the current line is whitespace
    bool opensline = false; // the last character read is the first but whitespace on its line
    int givenback = EOF;    // a character given back by unget(), to be read again, or EOF
};
static Position position;

// A number that the field after it is glued to: it began right after the
// number's digits, with no whitespace between, as in 3O, 50.5 or 1e5,
// where the user meant one field and the reader saw two.
struct Glue {
    Field field = Field::none; // the number's field; none where whitespace followed it
    int value = 0;             // the number
    std::string text;          // as read, as far as it was kept
};

// What the reader keeps of the record being read, to explain a fault in it
// with notes: where the record begins, as a record may span lines, and the
// latest field glued to a number before it.
struct RecordNotes {
    int line = 0;              // the line on which the record's name begins
    bool began = false;        // the name begins its line
    Glue last;                 // the number just read, if the next field is glued to it
    Glue gluedto;              // the number that this record's glued field follows, if any
    Field glued = Field::none; // that field
    std::string gluedtext;     // its text, as far as it was kept
    std::size_t gluedsize = 0; // its size in bytes, or 0 where it was too long to read to its end
    int gluedline = 0;         // the line on which it begins
    std::string faulty;        // the text of the field found faulty, as far as it was kept
};
static RecordNotes recordnotes;

// What to do with a control file that is not text, as a note gives it.
static const char extract[] = "extract the control file from the archive";
static const char decompress[] = "decompress it";
static const char replace[] = "it is no text: replace it with the records, saved as plain text";
static const char saveastext[] = "save it as plain text from the program that made it";

// A kind of file that is not text, by the signature that files of that
// kind begin with, and what to do with one saved or renamed as the
// control file by mistake.  A '?' in the signature stands for any byte.
struct BinaryKind {
    std::string_view mark;
    const char *kind;
    const char *todo;
};

// Opens the control file, and begins reading it; why it cannot be read,
// if it cannot.  Read as bytes: Windows' text mode would take a byte 1A
// for the end of the file and a 0D 0A for one byte, inside UTF-16
// characters too.  In UTF-8 it would drop only the CR of CR LF, which is
// whitespace.
static Why startreading()
{
    fin = std::fopen(datafile, "rb");
    if (!fin && errno == ENOMEM) // for the stream the C library makes, as it would anywhere
        outofmemory();
    if (!fin)
        return cannotopen(errno);
    return beginreading();
}

// Why the control file cannot be opened, as the system's error e says;
// where it is missing, with a note naming the current folder, as the
// usual cause is a run in another folder than the file's, and where the
// folder holds a file of a name near the control file's, naming that: the
// control file saved under a near name is the other usual cause.
static Why cannotopen(int e)
{
    Why why = syserror(e);
    why.what = "cannot open zel.data.txt";
    std::string here = e == ENOENT ? currentfolder() : "";
    if (here.empty())
        return why;
    std::vector<std::string> near = namesin(nearname);
    if (near.empty()) {
        addnote(why, "the current folder is " + whole(here, "'") +
                         ": run zel.generator in the folder that holds " + datafile);
        return why;
    }
    std::sort(near.begin(), near.end());
    addnote(why, "the current folder is " + whole(here, "'") + ", which holds " +
                     quoted(near.front()) + " but no " + datafile + ": rename it to " + datafile);
    std::string name = lowered(near.front());
    if (name.compare(0, 13, "zel.data.txt.") == 0 || name == "zel.data")
        addnote(why, "Windows Explorer hides the extensions it knows: it shows zel.data.txt.txt "
                     "as zel.data.txt, and zel.data.txt as zel.data");
    return why;
}

// Whether t is the control file's name but for the case of its letters,
// an extension added or dropped, a '_' or '-' for a '.', or blanks at the
// end, as a file saved under the wrong name has it.
static bool nearname(const std::string &t)
{
    std::string u = lowered(t);
    u.erase(u.find_last_not_of(' ') + 1);
    std::replace(u.begin(), u.end(), '_', '.');
    std::replace(u.begin(), u.end(), '-', '.');
    return t != datafile &&
           (u == datafile || u == "zel.data" || u.compare(0, 13, "zel.data.txt.") == 0);
}

// Begins reading the control file at the mark that may begin it; why the
// file cannot be read as text, where it cannot.  A UTF-8 byte-order mark,
// which some editors write, is skipped, as compilers skip it in a source
// file; it would otherwise begin the first name.  A UTF-16 mark has the
// rest decoded.  What a byte at a time would read as nonsense is refused
// before anything is written: a file that begins as a binary file does,
// or with a NUL that no text has there; and UTF-32, and UTF-16 or UTF-32
// without its mark, which the NULs of its first ASCII characters give
// away.
static Why beginreading()
{
    std::string t; // what the file begins with: enough for the longest signature
    for (int c; t.size() < 8 && (c = filebyte()) != EOF;)
        t += static_cast<char>(c);
    if (failed(stopped()))
        return stopped();
    Why why;
    why.what = datafile;
    const std::string text = "the control file is plain text: records of five fields, NAME ROWS "
                             "COLUMNS SEED PERCENTAGE; ";
    if (const BinaryKind *kind = binarykind(t)) {
        why.text = std::string("not a text file (it begins as ") + kind->kind + ")";
        addnote(why, text + kind->todo);
        return why;
    }
    std::string head = t.substr(0, 4);
    // UTF-32 first: its little-endian mark begins with UTF-16's.
    bool utf32 = head == "\xFF\xFE\0\0"s || head == "\0\0\xFE\xFF"s;
    bool marked =
        !utf32 && (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0);
    auto nul = [&](std::size_t i) { return head[i] == 0; };
    bool four = head.size() == 4;
    // An ASCII character in UTF-16 is a byte and a NUL, in UTF-32 a byte
    // and three NULs, in either byte order.
    bool nuls16 = four && nul(0) == nul(2) && nul(1) == nul(3) && nul(0) != nul(1);
    bool nuls32 = four && nul(1) && nul(2) && nul(0) != nul(3);
    if (utf32 || (!marked && (nuls16 || nuls32)))
        return notutf8(head, utf32, nuls16);
    if (!marked && head.find('\0') != std::string::npos) {
        why.text = "not a text file (it begins with the bytes " + hexbytes(head) +
                   ", and no text has a NUL there)";
        addnote(why, text + "save it as plain text");
        return why;
    }
    if (marked) {
        decodeas(t[0] == '\xFE');
        t.erase(0, 2);
    } else if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        t.erase(0, 3);
    }
    readahead(t);
    return {};
}

// The kinds of file that are not text, by their signatures: an
// executable, an archive, a compressed file, an image or a document.
static constexpr BinaryKind binarykinds[] = {
    {"\x7F"
     "ELF"sv,
     "an ELF executable", replace},
    {"MZ\x90"sv, "a Windows executable", replace},
    {"\xFE\xED\xFA\xCE"sv, "a Mach-O executable", replace},
    {"\xFE\xED\xFA\xCF"sv, "a Mach-O executable", replace},
    {"\xCE\xFA\xED\xFE"sv, "a Mach-O executable", replace},
    {"\xCF\xFA\xED\xFE"sv, "a Mach-O executable", replace},
    {"\xCA\xFE\xBA\xBE"sv, "a Java class or Mach-O file", replace},
    {"\x1F\x8B"sv, "a gzip file", decompress},
    {"BZh?1AY&"sv, "a bzip2 file", decompress},
    {"\xFD"
     "7zXZ\0"sv,
     "an xz file", decompress},
    {"\x28\xB5\x2F\xFD"sv, "a Zstandard file", decompress},
    {"PK\x03\x04"sv, "a zip archive, as .xlsx, .docx and .jar files are",
     "extract the control file from the archive, or, from a spreadsheet or a document, save "
     "it as plain text"},
    {"PK\x05\x06"sv, "a zip archive, as .xlsx, .docx and .jar files are",
     "extract the control file from the archive, or, from a spreadsheet or a document, save "
     "it as plain text"},
    {"7z\xBC\xAF\x27\x1C"sv, "a 7-Zip archive", extract},
    {"Rar!\x1A\x07"sv, "a RAR archive", extract},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "an old Office document, as .xls and .doc files are",
     saveastext},
    {"%PDF-"sv, "a PDF document", replace},
    {"\x89PNG\r\n\x1A\n"sv, "a PNG image", replace},
    {"\xFF\xD8\xFF"sv, "a JPEG image", replace},
    {"GIF87a"sv, "a GIF image", replace},
    {"GIF89a"sv, "a GIF image", replace},
    {"II*\0"sv, "a TIFF image", replace},
    {"MM\0*"sv, "a TIFF image", replace},
};

// The kind of file that t, the first bytes of a file, begins as, or null
// for none: an executable, an archive, a compressed file, an image or a
// document.
static const BinaryKind *binarykind(const std::string &t)
{
    for (const BinaryKind &each : binarykinds) {
        bool fits = t.size() >= each.mark.size();
        for (std::size_t i = 0; fits && i < each.mark.size(); i++)
            fits = each.mark[i] == '?' || each.mark[i] == t[i];
        if (fits)
            return &each;
    }
    return nullptr;
}

// Why the control file, which begins with the four bytes t, cannot be
// read: it holds UTF-32, or UTF-16 or UTF-32 without its mark.
static Why notutf8(const std::string &t, bool utf32, bool nuls16)
{
    std::string order = t[0] != 0 ? "little-endian" : "big-endian";
    std::string begins = "it begins with the bytes " + hexbytes(t) + ", ";
    Why why;
    why.line = 1;
    if (utf32) {
        why.what = "UTF-32 text";
        why.text = "save the file as UTF-8 or UTF-16";
        addnote(why, begins + "the mark of UTF-32 " + order);
    } else {
        std::string kind = nuls16 ? "UTF-16 " : "UTF-32 ";
        why.what = nuls16 ? "text with every other byte NUL" : "text with three bytes in four NUL";
        why.text = "save the file as UTF-8";
        addnote(why, begins + "as " + kind + order + " saved without its byte-order mark does");
    }
    return why;
}

// The longest field kept, in bytes: whatever the control file holds, a
// name or the text of a faulty number takes no more memory than this.
static const std::size_t longest = 65536;

static const char missing[] = "missing at end of file"; // the fault of a field not there

// Reads the next record into s, n, m, x and p, and the line on which it
// begins into `line`, which is 0 at the end of the control file; why it
// cannot be read, if it cannot.
static Why record(int &line)
{
    line = 0;
    int c = skip();
    if (c == EOF)
        return stopped();
    bool began = position.opensline; // the name begins its line
    int at = position.line;
    beginnotes(at, began);
    s.clear();
    bool kept = word(s, c);
    noteglued(Field::name, s, kept ? s.size() : 0, at);
    if (!kept)
        return fieldfault(at, Field::name, toolong());
    Why why = number(n, Field::rows);
    if (!failed(why))
        why = number(m, Field::columns);
    if (!failed(why))
        why = number(x, Field::seed);
    if (!failed(why))
        why = number(p, Field::percentage);
    if (failed(why))
        return why;
    spans(at, position.line, began);
    line = at;
    return {};
}

// Reads the number field `what` into v: an optional sign and decimal
// digits, ending before the first character that cannot continue them,
// which is left to begin the next field (12abc reads 12, then abc).
static Why number(int &v, Field what)
{
    int c = skip();
    if (c == EOF)
        return failed(stopped()) ? stopped() : fieldfault(position.line, what, missing);
    int at = position.line;
    std::string t; // the field as read, for a message
    bool neg = c == '-';
    if (c == '-' || c == '+') {
        t += static_cast<char>(c);
        c = get();
    }
    std::size_t sign = t.size(), size = sign; // size: the field's bytes, kept or not
    long long a = 0;
    for (; c != EOF && std::isdigit(c); c = get(), size++) {
        if (t.size() <= longest) // enough to tell whether it is too long to show
            t += static_cast<char>(c);
        if (a <= -static_cast<long long>(INT_MIN)) // past that it is out of range anyway
            a = a * 10 + (c - '0');
    }
    // Where reading stops right after the digits, at a read error or at
    // UTF-16 that does not decode, the number is whole, as at the end of
    // the file, and the fault is reported when the next field is read.
    if (failed(stopped()) && t.size() == sign)
        return stopped();
    if (t.size() == sign)
        return badnumber(at, what, t, c, "is not a number");
    if (a > (neg ? -static_cast<long long>(INT_MIN) : INT_MAX))
        return badnumber(at, what, t, c, "is out of range",
                         "a number is from " + std::to_string(INT_MIN) + " to " +
                             std::to_string(INT_MAX));
    v = static_cast<int>(neg ? -a : a);
    noteglued(what, t, size, at);
    // What ends the number begins the next field; whitespace is dropped,
    // as the next field skips it anyway.
    if (c != EOF && !std::isspace(c)) {
        unget(c);
        gluenext(what, v, t);
    }
    return {};
}

// Why the field `what`, begun on line `at`, whose text t goes on at c, is
// faulty: "'TEXT' WHY", or that it is too long to show, with the note
// `about` it, if any.
static Why badnumber(int at, Field what, std::string &t, int c, const char *why,
                     const std::string &about)
{
    bool kept = word(t, c) && t.size() <= longest;
    noteglued(what, t, kept ? t.size() : 0, at);
    if (!kept)
        return fieldfault(at, what, toolong());
    Why fault = fieldfault(at, what, quoted(t) + " " + why, t);
    if (!about.empty())
        addnote(fault, about);
    return fault;
}

// The fault `why` in the field `what` on line `at`, whose text is t, if
// any, which the notes on the fault look at (notefaulty()).
static Why fieldfault(int at, Field what, const std::string &why, const std::string &t)
{
    notefaulty(t);
    Why fault = reasoned(0, why);
    fault.line = at;
    fault.field = what;
    return fault;
}

// What a message calls a field too long to show.
static std::string toolong()
{
    return "longer than " + std::to_string(longest) + " bytes";
}

// Skips whitespace and returns the character after it.
static int skip()
{
    int c;
    while ((c = get()) != EOF && std::isspace(c))
        ;
    return c;
}

// Appends c and the rest of its word to t, but stops once t is longer than
// `longest`; false if it is.
static bool word(std::string &t, int c)
{
    for (; c != EOF && !std::isspace(c); c = get()) {
        t += static_cast<char>(c);
        if (t.size() > longest)
            return false;
    }
    return true;
}

// Reads a character of the control file and counts lines.  A line is
// counted once a character follows its newline, so at the end of the file
// `position.line` is the last line there is.  A character given back is
// read again as it stands: the position has counted it already.
static int get()
{
    Position &at = position;
    if (at.givenback != EOF)
        return std::exchange(at.givenback, EOF);
    int c = byte();
    if (c == EOF)
        return c;
    if (at.newline && !(at.cr && c == '\n'))
        at.line++;
    at.newline = c == '\n' || c == '\r';
    at.cr = c == '\r';
    at.opensline = at.blank && !std::isspace(c);
    at.blank = at.newline || (at.blank && std::isspace(c));
    return c;
}

// Gives c back, to be read again, as the beginning of the next field: a
// character that followed a number's digits, and is not whitespace.
static void unget(int c)
{
    position.givenback = c;
}

// The line the reader stands on.
static int readingline()
{
    return position.line;
}

// Reads a byte of the control file's text, in UTF-8, or EOF.
static int byte()
{
    if (decoding.ahead.empty()) {
        if (!decoding.wide)
            return filebyte();
        decode();
        if (decoding.ahead.empty())
            return EOF;
    }
    int c = static_cast<unsigned char>(decoding.ahead.back());
    decoding.ahead.pop_back();
    return c;
}

// Has the text after the mark decoded as UTF-16, big-endian or not.
static void decodeas(bool bigendian)
{
    decoding.wide = true;
    decoding.bigendian = bigendian;
}

// Decodes a character of UTF-16 into decoding.ahead, as UTF-8.  Nothing
// at the end of the file, nor at a surrogate without its other half, at
// which reading stops.
static void decode()
{
    long u = unit();
    if (u < 0)
        return;
    auto bytes = [](long v) {
        char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
        return hexbytes(decoding.bigendian ? std::string{hi, lo} : std::string{lo, hi});
    };
    char hex[17];
    std::snprintf(hex, sizeof hex, "%04lX", u);
    if (u >= 0xDC00 && u <= 0xDFFF)
        return undecodable("a lone surrogate",
                           std::string("the unit ") + hex + ", the bytes " + bytes(u) +
                               ", is a low surrogate, with no high one before it");
    if (u >= 0xD800 && u <= 0xDBFF) {
        long v = unit();
        if (v < 0 && failed(stopped()))
            return;
        if (v < 0xDC00 || v > 0xDFFF)
            return undecodable("a lone surrogate",
                               std::string("the unit ") + hex + ", the bytes " + bytes(u) +
                                   ", is a high surrogate, with no low one after it");
        u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
    }
    // UTF-8, the last byte first, as `ahead` is read from its end.
    std::string &ahead = decoding.ahead;
    if (u < 0x80) {
        ahead += static_cast<char>(u);
        return;
    }
    int more = u < 0x800 ? 1 : u < 0x10000 ? 2 : 3; // bytes after the first
    for (int i = 0; i < more; i++, u >>= 6)
        ahead += static_cast<char>(0x80 | (u & 0x3F));
    static const int lead[] = {0, 0xC0, 0xE0, 0xF0};
    ahead += static_cast<char>(lead[more] | u);
}

// Reads a UTF-16 unit, or -1 at the end of the file, and at an odd byte
// there, at which reading stops.
static long unit()
{
    int a = filebyte();
    if (a == EOF)
        return -1;
    int b = filebyte();
    if (b == EOF) {
        char t[3];
        std::snprintf(t, sizeof t, "%02X", a);
        if (!failed(stopped()))
            undecodable("an odd byte at the end of the file",
                        std::string("a unit is two bytes, and the last byte, ") + t +
                            ", stands alone");
        return -1;
    }
    return decoding.bigendian ? a << 8 | b : b << 8 | a;
}

// Stops reading where UTF-16 cannot be decoded, at the character that the
// reader would read next, with the note `found`.
static void undecodable(const char *why, const std::string &found)
{
    Why fault = reasoned(0, why);
    fault.what = "invalid UTF-16 text";
    fault.line = position.newline ? position.line + 1 : position.line;
    addnote(fault, found);
    stopat(fault);
}

// Reads a byte of the file itself, or EOF, at the end and once reading
// has stopped.  Reading stops at a read error.
static int filebyte()
{
    if (!filebytes.ahead.empty()) {
        int c = static_cast<unsigned char>(filebytes.ahead.back());
        filebytes.ahead.pop_back();
        return c;
    }
    if (failed(stopped()))
        return EOF;
    int c = std::getc(fin);
    if (c != EOF)
        filebytes.count++;
    if (c == EOF && std::ferror(fin)) {
        Why why = syserror(errno);
        why.what = "cannot read zel.data.txt";
        stopat(why);
    }
    return c;
}

// Has the bytes t, read ahead from the beginning of the file, read again.
static void readahead(const std::string &t)
{
    filebytes.ahead.assign(t.rbegin(), t.rend());
}

// How many bytes were read from the file.
static std::size_t bytesread()
{
    return filebytes.count;
}

// Why reading stopped, where it stopped at a fault; the file then reads
// as ended.
static const Why &stopped()
{
    return filebytes.stop;
}

// Stops reading at the fault `why`.
static void stopat(Why why)
{
    filebytes.stop = std::move(why);
}

// What the reader has kept of the record it read last.
static const RecordNotes &keptnotes()
{
    return recordnotes;
}

// Begins the notes of the record whose name begins on line `at`, and
// begins that line where `began`.
static void beginnotes(int at, bool began)
{
    recordnotes.line = at;
    recordnotes.began = began;
    recordnotes.glued = Field::none;
}

// Keeps the field `what`, begun on line `at`, should it be glued to the
// number before it: a field of `size` bytes, whose first are t, or, where
// `size` is 0, one too long to have been read to its end.
static void noteglued(Field what, const std::string &t, std::size_t size, int at)
{
    RecordNotes &r = recordnotes;
    Glue to = std::exchange(r.last, Glue());
    if (to.field == Field::none)
        return;
    r.gluedto = to;
    r.glued = what;
    r.gluedtext = t;
    r.gluedsize = size;
    r.gluedline = at;
}

// Keeps the number v of the field `what`, read as t, which the next
// field is glued to.
static void gluenext(Field what, int v, const std::string &t)
{
    recordnotes.last = {what, v, t};
}

// Keeps t, the text of the field found faulty.
static void notefaulty(const std::string &t)
{
    recordnotes.faulty = t;
}

// ---------------------------------------------------------------------------
// Explaining a faulty record.

// Reports the fault `why` at which reading ended: a read error, UTF-16
// that does not decode, or a fault in a field of the record being read.
// A fault in a field has notes after it on how the reader came to it,
// each on the line it is about: the bytes of the field that a terminal
// shows as something else; a field glued to the number before it; the
// line on which the record began, where the fault is on a later one; the
// characters of the name that hide where it ends; and the layout of
// another format that the record looks like.  Where the notes show that
// the record before was misread, its file is named (suspect()).  r is
// what the reader kept of the record.
static void sayrecordfault(const Why &why, const RecordNotes &r, const Previous &before)
{
    sayfault(why);
    if (why.field == Field::none)
        return;
    std::string inhex = unseen(r.faulty);
    if (!inhex.empty())
        note(why.line, inhex);
    if (r.glued != Field::none)
        note(r.gluedline, gluednote(r));
    if (r.line < why.line && r.glued != Field::name) // the glued name's note gives where it begins
        note(r.line, "this record begins here, with the name " + quoted(s));
    std::string misreadfile = suspect(why, r, before);
    if (!misreadfile.empty())
        note(r.glued == Field::name ? r.gluedline : r.line, misreadfile);
    if (why.field == Field::name)
        return;
    std::string inname = hidden(s);
    if (!inname.empty())
        note(r.line, inname);
    std::string layout = misread(why.field, r.faulty, r.line == why.line);
    if (!layout.empty())
        note(r.line, layout);
}

// The note on the test file written from the record before, where the
// fault shows that record to be misread; empty where it does not, or where
// no file was written from it.  Its last field was misread where this
// record's name is glued to it, as in 5O or 0.5; its fields were, as a
// name with a space or a field too many leaves them, where this record
// began on the line on which that one ended, not at its start, and did
// not end there.
static std::string suspect(const Why &why, const RecordNotes &r, const Previous &before)
{
    if (before.file.empty())
        return "";
    if (r.glued == Field::name) {
        std::string said = shown(before.file) + " was written with " + fieldname(r.gluedto.field) +
                           " " + std::to_string(r.gluedto.value);
        if (r.gluedsize > 0)
            said += ", read from " +
                    quoted(r.gluedto.text + r.gluedtext, r.gluedto.text.size() + r.gluedsize);
        return said;
    }
    bool offline = why.line > r.line || why.text == missing; // it did not end on its line
    if (r.began || r.line != lastended() || !offline)
        return "";
    auto counted = [](int k, const char *what) {
        return std::to_string(k) + " " + what + (k == 1 ? "" : "s");
    };
    return shown(before.file) + " was written from the five fields before " + quoted(s) +
           " on this line: " + counted(before.rows, "row") + ", " +
           counted(before.columns, "column") + ", seed " + std::to_string(before.seed) +
           " and percentage " + std::to_string(before.percentage);
}

// The note on the field of the record r that is glued to the number
// before it.
static std::string gluednote(const RecordNotes &r)
{
    return (r.gluedsize > 0 ? quoted(r.gluedtext, r.gluedsize)
                            : std::string("a field too long to show")) +
           " was read as the " +
           (r.glued == Field::name ? "name of a new record" : fieldname(r.glued)) +
           ", since it follows the " + fieldname(r.gluedto.field) + ", " +
           std::to_string(r.gluedto.value) + ", with no whitespace between";
}

// The note on the bytes of the field t that are not printable ASCII,
// which a terminal shows as something else or not at all: t with them in
// hex, and what those are that look like whitespace but are not, or that
// show the file was saved in another encoding; where the message has
// shown t in hex already, only what those are.  Empty if there is
// nothing to add.
static std::string unseen(const std::string &t)
{
    static const std::pair<std::string, const char *> named[] = {
        {"\xC2\xA0", "a no-break space, which does not separate fields"},
        {"\xE2\x80\xAF", "a narrow no-break space, which does not separate fields"},
        {"\0"s, "a NUL byte, as text saved as UTF-16 or UTF-32 has between its characters: "
                "save the file as UTF-8"}};
    std::string inhex = shown(t, "'", true);
    std::string said;
    for (const auto &[bytes, what] : named)
        if (t.find(bytes) != std::string::npos)
            said += "; " + shown(bytes, "", true) + " is " + what;
    if (inhex != quoted(t))
        return "with the bytes that are not printable ASCII in hex, it is " + inhex + said;
    return said.empty() ? said : said.substr(2); // the message has shown it in hex already
}

// The note on the characters of the name t that look like whitespace,
// or like nothing, and so hide where the name ends, the first three of
// them; empty if it holds none.
static std::string hidden(const std::string &t)
{
    std::vector<std::string> said, seen;
    for (std::size_t i = 0, len; i < t.size() && said.size() < 3;
         i += std::max<std::size_t>(len, 1)) {
        std::uint32_t c = 0;
        len = utf8char(t, i, c);
        std::string ch = t.substr(i, len);
        Looks l = len > 1 ? looks(c) : Looks::itself;
        if (l == Looks::itself || std::find(seen.begin(), seen.end(), ch) != seen.end())
            continue;
        seen.push_back(ch);
        said.push_back(shown(ch) + ", which " +
                       (l == Looks::space       ? "looks like a space"
                        : l == Looks::linebreak ? "looks like a line break"
                                                : "shows as nothing"));
    }
    if (said.empty())
        return "";
    std::string list = said[0];
    for (std::size_t i = 1; i < said.size(); i++)
        list += (i + 1 < said.size() ? ", " : ", and ") + said[i];
    return "the name " + quoted(t) + " holds " + list + ", but " +
           (said.size() > 1 ? "none is" : "is not") + " whitespace: the name did not end there";
}

// The layouts people write that are not this format, each as a faulty
// record shows it, with the note that names it: the first that fits is
// given, after the fault and its other notes, on the line where the record
// begins.  None changes the reading.  Each looks at the record's name and
// at its faulty number field: `what`, whose text is `text`, empty where it
// is missing, on the name's line where `sameline`.
struct Misread {
    bool (*fits)(const std::string &name, Field what, const std::string &text, bool sameline);
    std::string (*says)(const std::string &name, const std::string &text);
};
static constexpr Misread misreads[] = {
    // The end-of-file mark, Ctrl-Z, that some DOS and Windows programs put
    // after the last line.
    {[](const std::string &name, Field, const std::string &, bool) { return name == "\x1A"; },
     [](const std::string &name, const std::string &) {
         return quoted(name) +
                " was read as a record's name: it is Ctrl-Z, the end-of-file mark that some DOS "
                "and Windows programs put at the end; remove it";
     }},
    // A comment line: "# my tests".
    {[](const std::string &name, Field, const std::string &, bool) { return startscomment(name); },
     [](const std::string &name, const std::string &) {
         return "the control file has no comments: " + quoted(name) +
                " was read as a record's name";
     }},
    // Fields between commas or semicolons: "small,3,5,1,50", or a header
    // row of them, "name,rows,cols,seed,p", in the name or the field.
    {[](const std::string &name, Field, const std::string &text, bool) {
         return commas(name) || commas(text);
     },
     [](const std::string &name, const std::string &text) {
         return "fields are separated by whitespace, not by commas or semicolons: " +
                (commas(name) ? quoted(name) + " was read as one name"
                              : quoted(text) + " was read as one field");
     }},
    // A header of the fields' names: "name rows columns seed percentage",
    // or "test n m x p", whose first number is a word of them.
    {[](const std::string &, Field what, const std::string &text, bool) {
         return what == Field::rows && fieldword(text);
     },
     [](const std::string &name, const std::string &) {
         return std::string("this looks like a header of the fields' names, and the control "
                            "file has none: ") +
                quoted(name) + " was read as a record's name";
     }},
    // A name with a space: "my test 3 3 1 50", the rows a word.
    {[](const std::string &, Field what, const std::string &text, bool sameline) {
         return what == Field::rows && sameline && startsword(text);
     },
     [](const std::string &, const std::string &text) {
         return "a name ends at the first whitespace, so " + quoted(text) + " was read as the rows";
     }},
};

// The note on the layout that the record being read, faulty in the field
// `what`, whose text is `text`, looks like, the fault on the line on which
// the record begins where `sameline`; empty where it looks like none.
static std::string misread(Field what, const std::string &text, bool sameline)
{
    const Misread *layout =
        std::find_if(std::begin(misreads), std::end(misreads),
                     [&](const Misread &each) { return each.fits(s, what, text, sameline); });
    return layout != std::end(misreads) ? layout->says(s, text) : "";
}

// How a comment begins, in the languages and files that people take the
// control file for.
static const char *const commentstarts[] = {"#", "//", ";"};

// Whether the name begins as a comment does.
static bool startscomment(const std::string &name)
{
    return std::any_of(std::begin(commentstarts), std::end(commentstarts),
                       [&](const char *c) { return name.compare(0, std::strlen(c), c) == 0; });
}

// Whether t holds fields separated by commas or semicolons: a comma or
// semicolon before a number, signed or not, or between the names of
// fields, as a header row has them.
static bool commas(const std::string &t)
{
    for (std::size_t i = t.find_first_of(",;"); i != std::string::npos;
         i = t.find_first_of(",;", i + 1)) {
        std::size_t d = i + 1 + (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-'));
        if (d < t.size() && std::isdigit(static_cast<unsigned char>(t[d])))
            return true;
        std::size_t end = t.find_first_of(",;", i + 1);
        if (fieldword(t.substr(i + 1, end == std::string::npos ? end : end - i - 1)))
            return true;
    }
    return false;
}

// The names of the fields, as a header line names them, in lower case.
static const char *const fieldwords[] = {"rows", "row",   "columns",    "column",  "cols",
                                         "seed", "seeds", "percentage", "percent", "n"};

// Whether t is a name of a field, in any case, as a header line names them:
// "n" is the rows' letter, as "test n m x p" has it.
static bool fieldword(const std::string &t)
{
    std::string u = lowered(t);
    return std::any_of(std::begin(fieldwords), std::end(fieldwords),
                       [&](const char *w) { return u == w; });
}

// t with its ASCII letters in lower case.
static std::string lowered(std::string t)
{
    std::transform(t.begin(), t.end(), t.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return t;
}

// Whether t begins with a letter, in ASCII or past Latin-1's signs: a
// word, not binary data.
static bool startsword(const std::string &t)
{
    std::uint32_t c = 0;
    if (utf8char(t, 0, c) == 0)
        return false;
    return c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0
                    : c >= 0xC0 && looks(c) == Looks::itself;
}

// ---------------------------------------------------------------------------
// A record out of step.
//
// With a field missing or one too many, records run over into the next
// line and every record after begins part way into one; the files are
// then not what the lines say, and a fault, if any, shows only much later.
// The first record that begins part way into the line on which a record
// spanning lines ended is warned of, once a run: records laid out so on
// purpose would otherwise give a warning each.
struct OutOfStep {
    int lastline = 0;    // the line on which the record before begins
    int lastend = 0;     // the line on which it ends
    int line = 0;        // the line on which the record just read begins
    int end = 0;         // the line on which it ends
    bool began = false;  // whether its name begins its line
    bool warned = false; // the warning has been given
};
static OutOfStep outofstep;

// The line on which the record before the one being read ended.
static int lastended()
{
    return outofstep.lastend;
}

// Keeps where the record just read begins, on line `at`, and ends, on
// line `end`, and whether its name began its line (`began`).
static void spans(int at, int end, bool began)
{
    outofstep.line = at;
    outofstep.end = end;
    outofstep.began = began;
}

// The warning on the record just read, if it is the first to begin part
// way into the line on which a record spanning lines ended; empty if not.
// It is then the record before for the next.
static std::string astray()
{
    OutOfStep &o = outofstep;
    std::string said;
    if (!o.began && o.lastline < o.lastend && !o.warned) {
        o.warned = true;
        said = "the record " + quoted(s) +
               " begins part way into the line; the record before it, from line " +
               std::to_string(o.lastline) + ", may have a field too few or too many";
    }
    o.lastline = o.line;
    o.lastend = o.end;
    return said;
}

// ---------------------------------------------------------------------------
// Announcing the record's file.

static bool stdoutfailed; // standard output has failed, and that was returned

// Prints the test file name `file`, flushed so that it shows before the
// file is written.  To a pipe or a file it goes exactly as read, for a
// script to read; on a terminal (`terminal`) as messages show it, so that
// no byte of it acts on the terminal, but whole.  Why standard output
// failed, the first time it does; the files are still written.
static Why announce(const std::string &file, bool terminal)
{
    if (terminal) {
        std::string t = whole(file);
        std::fwrite(t.data(), 1, t.size(), stdout);
    } else {
        std::fwrite(file.data(), 1, file.size(), stdout);
    }
    std::putchar('\n');
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !stdoutfailed) {
        stdoutfailed = true;
        return syserror(errno);
    }
    return {};
}

// Closes standard output, whose last failure may show only now; why it
// failed, unless it failed before.
static Why closeoutput()
{
    if (std::fclose(stdout) != 0 && !stdoutfailed)
        return syserror(errno);
    return {};
}

// ---------------------------------------------------------------------------
// Creating the test file: the checks on its name, and the file's
// beginning by the file protocol.

static const char outside[] = "name leads out of the current folder"; // the reason given for it

// Creates the test file `file` of the record whose name begins on line
// `line`, and marks it incomplete; false where it cannot be, which is
// reported, with a note on that line.  Where memory ran out, the run ends,
// as it would anywhere.
static bool createtestfile(const std::string &file, int line)
{
    Why why = refusedname(file);
    if (!failed(why)) {
        std::string said = shown(file); // for the signal's handler, which may not allocate
        blockinterrupts();
        why = createfile(file, said, fout);
        markcutoff(!failed(why));
        unblockinterrupts();
    }
    if (why.error == ENOMEM)
        outofmemory();
    if (!failed(why))
        return true;
    fail("cannot create " + shown(file), reason(why));
    noterecord(line, file, why.error);
    return false;
}

// Why the test file `file` is refused before it is opened, if it is: for
// a NUL, with which the system would take a shorter name; by its text,
// where it climbs out of the current folder, or, where it has a ".." part,
// by the folder it names with the links in it followed, as the system
// takes ".." from the folder that the parts before it lead to, through any
// link among them; or as the system would write another file or a device.
static Why refusedname(const std::string &file)
{
    if (file.find('\0') != std::string::npos)
        return reasoned(0, "name contains a NUL byte");
    std::vector<std::string> ps = pathparts(file);
    if (climbs(ps))
        return reasoned(0, outside);
    if (std::find(ps.begin(), ps.end(), "..") != ps.end()) {
        Why why = throughlinks(file);
        if (failed(why))
            return why;
    }
    return systemrefuses(file);
}

// Whether the path of `ps`, read part by part from the current folder,
// with ".." taking one part back, leads out of it.  A control file from
// elsewhere could otherwise have any *.in file that the user may write
// truncated.
static bool climbs(const std::vector<std::string> &ps)
{
    int depth = 0;
    for (const std::string &u : ps) {
        if (u == "..") {
            if (--depth < 0)
                return true;
        } else if (!u.empty() && u != ".") {
            depth++;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writing the test file's lines.

// The cells of the rows, made a block at a time straight into their place
// here, where each row's cells follow those of the row before; each row is
// written from here.  A row longer than a chunk goes out a chunk at a
// time, so that memory stays the same however long the row.  When a row's
// next piece, with the block that may straddle its end, would run past the
// end, or, where it would fit there, past `nearby`, so that the cells stay
// in the second cache, the cells made and not yet taken, less than a
// block, move to the front.  The last byte is room for a row's newline.
static const std::size_t chunk = 1 << 20; // the most cells a write takes
// Where rows allow, cells stay this near the front: half a megabyte, which
// the second cache of most processors holds, and room for a row of
// 100,000 cells to move its last cells to the front only every few rows.
static const std::size_t nearby = 8 * blockwords;
static char rowcells[chunk + blockwords + 1];
static std::size_t made;  // the cells made into rowcells
static std::size_t taken; // of those, the cells the rows have taken

// Writes the size line and the grid, drawn with `maker`, each line as
// soon as it is complete; why a write failed, if one did.
static Why grid(const Maker &maker)
{
    char size[32];
    int len = std::snprintf(size, sizeof size, "%d %d\n", n, m);
    Why why = putall(size, static_cast<std::size_t>(len));
    if (failed(why))
        return why;
    std::uint32_t h = threshold(p);
    made = taken = 0;
    if (onlydigit(h) == 0 && n > 0 && m > 0) {
        std::uint32_t before[carried];
        seed(static_cast<std::uint32_t>(x), before);
        maker.first(before, h, rowcells);
        made = blockwords;
    }
    for (int i = 1; i <= n; i++) {
        Why wrote = row(maker, h);
        if (failed(wrote))
            return wrote;
    }
    return {};
}

// Draws the current row with `maker`, by the threshold h, and writes it;
// why a write failed, if one did.  Where h makes every cell the same
// digit, the row is that digit, and nothing is drawn.
static Why row(const Maker &maker, std::uint32_t h)
{
    const char digit = onlydigit(h);
    for (auto left = static_cast<std::size_t>(std::max(m, 0));;) { // cells still to write
        std::size_t c = std::min(left, chunk);
        char *t = rowcells;
        if (digit != 0)
            std::fill(t, t + c, digit);
        else
            t = makecells(maker, h, c);
        left -= c;
        if (left == 0)
            return putcells(t, c, true);
        Why why = putcells(t, c, false);
        if (failed(why))
            return why;
    }
}

// Makes blocks with `maker`, by the threshold h, until the rows' next len
// cells are made, and returns where they begin.
static char *makecells(const Maker &maker, std::uint32_t h, std::size_t len)
{
    if (taken + len + blockwords > std::max(nearby, len + blockwords)) {
        std::copy(rowcells + taken, rowcells + made, rowcells);
        made -= taken;
        taken = 0;
    }
    for (; made - taken < len; made += blockwords)
        maker.next(h, rowcells + made);
    char *t = rowcells + taken;
    taken += len;
    return t;
}

// Writes the len cells at t, and the newline that ends a row where `ends`,
// in one write: the newline stands for the write in the byte after the
// cells, which is put back after it.  Why the write failed, if it did.
static Why putcells(char *t, std::size_t len, bool ends)
{
    char after = t[len]; // within rowcells, which has room for a newline past every piece
    if (ends)
        t[len] = '\n';
    Why why = putall(t, len + ends);
    t[len] = after;
    return why;
}

// ---------------------------------------------------------------------------
// Drawing the cells.
//
// The generator: glibc's srand() and rand(), built in.  Every file is then
// what glibc's rand() gives, on any system, and it costs a fraction as
// much, as glibc's rand() takes a lock on every call.  srand(u) sets 31
// words from u by the Park-Miller recurrence and copies the first three
// after them; from then on each word is the sum, modulo 2^32, of the words
// 3 and 31 before it.  The first 310 sums are thrown away, and rand()
// gives each later one, shifted right by one bit.
//
// The words are made a block at a time, and the block's cells with them,
// by the block maker that the run takes, straight into the rows' place
// (see rowcells).

static const std::size_t discarded = 310; // the sums srand() throws away

// The cell test.  A cell is 1 when k = u % 100 + 1 is at most p, u being
// rand()'s value, the word v shifted right by one bit: that is, when
// u % 100 < p.  It takes no division:
//
//   2^17 ≡ 72 (mod 200), so l = (v mod 2^17) + 72 ⌊v / 2^17⌋ ≡ v (mod 200),
//   where v mod 200 = 2 (u % 100) + (v mod 2); and l < 2^17 + 72 · 2^15 < 2^22.
//   d = ⌈2^32 / 200⌉ makes 200 d = 2^32 + 104, so e = l d mod 2^32 is
//   (l mod 200) d + 104 ⌊l / 200⌋, from (l mod 200) d up to less than
//   (l mod 200) d + 2^22.
//   h(p) = ⌊2p d / 2^24⌋.  e ≥ 2p d when l mod 200 ≥ 2p, and its top byte
//   is then h(p) or more; e < (2p - 1) d + 2^22 ≤ 2p d - 2^24 < h(p) 2^24
//   when l mod 200 < 2p, as d ≥ 2^24 + 2^22, and its top byte is below h(p).
//
// So the top byte of e is below h(p) just when u % 100 < p; the tests check
// it for every word and every p from 1 to 99.  e is taken as v d +
// ⌊v / 2^17⌋ fold, fold being (72 - 2^17) d, which saves clearing the bits
// of v from 2^17 up (topbyte(), the plain loops' cell test).
static const std::uint32_t reciprocal = static_cast<std::uint32_t>(((1ULL << 32) + 199) / 200); // d
static const std::uint32_t fold = (72u - (1u << 17)) * reciprocal;

// h(percent), the threshold: a cell is 1 just when its top byte is below
// it.  A percentage of 0 or less gives 0, and one of 100 or more 256, the
// thresholds of a grid that is all 0, or all 1.
static std::uint32_t threshold(int percent)
{
    if (percent <= 0)
        return 0;
    if (percent >= 100)
        return 256;
    return 2 * static_cast<std::uint32_t>(percent) * reciprocal >> 24;
}

// The digit of every cell for the threshold h, where they are all the
// same and none need be drawn; 0 where they must be.
static char onlydigit(std::uint32_t h)
{
    return h == 0 ? '0' : h == 256 ? '1' : '\0';
}

// srand(u), into `before`.  The Park-Miller step is taken in Schrage's
// way, on the word as a signed value, as glibc does, so seeds of 2^31 and
// over give its words too.  The sums are taken up to the word before the
// one rand() gives first, and the last `carried` of them left in
// `before`, from where the first block is made.
static void seed(std::uint32_t u, std::uint32_t before[carried])
{
    std::uint32_t t[longlag + shortlag + discarded];
    static_assert(std::size(t) >= carried, "srand() makes the words the first block needs");
    auto a = static_cast<std::int32_t>(u != 0 ? u : 1);
    t[0] = static_cast<std::uint32_t>(a);
    for (std::size_t i = 1; i < longlag; i++) {
        std::int64_t v = 16807LL * (a % 127773) - 2836LL * (a / 127773);
        a = static_cast<std::int32_t>(v < 0 ? v + 2147483647 : v);
        t[i] = static_cast<std::uint32_t>(a);
    }
    std::copy(t, t + shortlag, t + longlag);
    for (std::size_t i = longlag + shortlag; i < std::size(t); i++)
        t[i] = t[i - shortlag] + t[i - longlag];
    std::copy(std::end(t) - carried, std::end(t), before);
}

// ---------------------------------------------------------------------------
// Finishing the test file.

// Closes fout, on the file `file` of the record whose name begins on line
// `line`.  A file that is cut off, as `why` says a write failed, or as it
// fails to close, is emptied at once, before anything that can fail or
// take memory: should the run then end for want of memory, no file holds
// part of a grid.  It is then reported, with a note on its record's line,
// and removed, and that reported too; all with the signals blocked, as
// the file protocol says.  Whether the file was written whole.
static bool finishfile(const std::string &file, int line, Why why)
{
    blockinterrupts();
    Why emptied = failed(why) ? emptyfile() : Why();
    Why closed = closefile();
    fout = -1;
    if (!failed(why) && failed(closed)) {
        why = closed;
        emptied = emptyfile();
    }
    if (!failed(why)) {
        markcutoff(false);
        unblockinterrupts();
        return true;
    }
    fail("cannot write " + shown(file), reason(why));
    noterecord(line, file, 0);
    if (failed(emptied))
        fail("cannot empty cut-off " + shown(file), reason(emptied));
    Why kept = removefile();
    markcutoff(false); // removed, or tried: the signal's handler would try no better
    if (failed(kept))
        fail("cannot remove cut-off " + shown(file), reason(kept));
    else
        say("removed cut-off " + shown(file));
    unblockinterrupts();
    return false;
}

// Marks whether the test file would be left cut off, were the run to end
// now (`incomplete`); with the signals blocked, as the file protocol says.
static void markcutoff(bool cutoff)
{
    incomplete = cutoff;
}

// Says the note on the record whose name begins on line `line`, after its
// test file `file` could not be created or written, as the system's error
// `error`, if any, says.  A name that begins with a separator is no
// absolute path, and its folder, "zel.", is not there: the note says
// how names make paths.  A FIFO that no program reads is said to be one.
// Where the system found no folder to create the file in, the note names
// the folder the file goes into and says to make it, and names a folder
// made under the name's own first part, without the "zel.".  A first part
// of "." or ".." is a folder's name once prefixed, and never leads out.
static void noterecord(int line, const std::string &file, int error)
{
    std::string folder = folderof(file);
    std::string said = "the record " + quoted(s);
    std::string top = parts(s).front();
    if (top.empty() && s.size() > 0 && !isfolder(folder)) {
        note(line, said + " writes " + shown(file) + ": a name is a path inside the current " +
                       "folder, which the zel. before it keeps it in, and no absolute path");
        return;
    }
    if (error == ENXIO && isfifo(file)) {
        note(line, said + " begins here, and " + shown(file) +
                       " is a FIFO that no program reads: the run does not wait for one");
        return;
    }
    if (error != ENOENT || isfolder(folder)) {
        note(line, said + " begins here");
        return;
    }
    said += " writes into the folder " + quoted(folder) + ", which does not exist";
    if (top == "." || top == "..") {
        said += ": the prefix makes " + quoted(top) + " the folder " + quoted("zel." + top) +
                ", inside the current folder, as no name leads out of it";
    } else {
        said += "; make it first";
        if (top.size() < s.size() && isfolder(top) && !isfolder("zel." + top))
            said += ", or rename the folder " + quoted(top) + " to " + quoted("zel." + top);
    }
    note(line, said);
}

// Ends a run that has found no memory: reports it, drops the file left
// cut off, if any, and exits with status 1.  operator new calls it rather
// than throw, as with no memory left the exception could not be made
// either; it takes none itself.
[[noreturn]] static void outofmemory()
{
    blockinterrupts();
    static const char said[] = "zel.generator: out of memory\n";
    rawerror(said, sizeof said - 1);
    dropcutoff();
    std::fflush(stdout);
    std::_Exit(1);
}

// ---------------------------------------------------------------------------
// Messages.

// The most columns of a text from the control file that a message shows;
// a longer one is cut there.
static const std::size_t showncolumns = 64;

static int status = 0; // the exit status: 1 once a failure is reported

// Reports the failure `why`, which names what failed, and where in the
// control file, if it is there, with its notes.
static void sayfault(const Why &why)
{
    std::string what = why.field != Field::none ? fieldname(why.field) : why.what;
    std::string said = reason(why);
    std::size_t end = said.find('\n');
    fail((why.line > 0 ? where(why.line) : "") + what, said.substr(0, end));
    while (end != std::string::npos) {
        std::size_t from = end + 1;
        end = said.find('\n', from);
        note(why.line, said.substr(from, end - from));
    }
}

// Warns of the record on line `at`: "zel.generator: zel.data.txt:AT:
// warning: T".  A warning does not change the exit status.
static void warn(int at, const std::string &t)
{
    say(where(at) + "warning: " + t);
}

// Reports a failure as "zel.generator: WHAT: WHY", which makes the exit
// status 1.
static void fail(const std::string &what, const std::string &why)
{
    say(what + ": " + why);
    status = 1;
}

// Says a note on line `at` of the control file, as a compiler gives one
// after a message: "zel.generator: zel.data.txt:AT: note: T"; where `at`
// is 0, "zel.generator: note: T".
static void note(int at, const std::string &t)
{
    say((at > 0 ? where(at) : "") + "note: " + t);
}

// Writes "zel.generator: T" on standard error.
static void say(const std::string &t)
{
    std::string u = "zel.generator: " + t + "\n";
    std::fwrite(u.data(), 1, u.size(), stderr);
    std::fflush(stderr); // where standard error is buffered, as on Windows
}

// "zel.data.txt:AT: ", where a message on line `at` of the control file
// begins.
static std::string where(int at)
{
    return std::string(datafile) + ":" + std::to_string(at) + ": ";
}

// The exit status so far: 0, or 1 once a failure was reported.
static int exitstatus()
{
    return status;
}

// The reason that `why` gives, as a message gives it: the system's words
// or the program's own, then its notes, a line each.
static std::string reason(const Why &why)
{
    return why.error != 0 ? std::strerror(why.error) + why.text : why.text;
}

// t, from the control file, shown between single quotes, cut past
// `showncolumns`.
static std::string quoted(const std::string &t)
{
    return shown(t, "'");
}

// The same, where t is the first bytes of a text of `size` bytes, shown
// cut if it is longer.
static std::string quoted(const std::string &t, std::size_t size)
{
    return escaped(t, "'", false, showncolumns, size);
}

// t, from the control file, as a message shows it, cut past
// `showncolumns`.
static std::string shown(const std::string &t, const char *quote, bool hex)
{
    return escaped(t, quote, hex, showncolumns, t.size());
}

// t, as a message shows it, between the quotes `quote`, but never cut:
// for a name on a terminal, or a folder's path.
static std::string whole(const std::string &t, const char *quote)
{
    return escaped(t, quote, false, SIZE_MAX, t.size());
}

// The text t, from the control file, as a message shows it, between the
// quotes `quote`: printable UTF-8 as it is, names in any script among
// them; a character that a terminal would show as something else, or not
// at all, as \uNNNN, or \UNNNNNNNN past U+FFFF, or \xNN below U+0080;
// and a byte that is not UTF-8 as \xNN.  With `hex`, every byte but printable ASCII is \xNN.  A
// text longer than `most` columns is cut there, with "…", and its length, `size` bytes, follows the
// quotes: a binary file as the control file then gives a few short lines.  Every message that holds
// text from the control file takes it from here, by shown(), quoted() or whole().
static std::string escaped(const std::string &t, const char *quote, bool hex, std::size_t most,
                           std::size_t size)
{
    std::string body;
    std::size_t i = 0;
    for (std::size_t columns = 0; i < t.size() && columns < most;) {
        const unsigned raw = static_cast<unsigned char>(t[i]);
        std::uint32_t c = raw;
        std::size_t len = hex ? 1 : utf8char(t, i, c);
        if (hex ? raw >= ' ' && raw <= '~' : len > 0 && looks(c) == Looks::itself) {
            body.append(t, i, len);
            columns++;
        } else {
            char e[12];
            std::snprintf(e, sizeof e,
                          len <= 1     ? "\\x%02X"
                          : c > 0xFFFF ? "\\U%08X"
                                       : "\\u%04X",
                          len > 1 ? c : raw);
            body += e;
            columns += std::strlen(e);
        }
        i += std::max<std::size_t>(len, 1);
    }
    bool cut = i < t.size() || size > t.size();
    std::string said = quote + body + (cut ? "…" : "") + quote;
    if (cut)
        said += " (" + std::to_string(size) + " bytes)";
    return said;
}

// The characters that a terminal shows as something else, or not at all,
// by Unicode's own properties, as Unicode 15.0.0 gives them: the controls
// (Cc), the format characters (Cf), the line and paragraph separators (Zl,
// Zp), every Default_Ignorable_Code_Point, every White_Space character but
// the space, and U+2800, the blank of braille.  Terminals act on the
// controls, and the marks that reorder the text around them move what
// follows; White_Space, the braille blank and the Hangul fillers look like
// a blank, and the rest like nothing at all.  The tests prove the table
// against Unicode's data, of the version it names, which only they read.
[[maybe_unused]] static const char unicodeversion[] = "15.0.0";
struct Invisible {
    std::uint32_t first, last;
    Looks look;
};
static constexpr Invisible invisibles[] = {
    {0x0000, 0x001F, Looks::actedon},   {0x007F, 0x009F, Looks::actedon},
    {0x00A0, 0x00A0, Looks::space},     {0x00AD, 0x00AD, Looks::nothing},
    {0x034F, 0x034F, Looks::nothing},   {0x0600, 0x0605, Looks::nothing},
    {0x061C, 0x061C, Looks::actedon},   {0x06DD, 0x06DD, Looks::nothing},
    {0x070F, 0x070F, Looks::nothing},   {0x0890, 0x0891, Looks::nothing},
    {0x08E2, 0x08E2, Looks::nothing},   {0x115F, 0x1160, Looks::space},
    {0x1680, 0x1680, Looks::space},     {0x17B4, 0x17B5, Looks::nothing},
    {0x180B, 0x180F, Looks::nothing},   {0x2000, 0x200A, Looks::space},
    {0x200B, 0x200D, Looks::nothing},   {0x200E, 0x200F, Looks::actedon},
    {0x2028, 0x2029, Looks::linebreak}, {0x202A, 0x202E, Looks::actedon},
    {0x202F, 0x202F, Looks::space},     {0x205F, 0x205F, Looks::space},
    {0x2060, 0x2065, Looks::nothing},   {0x2066, 0x2069, Looks::actedon},
    {0x206A, 0x206F, Looks::nothing},   {0x2800, 0x2800, Looks::space},
    {0x3000, 0x3000, Looks::space},     {0x3164, 0x3164, Looks::space},
    {0xFE00, 0xFE0F, Looks::nothing},   {0xFEFF, 0xFEFF, Looks::nothing},
    {0xFFA0, 0xFFA0, Looks::space},     {0xFFF0, 0xFFFB, Looks::nothing},
    {0x110BD, 0x110BD, Looks::nothing}, {0x110CD, 0x110CD, Looks::nothing},
    {0x13430, 0x1343F, Looks::nothing}, {0x1BCA0, 0x1BCA3, Looks::nothing},
    {0x1D173, 0x1D17A, Looks::nothing}, {0xE0000, 0xE0FFF, Looks::nothing},
};

// How the character c looks on a terminal.
static Looks looks(std::uint32_t c)
{
    const Invisible *after =
        std::upper_bound(std::begin(invisibles), std::end(invisibles), c,
                         [](std::uint32_t u, const Invisible &each) { return u < each.first; });
    if (after == std::begin(invisibles))
        return Looks::itself;
    const Invisible &range = after[-1]; // the last that begins at c or before
    return c <= range.last ? range.look : Looks::itself;
}

// The length of the UTF-8 character at t[i], with its code point in c; 0
// where the bytes there are not UTF-8: a stray or missing continuation, an
// overlong form, a surrogate, or past U+10FFFF.
static std::size_t utf8char(const std::string &t, std::size_t i, std::uint32_t &c)
{
    auto at = [&](std::size_t j) {
        return i + j < t.size() ? static_cast<unsigned char>(t[i + j]) : 0u;
    };
    const unsigned lead = at(0);
    std::size_t len = lead < 0x80                    ? 1
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                     : 0;
    if (len == 0)
        return 0;
    c = len == 1 ? lead : lead & (0x7Fu >> len);
    for (std::size_t j = 1; j < len; j++) {
        if ((at(j) & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (at(j) & 0x3F);
    }
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000}; // the least of each length
    if (c < least[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return len;
}

// The bytes t in hex, as "3D D8 00 20".
static std::string hexbytes(const std::string &t)
{
    std::string said;
    for (char c : t) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", c & 0xFF);
        said += (said.empty() ? "" : " ") + std::string(b);
    }
    return said;
}

// ===========================================================================
// What differs by processor: the block makers, whose contract stands at
// the top (at Maker).  First the one table of the makers that this build
// has, and the choice among them; then the plain loops, which every
// processor runs; then the design that the vector makers share; then each
// kind of vector unit's kernels, side by side; then the steps that every
// vector unit takes alike, written once.  Each maker's cell test is a step
// of its own, that the tests drive for every word: testcells() for the
// plain loops, XXXcells() for the others, which their half() calls.
// Every maker makes the same words and cells: the tests prove each on the
// processors that support it, and the suites under qemu, and with each
// build's cap (ZEL_VECTOR), show the files are the same.

// The processors with a vector maker, and whether the lanes' design
// below, which every vector maker works in, is built.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ZEL_X86 1 // AVX-512, AVX2 and SSE2, each where the processor has it
#include <cpuid.h>
// GCC 12's header leaves the register that a masked instruction would
// keep undefined where no mask is given, as it may, and then warns of it,
// wherever its AVX-512 intrinsics are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
#define ZEL_X86 0
#endif
#if defined(__aarch64__) && defined(__GNUC__)
#define ZEL_NEON 1 // NEON, which every aarch64 processor has
#include <arm_neon.h>
#else
#define ZEL_NEON 0
#endif
#define ZEL_LANES (ZEL_X86 || ZEL_NEON)

static bool everywhere();
static void plainfirst(const std::uint32_t *before, std::uint32_t h, char *out);
static void plainblock(std::uint32_t h, char *out);
static void testcells(char *o, const std::uint32_t *v, std::size_t c, std::uint32_t h);
static std::uint32_t topbyte(std::uint32_t v);

#if ZEL_LANES
template <std::size_t lanes> struct Jump;
template <std::size_t lanes, void (*jump)(const Jump<lanes> &),
          void (*half)(std::size_t, std::uint32_t, char *)>
static void lanefirst(const std::uint32_t *before, std::uint32_t h, char *out);
template <std::size_t lanes, void (*jump)(const Jump<lanes> &),
          void (*half)(std::size_t, std::uint32_t, char *)>
static void lanenext(std::uint32_t h, char *out);
template <std::size_t lanes, void (*half)(std::size_t, std::uint32_t, char *)>
static void laneruns(std::uint32_t h, char *out);
template <std::size_t lanes> static std::uint32_t *slice(std::size_t t);
#endif

#if ZEL_X86
static bool avx512supported();
static bool avx2supported();
static bool sse2supported();
__attribute__((target("avx512f,avx512bw"))) static void avx512jump(const Jump<16> &j);
__attribute__((target("avx512f,avx512bw"))) static void avx512half(std::size_t i, std::uint32_t h,
                                                                   char *out);
__attribute__((target("avx512f,avx512bw"), always_inline)) inline static __m512i
avx512bound(std::uint32_t h);
__attribute__((target("avx512f,avx512bw"), always_inline)) inline static __m512i
avx512cells(const __m512i r[4], __m512i bound);
__attribute__((target("avx512f,avx512bw"))) static __m512i avx512product(__m512i v);
__attribute__((target("avx512f,avx512bw"))) static __m512i avx512load(const std::uint32_t *t);
__attribute__((target("avx512f,avx512bw"))) static void avx512store(std::uint32_t *t, __m512i v);
__attribute__((target("avx512f,avx512bw"))) static __m512i avx512add(__m512i a, __m512i b);
__attribute__((target("avx512f,avx512bw"))) static __m512i avx512mul(__m512i a, __m512i b);
__attribute__((target("avx2"))) static __m256i avx2load(const std::uint32_t *t);
__attribute__((target("avx2"))) static void avx2store(std::uint32_t *t, __m256i v);
__attribute__((target("avx2"))) static __m256i avx2add(__m256i a, __m256i b);
__attribute__((target("avx2"))) static __m256i avx2mul(__m256i a, __m256i b);
__attribute__((target("avx2"))) static void avx2jump(const Jump<8> &j);
__attribute__((target("avx2"))) static void avx2half(std::size_t i, std::uint32_t h, char *out);
__attribute__((target("avx2"), always_inline)) inline static __m256i avx2bound(std::uint32_t h);
__attribute__((target("avx2"), always_inline)) inline static __m256i avx2cells(const __m256i r[4],
                                                                               __m256i bound);
__attribute__((target("avx2"))) static __m256i avx2product(__m256i v);
__attribute__((target("sse2"))) static __m128i sse2load(const std::uint32_t *t);
__attribute__((target("sse2"))) static void sse2store(std::uint32_t *t, __m128i v);
__attribute__((target("sse2"))) static __m128i sse2add(__m128i a, __m128i b);
__attribute__((target("sse2"))) static void sse2jump(const Jump<4> &j);
__attribute__((target("sse2"))) static __m128i sse2lows(__m128i even, __m128i odd);
__attribute__((target("sse2"))) static __m128i sse2unturn(__m128i v);
__attribute__((target("sse2"))) static void sse2half(std::size_t i, std::uint32_t h, char *out);
__attribute__((target("sse2"), always_inline)) inline static __m128i sse2bound(std::uint32_t h);
__attribute__((target("sse2"), always_inline)) inline static __m128i sse2cells(const __m128i r[4],
                                                                               __m128i bound);
__attribute__((target("sse2"))) static __m128i sse2rise(__m128i v);
#endif

#if ZEL_NEON
static uint32x4_t neonload(const std::uint32_t *t);
static void neonstore(std::uint32_t *t, uint32x4_t v);
static uint32x4_t neonadd(uint32x4_t a, uint32x4_t b);
static uint32x4_t neonmul(uint32x4_t a, uint32x4_t b);
static void neonjump(const Jump<4> &j);
static void neonhalf(std::size_t i, std::uint32_t h, char *out);
static uint8x16_t neonbound(std::uint32_t h);
static uint8x16_t neoncells(const uint32x4_t r[4], uint8x16_t bound);
static uint32x4_t neontop(uint32x4_t v);
#endif

// The steps that every vector unit takes alike, written once over the
// unit's register V of `lanes` lanes and its own load, store, add and
// multiply: each maker's kernels take them with those, and inline them,
// so that they become the unit's instructions there.  GCC warns that a
// function without the unit's instructions cannot pass V in its
// registers; these are never called as functions, only inlined into the
// unit's kernels.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#if ZEL_LANES
template <class V, std::size_t lanes, std::size_t group, V (*load)(const std::uint32_t *),
          void (*store)(std::uint32_t *, V), V (*add)(V, V), V (*mul)(V, V)>
__attribute__((always_inline)) inline static void lanejump(const Jump<lanes> &j);
template <class V, std::size_t lanes, V (*load)(const std::uint32_t *),
          void (*store)(std::uint32_t *, V), V (*add)(V, V)>
__attribute__((always_inline)) inline static void fillhalf(std::size_t i);
template <class V, std::size_t lanes, V (*load)(const std::uint32_t *),
          void (*store)(std::uint32_t *, V), V (*add)(V, V)>
__attribute__((always_inline)) inline static void
makefour(std::uint32_t *slices, const std::uint32_t *past, std::size_t j, V back[3], V r[4]);
template <class V, std::size_t lanes, V (*load)(const std::uint32_t *)>
__attribute__((always_inline)) inline static void lastthree(const std::uint32_t *past, V back[3]);
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The makers this build has, widest first; the plain loops come last, and
// every processor runs them.
static constexpr Maker makers[] = {
#if ZEL_X86
    {"avx512", avx512supported, lanefirst<16, avx512jump, avx512half>,
     lanenext<16, avx512jump, avx512half>},
    {"avx2", avx2supported, lanefirst<8, avx2jump, avx2half>, lanenext<8, avx2jump, avx2half>},
    {"sse2", sse2supported, lanefirst<4, sse2jump, sse2half>, lanenext<4, sse2jump, sse2half>},
#endif
#if ZEL_NEON
    {"neon", everywhere, lanefirst<4, neonjump, neonhalf>, lanenext<4, neonjump, neonhalf>},
#endif
    {"plain", everywhere, plainfirst, plainblock},
};
static_assert(makers[std::size(makers) - 1].supported == everywhere,
              "the table ends with a maker that every processor runs");

static constexpr bool samename(const char *a, const char *b)
{
    for (; *a != '\0' && *a == *b; a++, b++)
        ;
    return *a == *b;
}

// Where the makers that the cap allows begin in `makers`: at the maker it
// names, or at the first for "auto"; past the end for a name of none.
static constexpr std::size_t capped(const char *cap)
{
    if (samename(cap, "auto"))
        return 0;
    std::size_t i = 0;
    while (i < std::size(makers) && !samename(makers[i].name, cap))
        i++;
    return i;
}
static_assert(capped(ZEL_VECTOR) < std::size(makers),
              "ZEL_VECTOR names no block maker of this build: zel.generator --version lists "
              "those it has, and auto takes the widest the processor runs");

// The cap a build has is one of its makers' names, or auto (as asserted
// above), and the last maker runs everywhere: a maker is always found.
static const Maker &choose(const char *cap)
{
    std::size_t i = capped(cap);
    while (!makers[i].supported())
        i++;
    return makers[i];
}

static std::string makernames(bool (*keep)(const Maker &))
{
    std::string t;
    for (const Maker &each : makers)
        if (keep(each))
            t += (t.empty() ? "" : ", ") + std::string(each.name);
    return t;
}

// The check of a maker that every processor this build is for supports.
static bool everywhere()
{
    return true;
}

#if ZEL_X86
// AVX-512F and BW, where the system has enabled the 512-bit registers:
// the processor's flags alone do not tell, as a system that does not save
// the registers when it switches threads leaves them off in XCR0.
static bool avx512supported()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw"))
        return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0)
        return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // The state the system saves: SSE, AVX, the mask registers, the upper
    // halves of ZMM0 to ZMM15, and ZMM16 to ZMM31.
    return (low & 0xE6) == 0xE6;
}

static bool avx2supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

static bool sse2supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}
#endif

// ---------------------------------------------------------------------------
// The plain loops.

// The plain loops' words: the `carried` words before the block, then the
// block's.
alignas(32) static std::uint32_t words[carried + blockwords];

// The first block after seed(), from the words it left in `before`.
static void plainfirst(const std::uint32_t *before, std::uint32_t h, char *out)
{
    std::copy(before, before + carried, std::end(words) - carried);
    plainblock(h, out);
}

// Makes the next block, words and cells, from the `carried` words at the
// end of `words`, by the plain loops, the cells into out.  The rule takes
// each word from the words 3 and 31 before it, so that a vector of eight
// words would wait on its own lanes.  Taken over and over, the rule gives
// each word from words a multiple of eight before it alone:
//
//   word i = word i-24 + word i-248 + 8 (word i-40 + word i-96)
//            - 4 (word i-80 + word i-192) + 6 word i-136
//
// as 1 - x^3 - x^31 divides the product of 1 - (ωx)^3 - (ωx)^31 over the
// eighth roots of unity ω, which is 1 - x^24 - 8x^40 + 4x^80 - 8x^96
// - 6x^136 + 4x^192 - x^248; the tests check this loop against the rule.
// The compiler makes it a vector loop, whose loads never wait on a store.
static void plainblock(std::uint32_t h, char *out)
{
    std::copy(std::end(words) - carried, std::end(words), words);
    for (std::size_t i = carried; i < std::size(words); i++) {
        // 6a as 4a + 2a, in shifts: not every vector unit multiplies.
        std::uint32_t a = words[i - 136];
        words[i] = words[i - 24] + words[i - carried] + ((words[i - 40] + words[i - 96]) << 3) +
                   ((a - words[i - 80] - words[i - 192]) << 2) + (a << 1);
    }
    testcells(out, words + carried, blockwords, h);
}

// Draws the cells of the c words v into o, for the threshold h.  A plain
// loop without a branch or a division: the compiler makes it a vector
// loop.
static void testcells(char *o, const std::uint32_t *v, std::size_t c, std::uint32_t h)
{
    for (std::size_t i = 0; i < c; i++)
        // The top byte less h has its sign bit set just when it is below
        // h.  Where no vector unit takes the loop, a comparison may be
        // made a branch, which random cells mispredict half the time.
        o[i] = static_cast<char>('0' + ((topbyte(v[i]) - h) >> 31));
}

// The top byte of e for the word v, as the cell test takes it.
static std::uint32_t topbyte(std::uint32_t v)
{
    return (v * reciprocal + (v >> 17) * fold) >> 24;
}

#if ZEL_LANES

// ---------------------------------------------------------------------------
// The design that the vector makers share.
//
// A block is as many segments of words as the maker has 32-bit lanes in
// a register, sixteen, eight or four: a segment of L words in each lane, so that
// each register holds a slice of the block, one word of each segment, and
// each slice is the sum of the slices 3 and 31 before it: one addition a
// slice, where plainblock() takes seven terms a word.
//
// A segment begins from the 31 words before it, found by jumping ahead:
// as a word is the sum of the words 3 and 31 before it, that is, as x^31 =
// x^28 + 1, the word j on from 31 given words is their sum with the
// coefficients of x^j mod x^31 - x^28 - 1.  From the 31 words before the
// block, segment s begins s L on; each later segment in a lane begins
// (lanes - 1) L on from where the lane's segment ended, as the other
// lanes' segments lie between.  A jump costs the same for a long segment
// as for a short one, so the fewer the lanes, the less it costs a word.
static const std::size_t widest = 16; // the most lanes a maker has
static_assert(blockwords % (4 * widest) == 0 && blockwords / widest % 64 == 0,
              "a segment is whole halves of the ring of slices, for 4, 8 or 16 lanes");

// L for a maker of `lanes` lanes.  A power of two would put the cells of
// every segment, L apart, on the same sets of the first cache, more of
// them than it holds at once with sixteen segments, and have each half of
// a ring miss it for each segment; so L is one a cache line past it, for
// the widest maker, and two or four for the others.
template <std::size_t lanes> constexpr std::size_t segmentwords = blockwords / lanes;

// The slices, `lanes` words each; lane s of each holds a word of segment s:
//
//   slices 0 to 30             the 31 words before the segment
//   slices 31 to L + 30        the segment: slice 31 + t holds its word t,
//                              which is word s L + t of the block
//   slices L + 31 to L + 61    the 31 words after the segment, from which,
//                              with the segment's last 31, the jump takes
//                              the next
//
// Only the last 64 slices are kept, in a ring: a slice is made from the
// slices 3 and 31 before it, and drawn as soon as it is made, 32 slices at
// a time, so that the words stay in the first cache however long the
// segment.  Slice t is place t + 1 of the ring, modulo 64: the slices 32
// at a time that are made and drawn together, 31 + 32k to 62 + 32k, are
// then a half of the ring, and the 62 slices that the jump takes, L to L +
// 61, places 1 to 62, as L is a multiple of 64.
static const std::size_t ringslices = 64;
alignas(64) static std::uint32_t ring[ringslices * widest];

// Polynomials modulo x^31 - x^28 - 1, by their coefficients.  A struct, as
// a constexpr function can return an array only inside one; so is Jump.
struct Poly {
    std::uint32_t c[longlag];
};

static constexpr Poly polytimes(const Poly &u, const Poly &v)
{
    std::uint32_t t[2 * longlag - 1] = {};
    for (std::size_t i = 0; i < longlag; i++)
        for (std::size_t j = 0; j < longlag; j++)
            t[i + j] += u.c[i] * v.c[j];
    for (std::size_t i = 2 * longlag - 2; i >= longlag; i--) { // x^i as x^(i-3) + x^(i-31)
        t[i - shortlag] += t[i];
        t[i - longlag] += t[i];
    }
    Poly product{};
    for (std::size_t i = 0; i < longlag; i++)
        product.c[i] = t[i];
    return product;
}

// A jump's coefficients: c[i][s], the coefficient of word i of the
// 31 that lane s jumps from.
template <std::size_t lanes> struct Jump {
    alignas(64) std::uint32_t c[longlag][lanes];
};

// The jump for each lane: s L for lane s when first, (lanes - 1) L for
// every lane when not.
template <std::size_t lanes> static constexpr Jump<lanes> jumptable(bool first)
{
    Poly step{}, square{}, power{}; // x^L, x to the powers of 2 in turn, and x^(s L) for lane s
    step.c[0] = 1;
    square.c[1] = 1;
    for (std::size_t bits = segmentwords<lanes>; bits > 0;
         bits >>= 1) { // x^L, a bit of L at a time
        if (bits & 1)
            step = polytimes(step, square);
        square = polytimes(square, square);
    }
    power.c[0] = 1;
    Jump<lanes> j{};
    for (std::size_t lane = 0; lane < lanes; lane++, power = polytimes(power, step))
        for (std::size_t i = 0; i < longlag; i++)
            j.c[i][lane] = power.c[i];
    for (std::size_t lane = 0; !first && lane < lanes - 1; lane++)
        for (std::size_t i = 0; i < longlag; i++)
            j.c[i][lane] = j.c[i][lanes - 1];
    return j;
}

// The jumps, worked out by the compiler.
template <std::size_t lanes> constexpr Jump<lanes> firstjump = jumptable<lanes>(true);
template <std::size_t lanes> constexpr Jump<lanes> laterjump = jumptable<lanes>(false);

// A maker on the slices, from its kernels:
//
//   jump(j)     sets slices 0 to 30 from the 31 from L on, each lane
//               jumping as j says, after making slices L + 31 on
//   half(i, h, out)
//               makes slices 31 + i to 62 + i, a half of the ring, and
//               draws their cells by the threshold h while they are at
//               hand, 32 cells of each segment, to their place in the
//               block's cells at out: out + s L + i on for segment s
//
// Each makes its slices four at a time: slice t is slice t - 3 plus slice
// t - 31, and the last three slices made stay in registers, as a slice read
// back just after it was stored would wait for the store.  In a half from
// slice i on, slice i + j - 31 is in the other half of the ring, at its own
// place less one, for j up to 30, and is slice i for j = 31.  The loops
// over a half are unrolled, so that every slice's place is fixed when
// compiled and the cells of the half stay in registers until they are
// stored.

// The first block after seed(): every lane jumps from the 31 words before
// the block, the last of those it left in `before`.
template <std::size_t lanes, void (*jump)(const Jump<lanes> &),
          void (*half)(std::size_t, std::uint32_t, char *)>
static void lanefirst(const std::uint32_t *before, std::uint32_t h, char *out)
{
    const std::uint32_t *last = before + carried - longlag;
    for (std::size_t i = 0; i < longlag; i++)
        std::fill(slice<lanes>(segmentwords<lanes> + i), slice<lanes>(segmentwords<lanes> + i + 1),
                  last[i]);
    jump(firstjump<lanes>);
    laneruns<lanes, half>(h, out);
}

template <std::size_t lanes, void (*jump)(const Jump<lanes> &),
          void (*half)(std::size_t, std::uint32_t, char *)>
static void lanenext(std::uint32_t h, char *out)
{
    jump(laterjump<lanes>);
    laneruns<lanes, half>(h, out);
}

// Makes and draws the block's segments, half a ring at a time.
template <std::size_t lanes, void (*half)(std::size_t, std::uint32_t, char *)>
static void laneruns(std::uint32_t h, char *out)
{
    for (std::size_t i = 0; i < segmentwords<lanes>; i += 32)
        half(i, h, out);
}

#endif

#if ZEL_X86

// ---------------------------------------------------------------------------
// AVX-512 (F and BW): sixteen lanes, a slice in one register.  Its cell
// test is AVX2's, on twice the lanes, but for the masks of bytes that
// take the places of AVX2's blends and comparison.

// The fold taken a half at a time, for AVX-512 and AVX2, which take the
// product from a 32-bit multiply and a 16-bit one.  As fold is 2^32 -
// 68120, e is v d - 68120 ⌊v / 2^17⌋ modulo 2^32, and with v = a 2^16 + b,
// 68120 ⌊v / 2^17⌋ is 34060 a, less 34060 where a is odd.  The high halves
// of the 16-bit products of a and b by 34060, the one in the high half of
// the word and the other in the low, make 34060 a, less up to 2^16, plus
// up to 2^16: e less that is off e by under 2^17 either way, and its top
// byte decides every cell as topbyte()'s, which the tests prove for every
// word and every percentage (with 34000 to 34070 in its place it would
// too).
static const std::uint32_t halffold = (0u - fold) / 2;

#define ZEL_AVX512_STEPS __m512i, 16, avx512load, avx512store, avx512add

// Eight slices at a time.
__attribute__((target("avx512f,avx512bw"))) static void avx512jump(const Jump<16> &j)
{
    lanejump<__m512i, 16, 8, avx512load, avx512store, avx512add, avx512mul>(j);
}

// The cells come out of the registers as slices across the segments, and
// go to out as segments, as AVX2's do: "slice r" is slice 31 + i + r and
// "segment s" its lane s, and T(r, s) the top byte for that word, or its
// cell.
__attribute__((target("avx512f,avx512bw"))) static void avx512half(std::size_t i, std::uint32_t h,
                                                                   char *out)
{
    std::uint32_t *slices = slice<16>(longlag + i);
    const std::uint32_t *past = slice<16>(i); // slices i to i + 30
    __m512i back[3];
    lastthree<__m512i, 16, avx512load>(past, back);
    const __m512i bound = avx512bound(h);
    __m512i cells4[8]; // cells4[t], lane s (32 bits): T(4t .. 4t+3, s), four cells of segment s
#pragma GCC unroll 8
    for (std::size_t t = 0; t < 8; t++) {
        __m512i r[4];
        makefour<ZEL_AVX512_STEPS>(slices, past, 4 * t, back, r);
        cells4[t] = avx512cells(r, bound);
    }
    // A transpose of the 32-bit lanes, four cells each, within each
    // 128-bit quarter, then of the quarters.
    __m512i cells8[8]; // eight cells of a segment, from two cells4 next to each other
    for (std::size_t t = 0; t < 8; t += 2) {
        cells8[t] = _mm512_unpacklo_epi32(cells4[t], cells4[t + 1]);
        cells8[t + 1] = _mm512_unpackhi_epi32(cells4[t], cells4[t + 1]);
        // cells8[t], 64 bits each:      segments 0, 1 | 4, 5 | 8, 9 | 12, 13, slices 4t .. 4t+7
        // cells8[t + 1], 64 bits each:  segments 2, 3 | 6, 7 | 10, 11 | 14, 15
    }
    __m512i cells16[8]; // sixteen cells of a segment, from cells8 of the same segments
    for (std::size_t t = 0; t < 8; t += 4)
        for (std::size_t l = 0; l < 2; l++) {
            cells16[t + 2 * l] = _mm512_unpacklo_epi64(cells8[t + l], cells8[t + l + 2]);
            cells16[t + 2 * l + 1] = _mm512_unpackhi_epi64(cells8[t + l], cells8[t + l + 2]);
        }
    // cells16[t + q], 128 bits each:  segment q | q + 4 | q + 8 | q + 12,
    // slices 4t .. 4t+15, for t = 0, 4 and q < 4
    const __m512i firsttwo = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i lasttwo = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    for (std::size_t q = 0; q < 4; q++) {
        __m512i lo = _mm512_permutex2var_epi64(cells16[q], firsttwo, cells16[q + 4]);
        __m512i hi = _mm512_permutex2var_epi64(cells16[q], lasttwo, cells16[q + 4]);
        // lo, 256 bits each:  segment q | q + 4, slices 0 .. 31;  hi:  q + 8 | q + 12
        char *to = out + q * segmentwords<16> + i;
        const std::size_t four = 4 * segmentwords<16>; // from segment q to q + 4
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), _mm512_castsi512_si256(lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + four),
                            _mm512_extracti64x4_epi64(lo, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 2 * four), _mm512_castsi512_si256(hi));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 3 * four),
                            _mm512_extracti64x4_epi64(hi, 1));
    }
}

// What the cell test compares with, for the threshold h: h in every byte.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline static __m512i
avx512bound(std::uint32_t h)
{
    return _mm512_set1_epi8(static_cast<char>(h));
}

// The cells of the four slices r, as avx2cells() makes them: "slice l" is
// r[l] and "segment s" its lane s, and T(l, s) the top byte for that word,
// or its cell.  Each slice's top bytes are shifted to byte l of their
// lanes and taken in by a mask of those bytes.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline static __m512i
avx512cells(const __m512i r[4], __m512i bound)
{
    const __m512i zero = _mm512_set1_epi8('0'), one = _mm512_set1_epi8('1');
    __m512i v = avx512product(r[3]);
    // v, bytes of each 32-bit lane s, low to high, x for any:  x x x T(3, s)
    v = _mm512_mask_blend_epi8(0x4444444444444444, v, _mm512_srli_epi32(avx512product(r[2]), 8));
    // x x T(2, s) T(3, s)
    v = _mm512_mask_blend_epi8(0x2222222222222222, v, _mm512_srli_epi32(avx512product(r[1]), 16));
    // x T(1, s) T(2, s) T(3, s)
    v = _mm512_mask_blend_epi8(0x1111111111111111, v, _mm512_srli_epi32(avx512product(r[0]), 24));
    // T(0, s) T(1, s) T(2, s) T(3, s)
    return _mm512_mask_blend_epi8(_mm512_cmplt_epu8_mask(v, bound), zero, one);
    // bytes: the cells of v; lane s holds four cells of segment s
}

// As avx2product(), on sixteen words.
__attribute__((target("avx512f,avx512bw"))) static __m512i avx512product(__m512i v)
{
    const __m512i d = _mm512_set1_epi32(static_cast<int>(reciprocal));
    const __m512i half = _mm512_set1_epi16(static_cast<short>(halffold));
    return _mm512_sub_epi32(_mm512_mullo_epi32(v, d), _mm512_mulhi_epu16(v, half));
}

// AVX-512's own load, store, add and multiply, which the steps that every
// vector unit takes alike take.
__attribute__((target("avx512f,avx512bw"))) static __m512i avx512load(const std::uint32_t *t)
{
    return _mm512_load_si512(t);
}

__attribute__((target("avx512f,avx512bw"))) static void avx512store(std::uint32_t *t, __m512i v)
{
    _mm512_store_si512(t, v);
}

__attribute__((target("avx512f,avx512bw"))) static __m512i avx512add(__m512i a, __m512i b)
{
    return _mm512_add_epi32(a, b);
}

__attribute__((target("avx512f,avx512bw"))) static __m512i avx512mul(__m512i a, __m512i b)
{
    return _mm512_mullo_epi32(a, b);
}

// ---------------------------------------------------------------------------
// AVX2: eight lanes, a slice in one register.

// The steps that every vector unit takes alike (lanejump(), fillhalf(),
// makefour()).
#define ZEL_AVX2_STEPS __m256i, 8, avx2load, avx2store, avx2add

// Eight slices at a time.
__attribute__((target("avx2"))) static void avx2jump(const Jump<8> &j)
{
    lanejump<__m256i, 8, 8, avx2load, avx2store, avx2add, avx2mul>(j);
}

// The cells come out of the registers as slices across the segments, and
// go to out as segments; below, "slice r" is slice 31 + i + r and
// "segment s" its lane s, and T(r, s) the top byte for that word, or its
// cell.
__attribute__((target("avx2"))) static void avx2half(std::size_t i, std::uint32_t h, char *out)
{
    std::uint32_t *slices = slice<8>(longlag + i);
    const std::uint32_t *past = slice<8>(i); // slices i to i + 30
    __m256i back[3];
    lastthree<__m256i, 8, avx2load>(past, back);
    const __m256i bound = avx2bound(h);
    __m256i cells4[8]; // cells4[t], lane s (32 bits): T(4t .. 4t+3, s), four cells of segment s
#pragma GCC unroll 8
    for (std::size_t t = 0; t < 8; t++) {
        __m256i r[4];
        makefour<ZEL_AVX2_STEPS>(slices, past, 4 * t, back, r);
        cells4[t] = avx2cells(r, bound);
    }
    // An 8-by-8 transpose of the 32-bit lanes, that is, of four cells each.
    __m256i cells8[8]; // eight cells of a segment, from two cells4 next to each other
    for (std::size_t t = 0; t < 8; t += 2) {
        cells8[t] = _mm256_unpacklo_epi32(cells4[t], cells4[t + 1]);
        cells8[t + 1] = _mm256_unpackhi_epi32(cells4[t], cells4[t + 1]);
        // cells8[t], 64 bits each:      segments 0, 1 | 4, 5, slices 4t .. 4t+7
        // cells8[t + 1], 64 bits each:  segments 2, 3 | 6, 7, slices 4t .. 4t+7
    }
    __m256i cells16[8]; // sixteen cells of a segment, from cells8 of the same segments
    for (std::size_t t = 0; t < 8; t += 4)
        for (std::size_t l = 0; l < 2; l++) {
            cells16[t + 2 * l] = _mm256_unpacklo_epi64(cells8[t + l], cells8[t + l + 2]);
            cells16[t + 2 * l + 1] = _mm256_unpackhi_epi64(cells8[t + l], cells8[t + l + 2]);
        }
    // cells16[t + s], 128 bits each:  segment s | segment s + 4, slices 4t .. 4t+15, for t =
    // 0, 4 and s < 4
    for (std::size_t seg = 0; seg < 4; seg++) {
        __m256i lo = _mm256_permute2x128_si256(cells16[seg], cells16[seg + 4], 0x20);
        __m256i hi = _mm256_permute2x128_si256(cells16[seg], cells16[seg + 4], 0x31);
        // lo: segment s, slices 0 .. 31;  hi: segment s + 4, slices 0 .. 31, for s = seg
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + seg * segmentwords<8> + i), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + (seg + 4) * segmentwords<8> + i), hi);
    }
}

// What the cell test compares with, for the threshold h: h in every byte.
__attribute__((target("avx2"), always_inline)) inline static __m256i avx2bound(std::uint32_t h)
{
    return _mm256_set1_epi8(static_cast<char>(h));
}

// The cells of the four slices r: "slice l" is r[l] and "segment s" its
// lane s, and T(l, s) the top byte for that word, or its cell.  Each
// slice's top bytes are shifted to byte l of their lanes and blended in.
__attribute__((target("avx2"), always_inline)) inline static __m256i avx2cells(const __m256i r[4],
                                                                               __m256i bound)
{
    const __m256i one = _mm256_set1_epi8('1');
    const __m256i byte1 = _mm256_set1_epi32(0xFF00), byte3 = _mm256_set1_epi32(~0xFFFFFF);
    __m256i t0 = _mm256_srli_epi32(avx2product(r[0]), 24),
            t1 = _mm256_srli_epi32(avx2product(r[1]), 16),
            t2 = _mm256_srli_epi32(avx2product(r[2]), 8), t3 = avx2product(r[3]);
    // t0, t1, t2, t3, bytes of each 32-bit lane s, low to high, x for any:
    //   T(0, s) 0 0 0  |  x T(1, s) 0 0  |  x x T(2, s) 0  |  x x x T(3, s)
    __m256i low = _mm256_blendv_epi8(t0, t1, byte1), high = _mm256_blendv_epi8(t2, t3, byte3);
    // low:  T(0, s) T(1, s) 0 0;  high:  x x T(2, s) T(3, s)
    __m256i v = _mm256_blend_epi16(low, high, 0xAA);
    // v, bytes 0-15:   T(0..3, 0)   T(0..3, 1)   T(0..3, 2)   T(0..3, 3)
    //    bytes 16-31:  the same for segments 4..7
    // A top byte of h or more, max(v, hv) == v, gives -1, which makes '1' a '0'.
    return _mm256_add_epi8(one, _mm256_cmpeq_epi8(_mm256_max_epu8(v, bound), v));
    // bytes: the cells of v; lane s holds four cells of segment s
}

// e for each word of v, but for less than 2^17, whose top byte is the
// cell test's: v d less the high halves of the products of v's two 16-bit
// halves by halffold, in two multiplies (see halffold).
__attribute__((target("avx2"))) static __m256i avx2product(__m256i v)
{
    const __m256i d = _mm256_set1_epi32(static_cast<int>(reciprocal));
    const __m256i half = _mm256_set1_epi16(static_cast<short>(halffold));
    return _mm256_sub_epi32(_mm256_mullo_epi32(v, d), _mm256_mulhi_epu16(v, half));
}

// AVX2's own load, store, add and multiply, which the steps that every vector unit takes
// alike take.
__attribute__((target("avx2"))) static __m256i avx2load(const std::uint32_t *t)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(t));
}

__attribute__((target("avx2"))) static void avx2store(std::uint32_t *t, __m256i v)
{
    _mm256_store_si256(reinterpret_cast<__m256i *>(t), v);
}

__attribute__((target("avx2"))) static __m256i avx2add(__m256i a, __m256i b)
{
    return _mm256_add_epi32(a, b);
}

__attribute__((target("avx2"))) static __m256i avx2mul(__m256i a, __m256i b)
{
    return _mm256_mullo_epi32(a, b);
}

// ---------------------------------------------------------------------------
// SSE2, which every x86-64 processor has: four lanes, a slice in one
// register.  It has no 32-bit low multiply and no byte shuffle: the jump
// takes its products from 64-bit ones, the cell test works on the words'
// 16-bit halves, and the cells are turned by rounds of byte interleaving.

#define ZEL_SSE2_STEPS __m128i, 4, sse2load, sse2store, sse2add

// As lanejump(), four slices at a time, but for the products: those of
// lanes 0 and 2, and of lanes 1 and 3, are summed apart, 64 bits a lane:
// the low 32 bits of each are the sum, modulo 2^32, as 32-bit additions
// carry nothing into the high ones.  They are put together once, when
// stored.
__attribute__((target("sse2"))) static void sse2jump(const Jump<4> &j)
{
    fillhalf<ZEL_SSE2_STEPS>(longlag + segmentwords<4>);
    const std::uint32_t *from = slice<4>(segmentwords<4>);
    std::uint32_t *to = slice<4>(0);
    for (std::size_t i = 0; i < longlag; i += 4) {
        __m128i even[4] = {}, odd[4] = {};
        for (std::size_t l = 0; l < longlag; l++) {
            __m128i c = sse2load(j.c[l]), codd = _mm_srli_epi64(c, 32);
            for (std::size_t t = 0; t < 4; t++) {
                __m128i w = sse2load(from + 4 * (i + t + l));
                even[t] = _mm_add_epi32(even[t], _mm_mul_epu32(w, c));
                odd[t] = _mm_add_epi32(odd[t], _mm_mul_epu32(_mm_srli_epi64(w, 32), codd));
                // even[t], odd[t], 64 bits each: sums of lanes 0 | 2, 1 | 3
            }
        }
        for (std::size_t t = 0; t < 4 && i + t < longlag; t++)
            sse2store(to + 4 * (i + t), sse2unturn(sse2lows(even[t], odd[t])));
    }
}

// The low 32 bits of the 64-bit lanes of even and odd, those of lanes 0
// and 2 and of lanes 1 and 3 of the words they were made from, in the lane
// order 0, 2, 1, 3: the one shuffle that gathers them leaves that order.
__attribute__((target("sse2"))) static __m128i sse2lows(__m128i even, __m128i odd)
{
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(even), _mm_castsi128_ps(odd), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Lanes 0, 2, 1, 3 back in the order 0, 1, 2, 3.
__attribute__((target("sse2"))) static __m128i sse2unturn(__m128i v)
{
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
}

// Sixteen slices at a time, from slice 31 + i + r on: "slice r" and
// "segment s" as in sse2cells().  A byte of the 64 in the four registers
// is named by the bits of its place, the two of the register (x0 to x3),
// then the four within it, written high to low: r = r3 r2 r1 r0 and s = s1
// s0.  Each interleaving of bytes takes the bit that tells its two
// registers apart to the lowest place within them, and the highest place
// within them to the register.
__attribute__((target("sse2"))) static void sse2half(std::size_t i, std::uint32_t h, char *out)
{
    std::uint32_t *slices = slice<4>(longlag + i);
    const std::uint32_t *past = slice<4>(i);
    __m128i back[3];
    lastthree<__m128i, 4, sse2load>(past, back);
    const __m128i bound = sse2bound(h);
#pragma GCC unroll 2
    for (std::size_t r = 0; r < 32; r += 16) {
        __m128i xs[4];
#pragma GCC unroll 4
        for (std::size_t q = 0; q < 4; q++) {
            __m128i four[4];
            makefour<ZEL_SSE2_STEPS>(slices, past, r + 4 * q, back, four);
            xs[q] = sse2cells(four, bound);
        }
        __m128i x0 = xs[0], x1 = xs[1], x2 = xs[2], x3 = xs[3];
        // places:  r3 r2 | r1 r0 s1 s0
        __m128i y0 = _mm_unpacklo_epi8(x0, x2), y2 = _mm_unpackhi_epi8(x0, x2),
                y1 = _mm_unpacklo_epi8(x1, x3), y3 = _mm_unpackhi_epi8(x1, x3);
        // places:  r1 r2 | r0 s1 s0 r3
        __m128i z0 = _mm_unpacklo_epi8(y0, y1), z1 = _mm_unpackhi_epi8(y0, y1),
                z2 = _mm_unpacklo_epi8(y2, y3), z3 = _mm_unpackhi_epi8(y2, y3);
        // places:  r1 r0 | s1 s0 r3 r2
        __m128i w0 = _mm_unpacklo_epi8(z0, z2), w2 = _mm_unpackhi_epi8(z0, z2),
                w1 = _mm_unpacklo_epi8(z1, z3), w3 = _mm_unpackhi_epi8(z1, z3);
        // places:  s1 r0 | s0 r3 r2 r1
        __m128i seg0 = _mm_unpacklo_epi8(w0, w1), seg1 = _mm_unpackhi_epi8(w0, w1),
                seg2 = _mm_unpacklo_epi8(w2, w3), seg3 = _mm_unpackhi_epi8(w2, w3);
        // places:  s1 s0 | r3 r2 r1 r0: segment q holds slices 0 to 15 of segment q
        char *to = out + i + r;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), seg0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + segmentwords<4>), seg1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * segmentwords<4>), seg2);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 3 * segmentwords<4>), seg3);
    }
}

// What the cell test compares with, for the threshold h: 256 h - 2^15 in
// the low 16 bits of each 32-bit lane, and -2^15 in the high 16, which no
// value is below.
__attribute__((target("sse2"), always_inline)) inline static __m128i sse2bound(std::uint32_t h)
{
    const std::uint32_t low = ((h << 8) - (1u << 15)) & 0xFFFF;
    return _mm_set1_epi32(static_cast<int>(0x80000000u | low));
}

// The cells of the four slices r, for the threshold h as sse2bound()
// gives it: "slice q" is r[q] and "segment s" its lane s, and C(q, s) the
// cell for that word.
__attribute__((target("sse2"), always_inline)) inline static __m128i sse2cells(const __m128i r[4],
                                                                               __m128i bound)
{
    const __m128i zero = _mm_set1_epi8('0');
    __m128i t[4];
    for (std::size_t q = 0; q < 4; q++)
        t[q] = _mm_cmpgt_epi16(bound, sse2rise(r[q]));
    // t[q], 32 bits each:  2^16 - 1 where C(q, s) is 1, and 0 where it is 0
    __m128i v = _mm_packus_epi16(_mm_packs_epi32(t[0], t[1]), _mm_packs_epi32(t[2], t[3]));
    // v, bytes:  C(0, 0..3)  C(1, 0..3)  C(2, 0..3)  C(3, 0..3), as -1 or 0:
    // 2^16 - 1 saturates to 2^15 - 1, and that to 255
    return _mm_sub_epi8(zero, v);
    // bytes: the cells
}

// The cell test on 16-bit halves, which SSE2 multiplies eight at a time.
// With v = a 2^16 + b, l = b + 136 a ≡ v (mod 200), as 2^16 ≡ 136, and
// l d = b d + a d', d' being 136 d mod 2^32; l is below 137 · 2^16, so that
// 104 ⌊l / 200⌋ stays below d - 2^24, which is all the test needs of it.
// The top 16 bits of l d are, modulo 2^16,
//
//   b dh + a d'h + ⌊b dl / 2^16⌋ + ⌊a d'l / 2^16⌋ + c
//
// dh, d'h and dl, d'l being the high and low halves of d and d', and c, 0
// or 1, the carry out of the sum of the two low halves of b dl and a d'l.
// c is left out, and 1 put in its place: the sum y is then as much as the
// top 16 bits of l d or one more, never past 2^16 - 1, and the test on it,
// y < 256 h, gives every cell the same as topbyte(), which the tests prove
// for every word and every percentage.  SSE2 compares 16 bits as signed
// alone, so y is taken down by 2^15, and 256 h with it.
static const std::uint32_t stretched = 136 * reciprocal; // d'

// y - 2^15 for each word of v: 32 bits each, in the low 16 as signed, the
// high 16 not cleared.
__attribute__((target("sse2"))) static __m128i sse2rise(__m128i v)
{
    const __m128i lows = _mm_set1_epi32(static_cast<int>(stretched << 16 | (reciprocal & 0xFFFF)));
    const __m128i highs =
        _mm_set1_epi32(static_cast<int>((stretched >> 16) << 16 | reciprocal >> 16));
    const __m128i bothhalves = _mm_set1_epi32(1 << 16 | 1);
    const __m128i onedown = _mm_set1_epi32(1 - (1 << 15)); // 1, less 2^15
    __m128i carries = _mm_mulhi_epu16(v, lows);
    // carries, 16 bits each:  ⌊b dl / 2^16⌋ | ⌊a d'l / 2^16⌋, for each word
    __m128i y = _mm_add_epi32(_mm_madd_epi16(v, highs), _mm_madd_epi16(carries, bothhalves));
    // y, 32 bits each:  b dh + a d'h + the two of carries; madd takes its
    // halves as signed, which changes nothing modulo 2^16
    return _mm_add_epi32(y, onedown);
}

// SSE2's own load, store and add, which the steps that every vector unit takes
// alike take.
__attribute__((target("sse2"))) static __m128i sse2load(const std::uint32_t *t)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(t));
}

__attribute__((target("sse2"))) static void sse2store(std::uint32_t *t, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i *>(t), v);
}

__attribute__((target("sse2"))) static __m128i sse2add(__m128i a, __m128i b)
{
    return _mm_add_epi32(a, b);
}

#endif

#if ZEL_NEON

// ---------------------------------------------------------------------------
// NEON (Advanced SIMD), which every aarch64 processor has: four lanes, a
// slice in one register, as for SSE2, but with a 32-bit low multiply and
// byte unzips.

#define ZEL_NEON_STEPS uint32x4_t, 4, neonload, neonstore, neonadd

// Four slices at a time.
static void neonjump(const Jump<4> &j)
{
    lanejump<uint32x4_t, 4, 4, neonload, neonstore, neonadd, neonmul>(j);
}

// Sixteen slices at a time, from slice 31 + i + r on: "slice r" and
// "segment s" as in neoncells().
static void neonhalf(std::size_t i, std::uint32_t h, char *out)
{
    std::uint32_t *slices = slice<4>(longlag + i);
    const std::uint32_t *past = slice<4>(i);
    uint32x4_t back[3];
    lastthree<uint32x4_t, 4, neonload>(past, back);
    const uint8x16_t bound = neonbound(h);
#pragma GCC unroll 2
    for (std::size_t r = 0; r < 32; r += 16) {
        uint8x16_t xs[4];
#pragma GCC unroll 4
        for (std::size_t q = 0; q < 4; q++) {
            uint32x4_t four[4];
            makefour<ZEL_NEON_STEPS>(slices, past, r + 4 * q, back, four);
            xs[q] = neoncells(four, bound);
        }
        uint8x16x2_t low = vuzpq_u8(xs[0], xs[1]), high = vuzpq_u8(xs[2], xs[3]);
        // low.val[b], bytes:   T(0, b) T(0, b+2) T(1, b) T(1, b+2) .. T(7, b+2)
        // high.val[b], bytes:  the same for slices 8 to 15
        uint8x16x2_t even = vuzpq_u8(low.val[0], high.val[0]),
                     odd = vuzpq_u8(low.val[1], high.val[1]);
        // even.val[0], bytes: T(0..15, 0);  even.val[1]: T(0..15, 2);
        // odd.val[0]: T(0..15, 1);  odd.val[1]: T(0..15, 3)
        std::uint8_t *to = reinterpret_cast<std::uint8_t *>(out) + i + r;
        vst1q_u8(to, even.val[0]);
        vst1q_u8(to + segmentwords<4>, odd.val[0]);
        vst1q_u8(to + 2 * segmentwords<4>, even.val[1]);
        vst1q_u8(to + 3 * segmentwords<4>, odd.val[1]);
    }
}

// What the cell test compares with: the threshold h in every byte.
static uint8x16_t neonbound(std::uint32_t h)
{
    return vdupq_n_u8(static_cast<std::uint8_t>(h));
}

// The cells of the four slices r, for the threshold h as neonbound()
// gives it: "slice q" is r[q], "segment s" its lane s, and T(q, s) the top
// byte for that word, or its cell.
static uint8x16_t neoncells(const uint32x4_t r[4], uint8x16_t bound)
{
    const uint8x16_t zero = vdupq_n_u8('0');
    uint16x4_t t0 = vmovn_u32(neontop(r[0])), t1 = vmovn_u32(neontop(r[1])),
               t2 = vmovn_u32(neontop(r[2])), t3 = vmovn_u32(neontop(r[3]));
    // t[q], 16 bits each:  T(q, 0..3)
    uint8x16_t v = vcombine_u8(vmovn_u16(vcombine_u16(t0, t1)), vmovn_u16(vcombine_u16(t2, t3)));
    // v, bytes:  T(0, 0..3)  T(1, 0..3)  T(2, 0..3)  T(3, 0..3)
    // A top byte below h gives all ones, -1, which makes '0' a '1'.
    return vsubq_u8(zero, vcltq_u8(v, bound));
    // bytes: the cells of v
}

// The top byte of the cell test for each word of v, as topbyte() has it.
static uint32x4_t neontop(uint32x4_t v)
{
    uint32x4_t e = vmlaq_u32(vmulq_n_u32(v, reciprocal), vshrq_n_u32(v, 17), vdupq_n_u32(fold));
    return vshrq_n_u32(e, 24);
}

// NEON's own load, store, add and multiply, which the steps that every vector unit takes
// alike take.
static uint32x4_t neonload(const std::uint32_t *t)
{
    return vld1q_u32(t);
}

static void neonstore(std::uint32_t *t, uint32x4_t v)
{
    vst1q_u32(t, v);
}

static uint32x4_t neonadd(uint32x4_t a, uint32x4_t b)
{
    return vaddq_u32(a, b);
}

static uint32x4_t neonmul(uint32x4_t a, uint32x4_t b)
{
    return vmulq_u32(a, b);
}

#endif

#if ZEL_LANES

// ---------------------------------------------------------------------------
// The steps that every vector unit takes alike (declared above, with why
// GCC's warning is off for them).

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The jump: slice i is the sum of slices L + i to L + i + 30 by the
// coefficients, `group` slices at a time, each in a register of its own.
// Slices L to L + 61 stand in the ring one after another, and slices 0 to
// 30 take the places of slices L to L + 30: each group is stored once
// made, when no later group needs the slices it takes the places of.
template <class V, std::size_t lanes, std::size_t group, V (*load)(const std::uint32_t *),
          void (*store)(std::uint32_t *, V), V (*add)(V, V), V (*mul)(V, V)>
__attribute__((always_inline)) inline static void lanejump(const Jump<lanes> &j)
{
    fillhalf<V, lanes, load, store, add>(longlag + segmentwords<lanes>);
    const std::uint32_t *from = slice<lanes>(segmentwords<lanes>);
    std::uint32_t *to = slice<lanes>(0);
    for (std::size_t i = 0; i < longlag; i += group) {
        V sum[group] = {};
        for (std::size_t l = 0; l < longlag; l++)
            for (std::size_t t = 0; t < group; t++)
                sum[t] = add(sum[t], mul(load(j.c[l]), load(from + lanes * (i + t + l))));
        for (std::size_t t = 0; t < group && i + t < longlag; t++)
            store(to + lanes * (i + t), sum[t]);
    }
}

// Makes the half of the ring from slice i on, 32 slices, for i 31 + 32k,
// as the jump needs them; nothing is drawn.
template <class V, std::size_t lanes, V (*load)(const std::uint32_t *),
          void (*store)(std::uint32_t *, V), V (*add)(V, V)>
__attribute__((always_inline)) inline static void fillhalf(std::size_t i)
{
    std::uint32_t *slices = slice<lanes>(i);
    const std::uint32_t *past = slice<lanes>(i - longlag); // slices i - 31 to i - 1
    V back[3];
    lastthree<V, lanes, load>(past, back);
#pragma GCC unroll 8
    for (std::size_t j = 0; j < 32; j += 4) {
        V r[4];
        makefour<V, lanes, load, store, add>(slices, past, j, back, r);
    }
}

// Makes slices i + j to i + j + 3 of the half from slice i on: into
// `slices`, from `past`, the 31 slices before the half, and into r.  back
// holds slices i + j - 3 to i + j - 1, and the last three of these after.
template <class V, std::size_t lanes, V (*load)(const std::uint32_t *),
          void (*store)(std::uint32_t *, V), V (*add)(V, V)>
__attribute__((always_inline)) inline static void
makefour(std::uint32_t *slices, const std::uint32_t *past, std::size_t j, V back[3], V r[4])
{
    r[0] = add(back[0], load(past + lanes * j));
    r[1] = add(back[1], load(past + lanes * (j + 1)));
    r[2] = add(back[2], load(past + lanes * (j + 2)));
    r[3] = add(r[0], load(j + 3 < longlag ? past + lanes * (j + 3) : slices));
    for (std::size_t q = 0; q < 4; q++)
        store(slices + lanes * (j + q), r[q]);
    back[0] = r[1], back[1] = r[2], back[2] = r[3];
}

// The slices t - 3 to t - 1 before the slices made from `past` on, which
// holds slices t - 31 to t - 1, into back.
template <class V, std::size_t lanes, V (*load)(const std::uint32_t *)>
__attribute__((always_inline)) inline static void lastthree(const std::uint32_t *past, V back[3])
{
    for (std::size_t q = 0; q < 3; q++)
        back[q] = load(past + lanes * (longlag - 3 + q));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Slice t's place in the ring.
template <std::size_t lanes> static std::uint32_t *slice(std::size_t t)
{
    return ring + (t + 1) % ringslices * lanes;
}

#endif

// ===========================================================================
// What differs by system: the system's steps, declared at the top, one
// block for each system, each supplying the same functions; after them,
// what both blocks share.

#if defined(_WIN32)

#ifndef NOMINMAX // keeps std::min and std::max from windows.h's macros
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

using Path = std::wstring; // a name as Windows' file calls take it, in UTF-16

static BOOL WINAPI stop(DWORD);
static bool device(std::wstring u);
static std::wstring resolved(const std::wstring &u);
static Path utf16(const std::string &t);
static UINT pageof(const std::string &t);
static std::string narrow(const std::wstring &u, UINT page);
static std::wstring widen(const std::string &t, UINT page, DWORD flags);

// The console's Ctrl-C handler runs on a thread of its own, while the main
// thread writes.  So `lock` blocks the interrupts: the main thread takes
// it around every step on the file, writes included, as the handler
// closes fout, which a write has in use; and the handler reads fout and
// `opened` only with it.  Once the handler has it, it ends the run without
// giving it back.  What the handler reads without the lock, when a step
// is stuck, is atomic: `ending`, `incomplete`, `doing`; and `openedshown`,
// which the main thread sets only with the lock, before it marks the file
// incomplete, and so never again once `ending` is set.
static CRITICAL_SECTION lock;
static std::atomic<bool> ending;        // the handler is waiting for the lock
static std::atomic<const char *> doing; // the step on fout under way with the lock, or null
static Path opened;                     // the name of the file createfile() made
static std::string openedshown;         // that name, as messages show it

static void ready()
{
    // A standard stream closed at start is given NUL, read-only, so that no
    // file of ours takes its number and gets what is written there; a
    // write to it still fails, as it would have.
    for (int fd = 0; fd <= 2; fd++)
        if (_get_osfhandle(fd) < 0) {
            int nul = _open("NUL", _O_RDONLY);
            if (nul >= 0 && nul != fd) {
                _dup2(nul, fd);
                _close(nul);
            }
        }
    InitializeCriticalSection(&lock);
    SetConsoleCtrlHandler(stop, TRUE);
}

// Handles Ctrl-C, Ctrl-Break and the closing of the console: removes the
// cut-off file, then ends the run with the status Windows gives a program
// ended by Ctrl-C.  A write that is stuck, on a pipe that nobody reads or
// a stalled share, keeps the lock for good, so the handler waits a second
// at most.  Without the lock it can neither empty the file, whose
// descriptor the stuck write holds, nor remove it; it reports that
// instead.
static BOOL WINAPI stop(DWORD)
{
    ending = true;
    bool had = TryEnterCriticalSection(&lock) != 0;
    for (ULONGLONG end = GetTickCount64() + 1000; !had && GetTickCount64() < end;) {
        Sleep(1);
        had = TryEnterCriticalSection(&lock) != 0;
    }
    if (had)
        dropcutoff();
    else if (incomplete)
        saycutoff(openedshown, false, false, doing.load());
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

static const char *separators()
{
    return "/\\";
}

// Split in UTF-16, as a byte of a separator's value may be half a
// character of a two-byte code page.
static std::vector<std::string> pathparts(const std::string &t)
{
    UINT page = pageof(t);
    std::vector<Path> us = parts(widen(t, page, 0));
    std::vector<std::string> ps;
    std::transform(us.begin(), us.end(), std::back_inserter(ps),
                   [page](const Path &u) { return narrow(u, page); });
    return ps;
}

// Windows drops the dots that end a path part, so that zel.x./y would go
// into zel.x, and /../esc, as zel./../esc.in, would escape this folder.
// (Names hold no blanks, which it drops too.)  A ':' would make it write
// an alternate stream of another file, zel.a:b.in a hidden stream b.in of
// zel.a.
static Why systemrefuses(const std::string &t)
{
    UINT page = pageof(t);
    std::vector<Path> ps = parts(widen(t, page, 0));
    if (std::any_of(ps.begin(), ps.end(), [](const Path &u) { return u.find(L':') != Path::npos; }))
        return reasoned(0, "name contains a ':'");
    for (const Path &u : ps) {
        if (device(u))
            return reasoned(0, quoted(narrow(u, page)) + " names a device on Windows");
        if (!u.empty() && u.back() == L'.' && u != L"." && u != L"..")
            return reasoned(0, quoted(narrow(u, page)) + " ends in a dot, which Windows drops");
    }
    return {};
}

// Whether the path part u, up to its first dot, is a device's name, in any
// case: Windows opens the device for it, in any folder, with any suffix.
static bool device(std::wstring u)
{
    static const wchar_t *const names[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    u.erase(std::min(u.find(L'.'), u.size()));
    std::transform(u.begin(), u.end(), u.begin(), [](wchar_t c) {
        return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    });
    if (std::any_of(std::begin(names), std::end(names), [&](const wchar_t *d) { return u == d; }))
        return true;
    // COM1 to COM9 and LPT1 to LPT9, and with a superscript 1, 2 or 3.
    return u.size() == 4 && (u.compare(0, 3, L"COM") == 0 || u.compare(0, 3, L"LPT") == 0) &&
           ((u[3] >= L'1' && u[3] <= L'9') || u[3] == L'\u00B9' || u[3] == L'\u00B2' ||
            u[3] == L'\u00B3');
}

// Windows takes ".." by the text of the path, before it follows links.
static Why throughlinks(const std::string &t)
{
    std::wstring here = resolved(L".");
    std::wstring there = resolved(folderof(utf16(t)));
    if (here.empty() || there.empty())
        return {};
    if (here.back() == L'\\') // a drive's top folder
        here.pop_back();
    bool in = there.compare(0, here.size(), here) == 0 &&
              (there.size() == here.size() || there[here.size()] == L'\\');
    return in ? Why() : reasoned(0, outside);
}

// The folder u as the system finally names it, through any junction or
// link; empty if it cannot be opened.
static std::wstring resolved(const std::wstring &u)
{
    HANDLE h = CreateFileW(u.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return L"";
    std::wstring name(MAX_PATH, L'\0');
    DWORD len = GetFinalPathNameByHandleW(h, &name[0], MAX_PATH, FILE_NAME_NORMALIZED);
    if (len >= MAX_PATH) { // too long for the first try: len is the size it needs
        name.resize(len);
        len = GetFinalPathNameByHandleW(h, &name[0], len, FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    name.resize(len < name.size() ? len : 0);
    return name;
}

static bool isfolder(const std::string &t)
{
    struct _stat64 st = {};
    return _wstat64(utf16(t).c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

static std::string currentfolder()
{
    wchar_t *u = _wgetcwd(nullptr, 0);
    std::string t = u ? narrow(u, CP_UTF8) : "";
    std::free(u);
    return t;
}

static std::vector<std::string> namesin(bool (*keep)(const std::string &))
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(L"*", &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = narrow(found.cFileName, CP_UTF8);
        if (keep(name))
            names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

// Windows has no FIFO that a name in a folder opens.
static bool isfifo(const std::string &)
{
    return false;
}

// A console is a terminal; a handle redirected to a file, a pipe or NUL
// is not.
static bool toterminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

static Why createfile(const std::string &t, const std::string &shown, int &fd)
{
    opened = utf16(t);
    openedshown = shown;
    fd = _wopen(opened.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    return syserror(fd >= 0 ? 0 : errno);
}

// t as Windows takes names, in UTF-16, read in its code page.
static Path utf16(const std::string &t)
{
    return widen(t, pageof(t), 0);
}

// The code page that a name is read in: UTF-8, or where it is not valid
// UTF-8, the system's own, as a control file saved there holds it.
static UINT pageof(const std::string &t)
{
    return t.empty() || !widen(t, CP_UTF8, MB_ERR_INVALID_CHARS).empty() ? CP_UTF8 : CP_ACP;
}

// u, a part of a name's Path, as the name has it, in the code page `page`
// that the name was read in.
static std::string narrow(const std::wstring &u, UINT page)
{
    int len = WideCharToMultiByte(page, 0, u.data(), static_cast<int>(u.size()), nullptr, 0,
                                  nullptr, nullptr);
    std::string t(static_cast<std::size_t>(std::max(len, 0)), '\0');
    if (len > 0)
        WideCharToMultiByte(page, 0, u.data(), static_cast<int>(u.size()), &t[0], len, nullptr,
                            nullptr);
    return t;
}

// t, in the code page `page`, as UTF-16; empty if t is not valid there.
static std::wstring widen(const std::string &t, UINT page, DWORD flags)
{
    int len = MultiByteToWideChar(page, flags, t.data(), static_cast<int>(t.size()), nullptr, 0);
    std::wstring u(static_cast<std::size_t>(std::max(len, 0)), L'\0');
    if (len > 0)
        MultiByteToWideChar(page, flags, t.data(), static_cast<int>(t.size()), &u[0], len);
    return u;
}

// A write blocks the interrupts too (see `lock`).
static Why putall(const char *t, std::size_t len)
{
    blockinterrupts();
    doing = "a write to it";
    int e = 0;
    while (len > 0 && e == 0) { // len is at most the size of a buffer
        int did = _write(fout, t, static_cast<unsigned>(len));
        if (did < 0) {
            e = errno;
        } else {
            t += did;
            len -= static_cast<std::size_t>(did);
        }
    }
    doing = nullptr;
    unblockinterrupts();
    return syserror(e);
}

static Why closefile()
{
    doing = "closing it";
    int e = _close(fout) == 0 ? 0 : errno;
    doing = nullptr;
    return syserror(e);
}

static Why removefile()
{
    doing = "removing it";
    int e = _wunlink(opened.c_str()) == 0 ? 0 : errno;
    doing = nullptr;
    return syserror(e);
}

static void blockinterrupts()
{
    EnterCriticalSection(&lock);
    if (ending) { // leave the lock to the handler, which ends the run
        LeaveCriticalSection(&lock);
        Sleep(INFINITE);
    }
}

static void unblockinterrupts()
{
    LeaveCriticalSection(&lock);
}

// With the lock: the descriptor is closed before the name is removed, as
// the C runtime opens files without FILE_SHARE_DELETE.  A cut-off file
// that failed is emptied and closed already.
static void dropcutoff()
{
    if (!incomplete)
        return;
    bool emptied = fout < 0 || !failed(emptyfile());
    if (fout >= 0)
        _close(fout);
    saycutoff(openedshown, !emptied, _wunlink(opened.c_str()) == 0, nullptr);
}

// A device or a pipe in the file's place, not a file on a disk, has
// nothing to empty.
static Why emptyfile()
{
    doing = "emptying it";
    int e = 0;
    if (fout >= 0) {
        HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fout));
        if (GetFileType(h) == FILE_TYPE_DISK && _chsize(fout, 0) != 0)
            e = errno;
    } else {
        int fd = _wopen(opened.c_str(), _O_WRONLY | _O_TRUNC);
        e = fd >= 0 ? 0 : errno;
        if (fd >= 0)
            _close(fd);
    }
    doing = nullptr;
    return syserror(e);
}

// WriteFile is past the C runtime's text mode, so each newline is written
// as CRLF here.
static void rawerror(const char *t, std::size_t len)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD did;
    for (const char *end = t + len; t < end;) {
        const char *lf = std::find(t, end, '\n');
        WriteFile(err, t, static_cast<DWORD>(lf - t), &did, nullptr);
        if (lf == end)
            break;
        WriteFile(err, "\r\n", 2, &did, nullptr);
        t = lf + 1;
    }
}

#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The signals that end a run.  While they are blocked, `callermask` keeps
// the mask from before, which is then put back as it was: a signal that
// the caller had blocked stays blocked.
static const int endsignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU};
static sigset_t endmask, callermask;
static std::string opened;      // the name of the file createfile() made
static std::string openedshown; // that name, as messages show it

static void stop(int sig);

// A write past the file-size limit, or to a pipe with no reader, fails like
// any other write, and is reported.  A signal that ends the run and was
// ignored when the program started (as under nohup) stays ignored.
static void ready()
{
    // A standard descriptor closed at start is given /dev/null, read-only,
    // so that no file of ours takes its number and gets what is written
    // there; a write to it still fails, as it would have.  open() takes
    // the lowest free number, which is fd: those below it are open by now.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDONLY) < 0)
            break; // then no file can take its place either
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&endmask);
    for (int sig : endsignals)
        sigaddset(&endmask, sig);
    struct sigaction a = {};
    a.sa_handler = stop;
    a.sa_mask = endmask;
    for (int sig : endsignals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &a, nullptr);
    }
}

// Handles a signal that ends the run: drops the cut-off file, then ends by
// the same signal, so that a shell or make sees the run interrupted.
static void stop(int sig)
{
    dropcutoff();
    std::signal(sig, SIG_DFL);
    sigset_t u;
    sigemptyset(&u);
    sigaddset(&u, sig);
    sigprocmask(SIG_UNBLOCK, &u, nullptr);
    std::raise(sig);
}

static const char *separators()
{
    return "/";
}

// Names are bytes, as in the control file.
static std::vector<std::string> pathparts(const std::string &t)
{
    return parts(t);
}

// POSIX writes the file that a name says, whatever its bytes.
static Why systemrefuses(const std::string &)
{
    return {};
}

// A folder that could not be resolved for want of memory would leave the
// check undone, where the open may yet go through a link: that is given
// as ENOMEM.
static Why throughlinks(const std::string &t)
{
    char *here = realpath(".", nullptr);
    char *there = here ? realpath(folderof(t).c_str(), nullptr) : nullptr;
    int e = there ? 0 : errno;
    bool in = true;
    if (here && there) {
        std::size_t len = std::strlen(here);
        in = std::strncmp(there, here, len) == 0 &&
             (there[len] == '\0' || there[len] == '/' || len == 1); // len 1: here is /
    }
    std::free(here);
    std::free(there);
    if (e == ENOMEM)
        return syserror(ENOMEM);
    return in ? Why() : reasoned(0, outside);
}

static bool isfolder(const std::string &t)
{
    struct stat st = {};
    return stat(t.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string currentfolder()
{
    char *t = getcwd(nullptr, 0);
    std::string u = t ? t : "";
    std::free(t);
    return u;
}

static std::vector<std::string> namesin(bool (*keep)(const std::string &))
{
    std::vector<std::string> names;
    DIR *d = opendir(".");
    if (!d)
        return names;
    while (const dirent *e = readdir(d))
        if (keep(e->d_name))
            names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

static bool isfifo(const std::string &t)
{
    struct stat st = {};
    return stat(t.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

static bool toterminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

// O_NONBLOCK: with the signals blocked, an open that waits (on a FIFO
// with no reader) could not be interrupted; it fails at once instead, and
// the file is then written as any other.
static Why createfile(const std::string &t, const std::string &shown, int &fd)
{
    opened = t;
    openedshown = shown;
    fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
    if (fd < 0)
        return syserror(errno);
    fcntl(fd, F_SETFL, 0);
    return {};
}

// Goes on where the system takes only part of the bytes.  No write is
// interrupted to go on: the signals that end a run end it, and the others
// are ignored or left at their default.
static Why putall(const char *t, std::size_t len)
{
    while (len > 0) {
        ssize_t did = ::write(fout, t, len);
        if (did < 0)
            return syserror(errno);
        t += did;
        len -= static_cast<std::size_t>(did);
    }
    return {};
}

static Why closefile()
{
    return syserror(::close(fout) == 0 ? 0 : errno);
}

static Why removefile()
{
    return syserror(unlink(opened.c_str()) == 0 ? 0 : errno);
}

static void blockinterrupts()
{
    sigprocmask(SIG_BLOCK, &endmask, &callermask);
}

static void unblockinterrupts()
{
    sigprocmask(SIG_SETMASK, &callermask, nullptr);
}

// The handler runs on the main thread, which has left `opened` and
// `openedshown` as they were when the file was opened, as the file is
// still incomplete.
static void dropcutoff()
{
    if (!incomplete)
        return;
    bool emptied = !failed(emptyfile());
    saycutoff(openedshown, !emptied, unlink(opened.c_str()) == 0, nullptr);
}

// ftruncate() is safe in a signal handler, where fout is open.  EINVAL:
// the file is no regular file but a device or FIFO, with nothing to empty.
static Why emptyfile()
{
    if ((fout >= 0 ? ftruncate(fout, 0) : truncate(opened.c_str(), 0)) != 0 && errno != EINVAL)
        return syserror(errno);
    return {};
}

// stdio is not safe to use in a signal handler.
static void rawerror(const char *t, std::size_t len)
{
    if (::write(STDERR_FILENO, t, len) < 0)
        return; // nowhere left to report it
}

#endif

// What is reported of the cut-off file whose name messages show as
// `name`: that it could not be emptied, where it could not
// (`emptyfailed`), and that it was removed, or could not be, and, where a
// step on it is stuck, which one.
static void saycutoff(const std::string &name, bool emptyfailed, bool removed, const char *stuck)
{
    if (emptyfailed) {
        rawerror("zel.generator: cannot empty cut-off ");
        rawerror(name.data(), name.size());
        rawerror("\n");
    }
    rawerror(removed ? "zel.generator: removed cut-off " : "zel.generator: cannot remove cut-off ");
    rawerror(name.data(), name.size());
    if (stuck) {
        rawerror(": ");
        rawerror(stuck);
        rawerror(" has not returned in a second");
    }
    rawerror("\n");
}

static void rawerror(const char *t)
{
    rawerror(t, std::strlen(t));
}

// The parts of the path t, between the characters that separate them, the
// empty ones too.  Every check on a path takes its parts from here.
template <class Text> static std::vector<Text> parts(const Text &t)
{
    std::vector<Text> ps(1);
    for (auto c : t) {
        if (isapart(c))
            ps.emplace_back();
        else
            ps.back() += c;
    }
    return ps;
}

// The folder in which the path t names its file: t up to the last
// separator, or "." where there is none.
template <class Text> static Text folderof(const Text &t)
{
    auto last = std::find_if(t.rbegin(), t.rend(), [](auto c) { return isapart(c); });
    return last == t.rend() ? Text(1, '.') : Text(t.begin(), last.base() - 1);
}

// Whether c separates the parts of a path on this system.
template <class Char> static bool isapart(Char c)
{
    for (const char *a = separators(); *a != '\0'; a++)
        if (c == static_cast<Char>(*a))
            return true;
    return false;
}

// zel.generator: writes the grid test files listed in zel.data.txt.
//
// Each record of the control file (name, rows, columns, seed, percentage)
// becomes the file zel.NAME.in: the size line, then the rows of 0/1 cells,
// a cell being 1 when rand() % 100 + 1, after srand(seed), is at most the
// percentage, with glibc's srand and rand built in.  The file names go to
// standard output as the files are begun; failures go to standard error
// and make the exit status 1.  An interrupt that ends the run empties and
// removes the file it would leave cut off.

// Files past 2 GiB on 32-bit POSIX systems too: their C library opens
// files with 32-bit offsets unless asked before any header is read.  On
// 64-bit systems offsets are 64 bits already, and Windows ignores it.
// The name is the system's own, reserved as it is.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _FILE_OFFSET_BITS 64

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

static const char data[] = "zel.data.txt";

static std::FILE *fin; // the control file
static int fout = -1;  // the test file being written, or -1
static std::string s;  // test name
static std::string f;  // the test file name, zel.NAME.in
static int n, m, x, p; // rows, columns, seed, percentage
static int k;          // the value drawn for the current cell, 1 to 100

static bool lost;      // standard output has failed and been reported
static int status = 0; // exit status

// Where the reader of the control file stands.
static int line = 1;      // the line that the last character read is on
static bool nl;           // the last character read was a newline
static bool blank = true; // all read so far of the current line is whitespace
static bool opens;        // the last character read is the first but whitespace on its line
static std::string ahead; // bytes read ahead, to be read again, the next one last

// A row is drawn into b and written a chunk at a time, so memory stays the
// same however long the row; a row that fits, up to a million cells, goes
// out in a single write.
static char b[1 << 20];
static const std::size_t w = sizeof b - 1; // cells in a chunk; room is kept for '\n'

// Writes "zel.generator: T" on standard error.  Names from the control
// file are written as they are, even with a NUL in them.
static void say(const std::string &t)
{
    std::string u = "zel.generator: " + t + "\n";
    std::fwrite(u.data(), 1, u.size(), stderr);
    std::fflush(stderr); // where standard error is buffered, as on Windows
}

// Reports a failure as "zel.generator: WHAT: WHY" and remembers it.
static void fail(const std::string &what, const std::string &why)
{
    say(what + ": " + why);
    status = 1;
}

// What the reader keeps of the record being read, to explain a fault in it
// with notes: where the record begins, as a record may span lines, and the
// latest field that began right after a number, with no whitespace
// between, as in 3O, 50.5 or 1e5, where the user meant one field and the
// reader saw two.
static int begun;         // the line on which the record's name begins
static std::string ended; // "FIELD, V", when the number just read ended at the next field
static std::string glued; // the note on that next field, or empty
static int gluedat;       // the line on which that field begins
static bool gluedname;    // that field is the name

// The first record read that did not begin a line.  With a field missing
// or one too many, every record after it begins part way into a line, and
// the fault that ends the run shows only much later.
static int strayat;         // the line on which its name begins, or 0
static std::string strayed; // its name
static int strayafter;      // the line on which the record before it begins

static std::string where(int at)
{
    return std::string(data) + ":" + std::to_string(at) + ": ";
}

// Reports a fault in the field `what` of the control file on line `at`,
// with the notes `about` it, and how the reader came to it.
static bool fault(int at, const char *what, const std::string &why,
                  const std::vector<std::string> &about = {})
{
    fail(where(at) + what, why);
    for (const auto &t : about)
        say(where(at) + "note: " + t);
    if (!glued.empty())
        say(where(gluedat) + "note: " + glued);
    if (begun < at && !gluedname) // a glued name has said where the record begins
        say(where(begun) + "note: this record begins here, with the name '" + s + "'");
    if (strayat != 0)
        say(where(strayat) + "note: the record '" + strayed +
            "' begins here, part way into the line; the record before it, from line " +
            std::to_string(strayafter) + ", may have a field too few or too many");
    return false;
}

// Reads a byte of the control file, or EOF.  After a read error, which is
// reported once, the file reads as ended.
static int byte()
{
    if (!ahead.empty()) {
        int c = static_cast<unsigned char>(ahead.back());
        ahead.pop_back();
        return c;
    }
    if (std::ferror(fin))
        return EOF;
    int c = std::getc(fin);
    if (c == EOF && std::ferror(fin))
        fail(std::string("cannot read ") + data, std::strerror(errno));
    return c;
}

// Reads a character of the control file and counts lines.  A line is
// counted once a character follows its newline, so at the end of the file
// `line` is the last line there is.
static int get()
{
    int c = byte();
    if (c == EOF)
        return c;
    if (nl)
        line++;
    nl = c == '\n';
    opens = blank && !std::isspace(c);
    blank = nl || (blank && std::isspace(c));
    return c;
}

// Gives c back, to be read again, as the beginning of the next field.  It
// is never whitespace, so the line and where it stands on it are the same
// when it is read again.
static void unget(int c)
{
    ahead += static_cast<char>(c);
}

// Reads the mark that may begin the control file.  A UTF-8 byte-order
// mark, which some editors write, is skipped, as compilers skip it in a
// source file; it would otherwise begin the first name.  UTF-16 is
// refused before anything is written: read a byte at a time, its fields
// would be nonsense.  False if the file is refused.
static bool unmarked()
{
    std::string t; // what the file begins with, read ahead
    for (int c; t.size() < 2 && (c = byte()) != EOF;)
        t += static_cast<char>(c);
    if (t == "\xFF\xFE" || t == "\xFE\xFF") {
        fail(where(1) + "UTF-16 text", "save the file as UTF-8");
        say(where(1) + "note: it begins with the bytes " +
            (t[0] == '\xFF' ? "FF FE, the mark of UTF-16 little-endian"
                            : "FE FF, the mark of UTF-16 big-endian"));
        return false;
    }
    if (t == "\xEF\xBB") {
        int c = byte();
        if (c == 0xBF)
            return true;
        if (c != EOF)
            t += static_cast<char>(c);
    }
    ahead.assign(t.rbegin(), t.rend());
    return true;
}

// Skips whitespace and returns the character after it.
static int skip()
{
    int c;
    while ((c = get()) != EOF && std::isspace(c))
        ;
    return c;
}

// The longest field kept, in bytes: whatever the control file holds, a
// name or the text of a faulty number takes no more memory than this.
static const std::size_t most = 65536;

// Appends c and the rest of its word to t, but stops once t is longer than
// `most`; false if it is.
static bool word(std::string &t, int c)
{
    for (; c != EOF && !std::isspace(c); c = get()) {
        t += static_cast<char>(c);
        if (t.size() > most)
            return false;
    }
    return true;
}

// Keeps the note for the field `what`, begun on line `at` with the text t
// (empty if too long to show), should it follow the number `after`.
static void follows(const std::string &after, const char *what, const std::string &t, int at)
{
    if (after.empty())
        return;
    gluedname = std::strcmp(what, "name") == 0;
    glued = (t.empty() ? std::string("a field too long to show") : "'" + t + "'") +
            " was read as the " + (gluedname ? "name of a new record" : what) +
            ", since it follows the " + after + ", with no whitespace between";
    gluedat = at;
}

// What a field too long to show is said to be.
static std::string toolong()
{
    return "longer than " + std::to_string(most) + " bytes";
}

// The note on the bytes of the field t that are not printable ASCII,
// which a terminal shows as something else or not at all: t with them in
// hex, and the names of those that look like whitespace but are not.
// Empty if there are none.
static std::string unseen(const std::string &t)
{
    static const std::pair<const char *, const char *> spaces[] = {
        {"\xC2\xA0", "a no-break space"}, {"\xE2\x80\xAF", "a narrow no-break space"}};
    auto hex = [](const std::string &u) {
        std::string h;
        for (unsigned char c : u) {
            char e[5];
            std::snprintf(e, sizeof e, "\\x%02X", c);
            h += c >= ' ' && c <= '~' ? std::string(1, static_cast<char>(c)) : std::string(e);
        }
        return h;
    };
    std::string shown = hex(t);
    if (shown == t)
        return "";
    std::string said = "with the bytes that are not printable ASCII in hex, it is '" + shown + "'";
    for (auto [bytes, name] : spaces)
        if (t.find(bytes) != std::string::npos)
            said += "; " + hex(bytes) + " is " + name + ", which does not separate fields";
    return said;
}

// Reports the faulty field `what`, begun on line `at` right after the
// number `after`, if any, whose text t goes on at c: "'TEXT' WHY", or that
// it is too long to show, with the note `about` it, if any.
static bool bad(int at, const char *what, const std::string &after, std::string &t, int c,
                const char *why, const std::string &about = "")
{
    bool shown = word(t, c) && t.size() <= most;
    follows(after, what, shown ? t : "", at);
    if (!shown)
        return fault(at, what, toolong());
    std::vector<std::string> notes = {about, unseen(t)};
    notes.erase(std::remove(notes.begin(), notes.end(), ""), notes.end());
    return fault(at, what, "'" + t + "' " + why, notes);
}

// Reads the number field `what` into v: an optional sign and decimal
// digits, ending before the first character that cannot continue them,
// which is left to begin the next field (12abc reads 12, then abc).
static bool num(int &v, const char *what)
{
    int c = skip();
    if (c == EOF)
        return std::ferror(fin) ? false : fault(line, what, "missing at end of file");
    int at = line;
    std::string after = std::move(ended); // the number this field began right after, if any
    ended.clear();
    std::string t; // the field as read, for a message
    bool neg = c == '-';
    if (c == '-' || c == '+') {
        t += static_cast<char>(c);
        c = get();
    }
    std::size_t sign = t.size();
    long long a = 0;
    for (; c != EOF && std::isdigit(c); c = get()) {
        if (t.size() <= most) // enough to tell whether it is too long to show
            t += static_cast<char>(c);
        if (a <= -static_cast<long long>(INT_MIN)) // past that it is out of range anyway
            a = a * 10 + (c - '0');
    }
    if (std::ferror(fin))
        return false;
    if (t.size() == sign)
        return bad(at, what, after, t, c, "is not a number");
    if (a > (neg ? -static_cast<long long>(INT_MIN) : INT_MAX))
        return bad(at, what, after, t, c, "is out of range",
                   "a number is from " + std::to_string(INT_MIN) + " to " +
                       std::to_string(INT_MAX));
    v = static_cast<int>(neg ? -a : a);
    follows(after, what, t.size() <= most ? t : "", at);
    // What ends the number begins the next field.  Whitespace is dropped
    // instead, as the next field skips it anyway and a newline read twice
    // would count its line twice.
    if (c != EOF && !std::isspace(c)) {
        unget(c);
        ended = std::string(what) + ", " + std::to_string(v);
    }
    return true;
}

// Reads the next record into s, n, m, x and p.  False at the end of the
// control file, and at a record that cannot be read, which is reported.
static bool record()
{
    int c = skip();
    if (c == EOF)
        return false;
    int before = begun;
    bool began = opens; // the name begins its line
    begun = line;
    glued.clear();
    gluedname = false;
    std::string after = std::move(ended);
    ended.clear();
    s.clear();
    bool ok = word(s, c);
    follows(after, "name", ok ? s : "", begun);
    if (!ok)
        return fault(begun, "name", toolong());
    if (!(num(n, "rows") && num(m, "columns") && num(x, "seed") && num(p, "percentage")))
        return false;
    if (!began && strayat == 0) {
        strayat = begun;
        strayed = s;
        strayafter = before;
    }
    return true;
}

// Prints the test file name, flushed so that it shows before the file is
// written.  The first failure of standard output is reported; the files
// are still written.
static void announce()
{
    std::fwrite(f.data(), 1, f.size(), stdout);
    std::putchar('\n');
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !lost) {
        lost = true;
        fail("cannot write standard output", std::strerror(errno));
    }
}

// Whether the path t, read part by part from the current folder, with
// ".." taking one part back, leads out of it; the characters in `apart`
// separate the parts.  A control file from elsewhere could otherwise have
// any *.in file that the user may write truncated.
template <class Text, class Char> static bool climbs(const Text &t, const Char *apart)
{
    const Char up[] = {'.', '.'};
    int depth = 0;
    for (std::size_t i = 0, j; i <= t.size(); i = j + 1) {
        j = std::min(t.find_first_of(apart, i), t.size());
        if (j - i == 2 && t.compare(i, 2, up, 2) == 0) {
            if (--depth < 0)
                return true;
        } else if (j > i && !(j - i == 1 && t[i] == '.')) {
            depth++;
        }
    }
    return false;
}

static const char outside[] = "name leads out of the current folder";

// ---------------------------------------------------------------------------
// What differs by system: the test file, and what ends a run.  A file is
// complete only once it is closed; an interrupt before that would leave it
// cut off, so the interrupt empties and removes it first.  Each block has
// the same functions:
//
//   ready()    sets up, before any file is touched: the standard streams,
//              and the interrupts that end a run
//   begin()    creates or truncates the test file f as fout; empty, or
//              the reason it cannot be, which is also that f leads out of
//              the current folder
//   folder(t)  whether there is a folder named t
//   put(t, n)  writes n bytes from t to fout, in text mode; false if a
//              write fails, with the reason in errno
//   finish(e)  closes fout; a file that is cut off, because e (the reason)
//              is not 0 or because it fails to close, is reported, emptied
//              and removed
//
// Whether there is a cut-off file changes only while an interrupt is held
// off, so that none can find a cut-off file unmarked or a complete one
// marked; a failed file is reported in that time too, so that an
// interrupt cannot leave it without a word.  A file is emptied before its
// name is removed: a link to it, or another name of it, is then left
// empty, never holding a cut-off grid.

#if defined(_WIN32)

#ifndef NOMINMAX // keeps std::min and std::max from windows.h's macros
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// On Windows the console handler runs on a thread of its own, while the
// main thread writes.  Both take `lock` around every step on the file,
// writes included; once the handler has it, it ends the run without giving
// it back.
static CRITICAL_SECTION lock;
static volatile LONG ending;                         // the handler is waiting for the lock
static bool cut;                                     // fout is open and not yet complete
static const char *volatile doing = "a write to it"; // the step on fout under way
static std::wstring wf;                              // f as Windows takes names, in UTF-16
static const char apart[] = "/\\";                   // what separates the parts of a path

static void hold()
{
    EnterCriticalSection(&lock);
    if (ending) { // leave the lock to the handler, which ends the run
        LeaveCriticalSection(&lock);
        Sleep(INFINITE);
    }
}

static void release()
{
    LeaveCriticalSection(&lock);
}

// Writes t on standard error from the handler, past the C library's
// buffer, which the main thread may be using.
static void note(const char *t, std::size_t len)
{
    DWORD did;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), t, static_cast<DWORD>(len), &did, nullptr);
}

// Handles Ctrl-C, Ctrl-Break and the closing of the console: removes the
// cut-off file, then ends the run with the status Windows gives a program
// ended by Ctrl-C.  A write that is stuck, on a pipe that nobody reads or
// a stalled share, keeps the lock for good, so the handler waits a second
// at most.  Without the lock it can neither empty the file, whose
// descriptor the stuck write holds, nor remove it, as the C runtime opens
// files without FILE_SHARE_DELETE; it says so instead.
static BOOL WINAPI stop(DWORD)
{
    InterlockedExchange(&ending, 1);
    bool had = TryEnterCriticalSection(&lock) != 0;
    for (ULONGLONG end = GetTickCount64() + 1000; !had && GetTickCount64() < end;) {
        Sleep(1);
        had = TryEnterCriticalSection(&lock) != 0;
    }
    if (cut) {
        static const char gone[] = "zel.generator: removed cut-off ";
        static const char kept[] = "zel.generator: cannot remove cut-off ";
        static const char late[] = " has not returned in a second";
        bool removed = false;
        if (had) {
            _chsize(fout, 0);
            _close(fout);
            removed = _wunlink(wf.c_str()) == 0;
        }
        note(removed ? gone : kept, removed ? sizeof gone - 1 : sizeof kept - 1);
        note(f.data(), f.size());
        if (!had) {
            note(": ", 2);
            note(doing, std::strlen(doing));
            note(late, sizeof late - 1);
        }
        note("\r\n", 2);
    }
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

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

// t, in the code page cp, as UTF-16; empty if t is not valid there.
static std::wstring widen(const std::string &t, UINT cp, DWORD flags)
{
    int len = MultiByteToWideChar(cp, flags, t.data(), static_cast<int>(t.size()), nullptr, 0);
    std::wstring u(static_cast<std::size_t>(std::max(len, 0)), L'\0');
    if (len > 0)
        MultiByteToWideChar(cp, flags, t.data(), static_cast<int>(t.size()), &u[0], len);
    return u;
}

// The code page that f was read in: UTF-8, or where f is not valid UTF-8,
// the system's own, as a control file saved there is.
static UINT cp;

// u, a part of wf, as it stands in f.
static std::string narrow(const std::wstring &u)
{
    int len = WideCharToMultiByte(cp, 0, u.data(), static_cast<int>(u.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string t(static_cast<std::size_t>(std::max(len, 0)), '\0');
    if (len > 0)
        WideCharToMultiByte(cp, 0, u.data(), static_cast<int>(u.size()), &t[0], len, nullptr,
                            nullptr);
    return t;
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

// Why Windows would not write the file named wf, but another file or a
// device; empty if it would write that file.  Windows drops the dots that
// end a path part, so that zel.x./y would go into zel.x, and /../esc, as
// zel./../esc.in, would escape this folder.  (Names hold no blanks, which
// it drops too.)  A ':' would make it write an alternate stream of
// another file, zel.a:b.in a hidden stream b.in of zel.a.
static std::string refused()
{
    if (f.find(':') != std::string::npos)
        return "name contains a ':'";
    if (climbs(wf, L"/\\"))
        return outside;
    for (std::size_t i = 0, j; i <= wf.size(); i = j + 1) {
        j = std::min(wf.find_first_of(L"/\\", i), wf.size());
        std::wstring u = wf.substr(i, j - i);
        if (device(u))
            return "'" + narrow(u) + "' names a device on Windows";
        if (!u.empty() && u.back() == L'.' && u != L"." && u != L"..")
            return "'" + narrow(u) + "' ends in a dot, which Windows drops";
    }
    return "";
}

static std::string begin()
{
    cp = CP_UTF8;
    wf = widen(f, cp, MB_ERR_INVALID_CHARS);
    if (wf.empty()) {
        cp = CP_ACP;
        wf = widen(f, cp, 0);
    }
    std::string why = refused();
    if (!why.empty())
        return why;
    hold();
    fout = _wopen(wf.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    int e = errno;
    cut = fout >= 0;
    release();
    return fout >= 0 ? "" : std::strerror(e);
}

static bool folder(const std::string &t)
{
    std::wstring u = widen(t, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (u.empty())
        u = widen(t, CP_ACP, 0);
    struct _stat64 st = {};
    return _wstat64(u.c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

static bool put(const char *t, std::size_t len)
{
    hold();
    doing = "a write to it";
    while (len > 0) { // len is at most the size of a buffer
        int did = _write(fout, t, static_cast<unsigned>(len));
        if (did < 0)
            break;
        t += did;
        len -= static_cast<std::size_t>(did);
    }
    release();
    return len == 0;
}

// Empties and removes the closed cut-off file f; false if it stays.
static bool scrap()
{
    int fd = _wopen(wf.c_str(), _O_WRONLY | _O_TRUNC);
    if (fd >= 0)
        _close(fd);
    return _wunlink(wf.c_str()) == 0;
}

static void finish(int e)
{
    hold();
    doing = "closing it";
    if (_close(fout) != 0 && e == 0)
        e = errno;
    fout = -1;
    if (e != 0) {
        fail("cannot write " + f, std::strerror(e));
        if (!scrap())
            fail("cannot remove " + f, std::strerror(errno));
    }
    cut = false;
    release();
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The signals that end a run.  While they are held, `was` keeps the mask
// from before, which is then put back as it was: a signal that the caller
// had blocked stays blocked.
static const int ends[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU};
static sigset_t held, was;
static volatile std::sig_atomic_t cut; // fout is open and not yet complete
static const char apart[] = "/";       // what separates the parts of a path

static void hold()
{
    sigprocmask(SIG_BLOCK, &held, &was);
}

static void release()
{
    sigprocmask(SIG_SETMASK, &was, nullptr);
}

// Writes t on standard error from the signal handler, where stdio is not
// safe to use.
static void note(const char *t, std::size_t len)
{
    if (::write(STDERR_FILENO, t, len) < 0)
        return; // nowhere left to say it
}

// Handles a signal that ends the run: empties and removes the cut-off file,
// then ends by the same signal, so that a shell or make sees the run
// interrupted.  f was built before the file was opened and stays as it is
// until the file is complete.
static void stop(int sig)
{
    if (cut) {
        static const char gone[] = "zel.generator: removed cut-off ";
        static const char kept[] = "zel.generator: cannot remove cut-off ";
        if (ftruncate(fout, 0) != 0) {
            // Nothing to empty: a device or FIFO stands in its place.
        }
        if (unlink(f.c_str()) == 0)
            note(gone, sizeof gone - 1);
        else
            note(kept, sizeof kept - 1);
        note(f.data(), f.size());
        note("\n", 1);
    }
    std::signal(sig, SIG_DFL);
    sigset_t u;
    sigemptyset(&u);
    sigaddset(&u, sig);
    sigprocmask(SIG_UNBLOCK, &u, nullptr);
    std::raise(sig);
}

// A write past the file-size limit, or to a pipe with no reader, fails like
// any other write, and is reported.  A signal that ends the run and was
// ignored when the program started (as under nohup) stays ignored.
static void ready()
{
    // A standard descriptor closed at start is given /dev/null, read-only,
    // so that no file of ours takes its number and gets what is written
    // there; a write to it still fails, as it would have.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDONLY) < 0)
            break; // then no file can take its place either
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&held);
    for (int sig : ends)
        sigaddset(&held, sig);
    struct sigaction a = {};
    a.sa_handler = stop;
    a.sa_mask = held;
    for (int sig : ends) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &a, nullptr);
    }
}

// O_NONBLOCK: with the signals held, an open that waits (on a FIFO with no
// reader) could not be interrupted; it fails at once instead.
static std::string begin()
{
    if (climbs(f, apart))
        return outside;
    hold();
    fout = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
    int e = errno;
    if (fout >= 0) {
        cut = 1;
        fcntl(fout, F_SETFL, 0);
    }
    release();
    return fout >= 0 ? "" : std::strerror(e);
}

static bool folder(const std::string &t)
{
    struct stat st = {};
    return stat(t.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Goes on where the system takes only part of the bytes.
static bool put(const char *t, std::size_t len)
{
    while (len > 0) {
        ssize_t did = ::write(fout, t, len);
        if (did < 0 && errno == EINTR)
            continue;
        if (did < 0)
            return false;
        t += did;
        len -= static_cast<std::size_t>(did);
    }
    return true;
}

// Empties and removes the closed cut-off file f; false if it stays.
static bool scrap()
{
    if (truncate(f.c_str(), 0) != 0) {
        // Nothing to empty: a device or FIFO stands in its place.
    }
    return unlink(f.c_str()) == 0;
}

static void finish(int e)
{
    hold();
    if (::close(fout) != 0 && e == 0)
        e = errno;
    fout = -1;
    if (e != 0) {
        fail("cannot write " + f, std::strerror(e));
        if (!scrap())
            fail("cannot remove " + f, std::strerror(errno));
    }
    cut = 0;
    release();
}

#endif

// ---------------------------------------------------------------------------

// The cells are drawn from glibc's srand() and rand(), built in: every
// file is then what glibc's rand() gives, on any platform, and it costs a
// fraction as much, as glibc's rand() takes a lock on every call.  srand(u)
// sets 31 words from u by the Park-Miller recurrence, and copies the first
// three after them; from then on each word is the sum, modulo 2^32, of the
// words 3 and 31 before it.  The first 310 sums are thrown away, and rand()
// gives each later one, shifted right by one bit.
//
// The words are made a block at a time, and the block's cells with them,
// for the percentage p; the rows take the cells from the block.
static const std::size_t N = 16384; // words, and cells, in a block
static char z[N];                   // the cells of the block
static std::size_t q = N;           // the place in the block of the next draw

// r holds the 248 words before the block (see refill), then the block.
alignas(32) static std::uint32_t r[248 + N];

// The word at place j of the block.
static std::uint32_t block(std::size_t j)
{
    return r[248 + j];
}

// Draws the cells of the c words v into o.  A cell is 1 when k = u % 100
// + 1 is at most p, u being rand()'s value, the word shifted right by one
// bit; that is, when u % 100 < p.  A plain loop without a branch or a
// division: the compiler makes it a vector loop.
//
// The remainder by 100 without a division, checked for every word: 2^17
// leaves 72 by 200, so l = v % 2^17 + 72 (v / 2^17) leaves by 200 what v
// does, 2 (u % 100) or one more.  l is below 2^22 and 200 d is 2^32 + 104,
// d being ceil(2^32 / 200), so e = l d mod 2^32 lies from (l % 200) d to
// less than 2^22 above it.  Its top byte is then below h, the top byte of
// 2p d, just when u % 100 < p: 2p d less 2^24 is still above (2p - 1) d
// + 2^22, as d is above 2^24 + 2^22.  e is taken as v d + (v / 2^17) dd,
// dd being (72 - 2^17) d, which saves clearing the bits above 2^17.
static const std::uint32_t d = 21474837, dd = (72u - (1u << 17)) * d;

// Whether the cells need the test: where p is 0 or less, or 100 or more,
// every cell is the same digit.
static bool tested()
{
    return p > 0 && p < 100;
}

// h for p, which is 1 to 99 here.
static std::uint32_t high()
{
    return 2 * static_cast<std::uint32_t>(p) * d >> 24;
}

static void spell(char *o, const std::uint32_t *v, std::size_t c)
{
    const std::uint32_t h = high();
    for (std::size_t i = 0; i < c; i++) {
        std::uint32_t e = v[i] * d + (v[i] >> 17) * dd;
        // The top byte less h has its sign bit set just when it is below
        // h.  Where no vector unit takes the loop, a comparison may be
        // made a branch, which random cells mispredict half the time.
        o[i] = static_cast<char>('0' + (((e >> 24) - h) >> 31));
    }
}

// Makes the next block, words and cells, from the 248 words at the end of
// r.  The rule takes each word from the words 3 and 31 before it, so that a
// vector of eight words would wait on its own lanes.  Taken over and over,
// the rule gives each word from words a multiple of eight before it alone:
//
//   word i = word i-24 + word i-248 + 8 (word i-40 + word i-96)
//            - 4 (word i-80 + word i-192) + 6 word i-136
//
// as 1 - x^3 - x^31 divides the product of 1 - (wx)^3 - (wx)^31 over the
// eighth roots of unity w, which is 1 - x^24 - 8x^40 + 4x^80 - 8x^96
// - 6x^136 + 4x^192 - x^248.  The compiler makes this plain loop a vector
// loop, whose loads never wait on a store.
static void refill()
{
    std::copy(std::end(r) - 248, std::end(r), r);
    for (std::size_t i = 248; i < std::size(r); i++) {
        // 6a as 8a - 4a + 2a, in shifts: not every vector unit multiplies.
        std::uint32_t a = r[i - 136];
        r[i] = r[i - 24] + r[i - 248] + ((r[i - 40] + r[i - 96]) << 3) +
               ((a - r[i - 80] - r[i - 192]) << 2) + (a << 1);
    }
    if (tested())
        spell(z, r + 248, N);
    q = 0;
}

// srand(u).  The Park-Miller step is taken in Schrage's way, on the word
// as a signed value, as glibc does, so seeds of 2^31 and over give its
// words too.  The sums are taken up to the word before the one rand()
// gives first, word 344, and the last 248 left at the end of r, from where
// the first block is made.
static void seed(std::uint32_t u)
{
    std::uint32_t t[344];
    auto a = static_cast<std::int32_t>(u != 0 ? u : 1);
    t[0] = static_cast<std::uint32_t>(a);
    for (int i = 1; i < 31; i++) {
        std::int64_t v = 16807LL * (a % 127773) - 2836LL * (a / 127773);
        a = static_cast<std::int32_t>(v < 0 ? v + 2147483647 : v);
        t[i] = static_cast<std::uint32_t>(a);
    }
    std::copy(t, t + 3, t + 31);
    for (std::size_t i = 34; i < std::size(t); i++)
        t[i] = t[i - 3] + t[i - 31];
    std::copy(std::end(t) - 248, std::end(t), std::end(r) - 248);
}

// ---------------------------------------------------------------------------
// What differs by processor: where it has a wider vector unit than the
// compiler may assume, the blocks are also made with it, chosen when the
// program starts.  Each block has the same functions:
//
//   wide()      whether this processor has it
//   wstart()    makes the first block after seed(), as refill() would
//   wrefill()   what refill() does, with it
//   wblock(j)   what block(j) gives, for the blocks they make

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

static bool wide() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// With AVX2, a block is made as eight runs of L words, one in each lane of
// a register: lane s of row 31 + t of y holds word s L + t of the block.
// Each row is then the sum of the rows 3 and 31 before it, one addition
// for eight words, where refill() takes seven terms.  Rows 0 to 30 hold
// the 31 words before each run, and rows from L + 31 on the 30 words after.
//
// A run begins from the 31 words before it, found by jumping ahead: as a
// word is the sum of the words 3 and 31 before it, that is, as x^31 = x^28
// + 1, the word m on from 31 given words is their sum with the coefficients
// of x^m mod x^31 - x^28 - 1.  From the 31 words before the block, run s
// begins s L on; each next run in a lane begins 7L on from where the
// lane's run ended, as the other seven runs lie between.
static const std::size_t L = N / 8;
alignas(32) static std::uint32_t y[31 + L + 33][8];

// Polynomials modulo x^31 - x^28 - 1, by their coefficients.
struct Poly {
    std::uint32_t c[31];
};

static constexpr Poly times(const Poly &a, const Poly &b)
{
    std::uint32_t t[61] = {};
    for (std::size_t i = 0; i < 31; i++)
        for (std::size_t j = 0; j < 31; j++)
            t[i + j] += a.c[i] * b.c[j];
    for (std::size_t i = 60; i >= 31; i--) { // x^i as x^(i-3) + x^(i-31)
        t[i - 3] += t[i];
        t[i - 31] += t[i];
    }
    Poly u{};
    for (std::size_t i = 0; i < 31; i++)
        u.c[i] = t[i];
    return u;
}

// The coefficients of each lane's jump: s L for lane s when first, 7L for
// every lane when not.
struct Jump {
    alignas(32) std::uint32_t c[31][8];
};

static constexpr Jump jump(bool first)
{
    Poly x{}, a{};
    x.c[1] = 1;
    for (std::size_t i = 1; i < L; i *= 2) // x^L, as L is a power of 2
        x = times(x, x);
    a.c[0] = 1;
    Jump j{};
    for (std::size_t s = 0; s < 8; s++, a = times(a, x))
        for (std::size_t i = 0; i < 31; i++)
            j.c[i][s] = a.c[i];
    for (std::size_t s = 0; !first && s < 7; s++)
        for (std::size_t i = 0; i < 31; i++)
            j.c[i][s] = j.c[i][7];
    return j;
}

static constexpr Jump first = jump(true), later = jump(false);

__attribute__((target("avx2"))) static __m256i at(const std::uint32_t *t)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(t));
}

__attribute__((target("avx2"))) static void set(std::uint32_t *t, __m256i v)
{
    _mm256_store_si256(reinterpret_cast<__m256i *>(t), v);
}

// Makes the rows from i on, c of them or up to two more, keeping the last
// three in registers, as a row read back from memory just after it was
// stored would wait for the store.
__attribute__((target("avx2"))) static void sums(std::size_t i, std::size_t c)
{
    __m256i a = at(y[i - 3]), e = at(y[i - 2]), g = at(y[i - 1]);
    for (std::size_t t = i; t < i + c; t += 3) {
        set(y[t], a = _mm256_add_epi32(a, at(y[t - 31])));
        set(y[t + 1], e = _mm256_add_epi32(e, at(y[t - 30])));
        set(y[t + 2], g = _mm256_add_epi32(g, at(y[t - 29])));
    }
}

// Sets rows 0 to 30 from the 31 rows from L on, each lane jumping as j
// says: row i is the sum of rows L + i to L + i + 30 by the coefficients.
__attribute__((target("avx2"))) static void leap(const Jump &j)
{
    sums(31 + L, 30);
    for (std::size_t i = 0; i < 31; i += 8) {
        __m256i a[8] = {};
        for (std::size_t l = 0; l < 31; l++)
            for (std::size_t t = 0; t < 8; t++)
                a[t] = _mm256_add_epi32(a[t], _mm256_mullo_epi32(at(j.c[l]), at(y[L + i + t + l])));
        for (std::size_t t = 0; t < 8 && i + t < 31; t++)
            set(y[i + t], a[t]);
    }
}

// Draws the cells of rows 31 + i to 62 + i into z: 32 cells of each run.
// They come out of the registers as rows of runs, and are turned into runs
// of cells: the top bytes of four rows are packed into one register, with
// saturation that never takes place, and compared with h; a byte shuffle
// then makes each group of four bytes four cells of one run, and eight
// such registers are transposed as eight by eight groups.
__attribute__((target("avx2"))) static void wspell(std::size_t i)
{
    const __m256i d1 = _mm256_set1_epi32(static_cast<int>(d));
    const __m256i d2 = _mm256_set1_epi32(static_cast<int>(dd));
    const __m256i h = _mm256_set1_epi8(static_cast<char>(high())), one = _mm256_set1_epi8('1');
    const __m256i turn = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                          4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m256i g[8]; // lane s of g[t]: the cells of rows 31 + i + 4t to 34 + i + 4t of run s
    for (std::size_t t = 0; t < 8; t++) {
        __m256i u[4];
        for (std::size_t l = 0; l < 4; l++) {
            __m256i v = at(y[31 + i + 4 * t + l]);
            __m256i e = _mm256_add_epi32(_mm256_mullo_epi32(v, d1),
                                         _mm256_mullo_epi32(_mm256_srli_epi32(v, 17), d2));
            u[l] = _mm256_srli_epi32(e, 24);
        }
        __m256i v =
            _mm256_packus_epi16(_mm256_packus_epi32(u[0], u[1]), _mm256_packus_epi32(u[2], u[3]));
        v = _mm256_shuffle_epi8(v, turn);
        // A top byte of h or more, max(v, h) == v, gives -1, which makes '1' a '0'.
        g[t] = _mm256_add_epi8(one, _mm256_cmpeq_epi8(_mm256_max_epu8(v, h), v));
    }
    __m256i a[8], e[8];
    for (std::size_t t = 0; t < 8; t += 2) {
        a[t] = _mm256_unpacklo_epi32(g[t], g[t + 1]);
        a[t + 1] = _mm256_unpackhi_epi32(g[t], g[t + 1]);
    }
    for (std::size_t t = 0; t < 8; t += 4)
        for (std::size_t l = 0; l < 2; l++) {
            e[t + 2 * l] = _mm256_unpacklo_epi64(a[t + l], a[t + l + 2]);
            e[t + 2 * l + 1] = _mm256_unpackhi_epi64(a[t + l], a[t + l + 2]);
        }
    for (std::size_t s = 0; s < 4; s++) {
        __m256i lo = _mm256_permute2x128_si256(e[s], e[s + 4], 0x20);
        __m256i hi = _mm256_permute2x128_si256(e[s], e[s + 4], 0x31);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(z + s * L + i), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(z + (s + 4) * L + i), hi);
    }
}

// Makes the runs from rows 0 to 30, and their cells, 32 rows at a time,
// while the rows are at hand.
__attribute__((target("avx2"))) static void runs()
{
    for (std::size_t i = 0; i < L; i += 32) {
        sums(31 + i, 32);
        if (tested())
            wspell(i);
    }
    q = 0;
}

static void wstart()
{
    const std::uint32_t *v = std::end(r) - 31; // the 31 words before the block
    for (std::size_t i = 0; i < 31; i++)
        std::fill(std::begin(y[L + i]), std::end(y[L + i]), v[i]);
    leap(first);
    runs();
}

static void wrefill()
{
    leap(later);
    runs();
}

static std::uint32_t wblock(std::size_t j)
{
    return y[31 + j % L][j / L];
}

#else

static bool wide() noexcept
{
    return false;
}

static void wstart()
{
    refill();
}

static void wrefill()
{
    refill();
}

static std::uint32_t wblock(std::size_t j)
{
    return block(j);
}

#endif

// ---------------------------------------------------------------------------

static const bool avx = wide(); // the blocks are made by wstart() and wrefill()

// Draws the current row and writes it; false if a write fails.
static bool row()
{
    for (auto j = static_cast<std::size_t>(std::max(m, 0));;) { // j: cells still to draw
        std::size_t c = std::min(j, w);
        for (std::size_t o = 0; o < c;) {
            if (q == N)
                (avx ? wrefill : refill)();
            std::size_t t = std::min(c - o, N - q);
            if (tested())
                std::copy(z + q, z + q + t, b + o);
            else
                std::fill(b + o, b + o + t, p > 0 ? '1' : '0');
            q += t;
            // k, which the cells no longer need, is kept for the last one.
            k = static_cast<int>(((avx ? wblock : block)(q - 1) >> 1) % 100) + 1;
            o += t;
        }
        j -= c;
        if (j == 0)
            b[c++] = '\n';
        if (!put(b, c))
            return false;
        if (j == 0)
            return true;
    }
}

// Writes the size line and the grid, each line in one write as soon as it
// is complete; false if a write fails.
static bool grid()
{
    int len = std::snprintf(b, sizeof b, "%d %d\n", n, m);
    if (!put(b, static_cast<std::size_t>(len)))
        return false;
    seed(static_cast<std::uint32_t>(x));
    (avx ? wstart : refill)();
    for (int i = 1; i <= n; i++)
        if (!row())
            return false;
    return true;
}

// Writes the test file f for the current record.  One that fails part way
// is emptied and removed, so that no cut-off file is left looking complete.
static void make()
{
    if (f.find('\0') != std::string::npos) { // the system would take a shorter name
        fail("cannot create " + f, "name contains a NUL byte");
        return;
    }
    std::string why = begin();
    if (!why.empty()) {
        fail("cannot create " + f, why);
        // As the file goes into zel.NAME, so does the folder of a name.
        std::string top = s.substr(0, s.find_first_of(apart));
        if (why != outside && top.size() < s.size() && !folder("zel." + top) && folder(top))
            say(where(begun) + "note: '" + top +
                "' is a folder, but the name writes into the folder 'zel." + top +
                "', which does not exist");
        return;
    }
    finish(grid() ? 0 : errno);
}

// Closes standard output, whose last failure may show only now, and
// returns the exit status.
static int done()
{
    if (std::fclose(stdout) != 0 && !lost)
        fail("cannot write standard output", std::strerror(errno));
    return status;
}

static const char help[] =
    "Usage: zel.generator [--help | --version]\n"
    "Write the grid test files listed in zel.data.txt, in the current directory.\n"
    "\n"
    "Each record of zel.data.txt is five fields separated by whitespace:\n"
    "  NAME ROWS COLUMNS SEED PERCENTAGE\n"
    "and becomes the file zel.NAME.in: a line \"ROWS COLUMNS\", then ROWS lines\n"
    "of COLUMNS digits, each 1 when rand() % 100 + 1, after srand(SEED), is at\n"
    "most PERCENTAGE, and 0 otherwise.  These are glibc's srand and rand, built\n"
    "in: the files are the ones they give, whatever the C library.  Each file's\n"
    "name is printed on standard output as the file is begun.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 if every record was read and every file written; 1 if\n"
    "anything failed, as reported on standard error; 2 for a wrong argument;\n"
    "128+N if signal N ended the run (on Windows, 0xC000013A after Ctrl-C),\n"
    "which empties and removes the file being written.\n"
    "See zel.generator(1) for the details.\n";

// The run takes no arguments: there are only --help and --version, alone.
// Anything else is refused before any file is touched, so that a file named
// here is never mistaken for a request to rewrite this folder's files.
static int options(int argc, char **argv)
{
    std::string a = argv[1];
    bool known = a == "--help" || a == "--version";
    if (known && argc == 2) {
        std::fputs(a == "--help" ? help : "zel.generator " ZEL_VERSION "\n", stdout);
        return done();
    }
    std::string arg = known ? argv[2] : a;
    say("unexpected argument '" + arg + "'");
    if (!arg.empty() && arg[0] != '-')
        say(std::string("note: the control file is always ") + data +
            ", in the current folder: run zel.generator there, with no arguments");
    std::fputs("Try 'zel.generator --help' for more information.\n", stderr);
    return 2;
}

int main(int argc, char **argv)
{
    ready();
    if (argc > 1)
        return options(argc, argv);
    fin = std::fopen(data, "r");
    if (!fin) {
        fail(std::string("cannot open ") + data, std::strerror(errno));
        return status;
    }
    if (unmarked())
        while (record()) {
            f = "zel." + s + ".in";
            announce();
            make();
        }
    std::fclose(fin);
    return done();
}

// zel.generator: writes the grid test files listed in zel.data.txt.
//
// Each record of the control file (name, rows, columns, seed, percentage)
// becomes the file zel.NAME.in: the size line, then the rows of 0/1 cells,
// a cell being 1 when rand() % 100 + 1, after srand(seed), is at most the
// percentage.  The file names go to standard output as the files are begun;
// failures go to standard error and make the exit status 1.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef ZEL_VERSION
#error "ZEL_VERSION is set by the build"
#endif

static const char data[] = "zel.data.txt";

static std::FILE *fin;  // the control file
static std::FILE *fout; // the test file being written
static std::string s;   // test name
static int n, m, x, p;  // rows, columns, seed, percentage
static int k;           // the value drawn for the current cell, 1 to 100

static int line = 1;   // line of the control file the last character read is on
static bool nl;        // the last character read was a newline
static bool lost;      // standard output has failed and been reported
static int status = 0; // exit status

// A row is drawn into b and written a chunk at a time, so memory stays the
// same however long the row; a row that fits goes out in a single write.
static char b[1 << 16];
static const int w = sizeof b - 1; // cells in a chunk; room is kept for '\n'

// Writes "zel.generator: T" on standard error.  Names from the control
// file are written as they are, even with a NUL in them.
static void say(const std::string &t)
{
    std::string u = "zel.generator: " + t + "\n";
    std::fwrite(u.data(), 1, u.size(), stderr);
}

// Reports a failure as "zel.generator: WHAT: WHY" and remembers it.
static void fail(const std::string &what, const std::string &why)
{
    say(what + ": " + why);
    status = 1;
}

// Reports a fault in the field `what` of the control file on line `at`.
static bool fault(int at, const char *what, const std::string &why)
{
    fail(std::string(data) + ":" + std::to_string(at) + ": " + what, why);
    return false;
}

// Reads a character of the control file and counts lines.  A line is
// counted once a character follows its newline, so at the end of the file
// `line` is the last line there is.  After a read error, which is reported
// once, the file reads as ended.
static int get()
{
    if (std::ferror(fin))
        return EOF;
    int c = std::getc(fin);
    if (c == EOF) {
        if (std::ferror(fin))
            fail(std::string("cannot read ") + data, std::strerror(errno));
        return c;
    }
    if (nl)
        line++;
    nl = c == '\n';
    return c;
}

// Skips whitespace and returns the character after it.
static int skip()
{
    int c;
    while ((c = get()) != EOF && std::isspace(c))
        ;
    return c;
}

// Appends c and the rest of its word to t.
static void word(std::string &t, int c)
{
    for (; c != EOF && !std::isspace(c); c = get())
        t += static_cast<char>(c);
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
    std::string t; // the field as read, for a message
    bool neg = c == '-';
    if (c == '-' || c == '+') {
        t += static_cast<char>(c);
        c = get();
    }
    std::size_t sign = t.size();
    long long a = 0;
    for (; c != EOF && std::isdigit(c); c = get()) {
        t += static_cast<char>(c);
        if (a <= 2147483648LL) // past that the value is out of range anyway
            a = a * 10 + (c - '0');
    }
    if (std::ferror(fin))
        return false;
    if (t.size() == sign) {
        word(t, c);
        return fault(at, what, "'" + t + "' is not a number");
    }
    if (a > (neg ? 2147483648LL : 2147483647LL)) {
        word(t, c);
        return fault(at, what, "'" + t + "' is out of range");
    }
    // What ends the number begins the next field.  Whitespace is dropped
    // instead, as the next field skips it anyway and a newline read twice
    // would count its line twice.
    if (c != EOF && !std::isspace(c))
        std::ungetc(c, fin);
    v = static_cast<int>(neg ? -a : a);
    return true;
}

// Reads the next record into s, n, m, x and p.  False at the end of the
// control file, and at a record that cannot be read, which is reported.
static bool record()
{
    int c = skip();
    if (c == EOF)
        return false;
    s.clear();
    word(s, c);
    return num(n, "rows") && num(m, "columns") && num(x, "seed") && num(p, "percentage");
}

// Prints the test file name, flushed so that it shows before the file is
// written.  The first failure of standard output is reported; the files
// are still written.
static void announce(const std::string &f)
{
    std::fwrite(f.data(), 1, f.size(), stdout);
    std::putchar('\n');
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !lost) {
        lost = true;
        fail("cannot write standard output", std::strerror(errno));
    }
}

// Draws the current row and writes it; false if a write fails.
static bool row()
{
    for (int j = std::max(m, 0);;) { // j: cells still to draw
        int c = std::min(j, w);
        char *q = b;
        for (const char *e = b + c; q != e; q++) {
            k = std::rand() % 100 + 1;
            *q = "01"[k <= p]; // a branch here would be mispredicted half the time
        }
        j -= c;
        if (j == 0)
            *q++ = '\n';
        auto len = static_cast<std::size_t>(q - b);
        if (std::fwrite(b, 1, len, fout) != len)
            return false;
        if (j == 0)
            return true;
    }
}

// Writes the size line and the grid; false if a write fails.
static bool grid()
{
    if (std::fprintf(fout, "%d %d\n", n, m) < 0)
        return false;
    std::srand(static_cast<unsigned>(x));
    for (int i = 1; i <= n; i++)
        if (!row())
            return false;
    return true;
}

// Writes the test file f for the current record.  A file that fails part
// way is removed, so that no cut-off file is left looking complete.
static void write(const std::string &f)
{
    if (f.find('\0') != std::string::npos) { // the system would take a shorter name
        fail("cannot create " + f, "name contains a NUL byte");
        return;
    }
    fout = std::fopen(f.c_str(), "w");
    if (!fout) {
        fail("cannot create " + f, std::strerror(errno));
        return;
    }
    // Lines are put together in b; unbuffered, each write of b is one
    // system call, so every line reaches the file as soon as it is complete.
    std::setvbuf(fout, nullptr, _IONBF, 0);
    bool ok = grid();
    int e = errno;
    if (std::fclose(fout) != 0 && ok) {
        ok = false;
        e = errno;
    }
    fout = nullptr;
    if (!ok) {
        fail("cannot write " + f, std::strerror(e));
        if (std::remove(f.c_str()) != 0)
            fail("cannot remove " + f, std::strerror(errno));
    }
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
    "most PERCENTAGE, and 0 otherwise.  Each file's name is printed on standard\n"
    "output as the file is begun.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 if every record was read and every file written; 1 if\n"
    "anything failed, as reported on standard error; 2 for a wrong argument.\n"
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
    say("unexpected argument '" + std::string(known ? argv[2] : a) + "'");
    std::fputs("Try 'zel.generator --help' for more information.\n", stderr);
    return 2;
}

int main(int argc, char **argv)
{
    if (argc > 1)
        return options(argc, argv);
    fin = std::fopen(data, "r");
    if (!fin) {
        fail(std::string("cannot open ") + data, std::strerror(errno));
        return status;
    }
    while (record()) {
        std::string f = "zel." + s + ".in";
        announce(f);
        write(f);
    }
    std::fclose(fin);
    return done();
}

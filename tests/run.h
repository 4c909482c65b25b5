// Runs the built zel.generator as a user would: in a scratch folder of its
// own, with a control file, reading back what it prints, its exit status
// and the files it leaves.  Each part below stands in a file of its own:
// the processes (run.cpp), the cell oracle (glibc.cpp), what output and
// files are compared with (compare.cpp), the user whom permissions stop
// (users.cpp), a pseudo-terminal (terminal.cpp), and runs stopped at the
// moment that matters (trace.cpp).
//
// The program may be one built for another system, started through a
// runner such as an emulator; these variables say so:
//   ZEL_PROGRAM  the program to run, instead of the one built with the tests
//   ZEL_RUNNER   the command that runs it, words separated by blanks
//   ZEL_SYSTEM   "windows" for a Windows program: its lines end with CRLF,
//                and the cases Windows cannot show are skipped
//   ZEL_PATH     the block maker it takes, which --version must name; for
//                the program built with the tests, this processor says
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fs = std::filesystem;

// What the program's standard output is connected to.
enum class Out {
    pipe,     // read back into Result::out
    merged,   // the same pipe as standard error, so the order of the two shows
    full,     // /dev/full: every write fails
    closed,   // no standard output at all
    gone,     // a pipe whose reader has gone
    terminal, // a pseudo-terminal, raw, whose output is read back into Result::out
};

// The signals as the program starts.
struct Signals {
    std::vector<int> ignored = {}; // ignored, as under nohup
    std::vector<int> blocked = {}; // blocked
    std::vector<int> pending = {}; // blocked, and already pending
};

// The limits the program runs under.
struct Limits {
    // RLIMIT_FSIZE in bytes, or -1 for none.  SIGXFSZ is left at its
    // default, as a shell's ulimit -f leaves it.
    long fsize = -1;
    long memory = -1; // RLIMIT_AS in bytes, or -1 for none
    int seconds = 60; // after which a run that has not ended is ended by SIGALRM
};

// A user the program runs as, not the test's own, or -1s for the test's;
// see UNPRIVILEGED.
struct User {
    long uid = -1, gid = -1;
};

struct Options {
    std::vector<std::string> args;
    Out out = Out::pipe;
    bool noerr = false; // standard error closed
    Signals signals = {};
    Limits limits = {};
    int umask = -1; // the umask it starts with, or -1 for the test's own
    // Run in the child just before the program starts, for a set-up that
    // only the child can make (a controlling terminal, say).
    std::function<void()> setup = {};
    bool traced = false; // started stopped, for the test to trace with ptrace
    User user = {};
};

struct Result {
    std::string out, err;
    int status; // exit status, or 128 + signal
    int signal; // the signal that ended it, or 0
    long peak;  // its peak resident size in KiB, with its runner's, if any
};

// A program started and not yet waited for.
struct Running {
    pid_t pid;
    int out, err; // the read ends of its pipes, or -1
    Result sofar; // what it has printed so far, where a test has looked
};

// run.cpp: the program, as this suite runs it.

// Whether the program is a Windows one.
bool windows();
// Whether it runs through a runner, such as an emulator.
bool emulated();
// The newline of the program's system.
const char *eol();

// The signal that interrupts a run: sig, or for a Windows program SIGINT,
// which wine gives it as a Ctrl-C.
int interrupt(int sig);

// Whether the run was ended by interrupt(sig): by that signal, or for a
// Windows program with STATUS_CONTROL_C_EXIT (0xC000013A), of which wine
// passes on the low byte as the exit status.
::testing::AssertionResult endedby(const Result &r, int sig);

// glibc.cpp: the cell oracle.

// The test file that srand(x) and rand() give for n rows, m columns and
// percentage p.
std::string expected(int n, int m, int x, int p);
// The `count` rows of that file from row `from` on, counted from 0.
std::string rows(long long from, int count, int m, int x, int p);
// Whether the oracle draws what this C library's srand() and rand() do,
// as glibc's.
bool glibcdraws();

// compare.cpp: what a run's output and files are compared with.

// Whether two sets of files, by name, are the same; if not, says where
// they first differ rather than printing them whole.
::testing::AssertionResult same(const std::map<std::string, std::string> &got,
                                const std::map<std::string, std::string> &want);

// Whether text is safe to send to a terminal: UTF-8 throughout, in its
// shortest form, with no control but the newline, nothing that reorders
// the text around it, and nothing that looks like a space or like
// nothing, by Unicode's rule where its data is here (unicode.h).
::testing::AssertionResult safe(const std::string &text);

// The bytes t as a shell's printf takes them, to paste: printf 'T'.
std::string pasteable(const std::string &t);

// users.cpp: a user whom permissions stop.

// Has the run made as a user whom permissions stop, where the test is
// root: the user nobody.  Says why it cannot, where it cannot: then the
// case is skipped, with that reason.
std::string unprivileged(Options &o);
#define UNPRIVILEGED(o)                                                                            \
    do {                                                                                           \
        std::string why = unprivileged(o);                                                         \
        if (!why.empty())                                                                          \
            GTEST_SKIP() << why;                                                                   \
    } while (0)
// Readies a run as `user`, who may not reach the program where it was
// built, nor the scratch folder `dir`: `program` becomes a copy beside the
// folder, which becomes the user's, in a `root` they may pass through.
void foruser(const User &user, std::string &program, const fs::path &root, const fs::path &dir);
// Becomes `user`, in the child that runs the program; false, said on
// standard error, where it cannot.
bool becomeuser(const User &user);

// terminal.cpp: a pseudo-terminal.

// A pseudo-terminal, raw, so that what is written to either end reaches
// the other byte for byte, newline or not: {master, terminal}, or -1s,
// which fail the case.
std::pair<int, int> rawterminal();

// Waits until cond holds, looking again every millisecond; false if it
// still does not after a minute.
bool until(const std::function<bool()> &cond);

// A scratch folder for one test; removed afterwards.
class Scratch : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes text as the control file; where ZEL_CORPUS names a folder,
    // also there, as a seed for the fuzzer (tests/fuzz).
    void control(const std::string &text) const;
    void put(const std::string &name, const std::string &text) const;
    std::string get(const std::string &name) const;
    // The size of a file, or -1 if there is none.
    long size(const std::string &name) const;
    // Whether the running program has the file open.
    bool holds(const Running &p, const std::string &name) const;

    Result run(const Options &o = {}) const { return finish(start(o)); }
    Running start(const Options &o = {}) const;
    // Reads what the program prints until it ends, and waits for it.
    static Result finish(const Running &p);
    // Reads what the program prints until what it has printed so far
    // satisfies cond; false if it ends first, or a minute passes.
    static bool printed(Running &p, const std::function<bool(const Result &)> &cond);

    // trace.cpp: runs stopped at the moment that matters.
    //
    // Starts a run on the control file `records`, with the options o,
    // traced from its start, and stopped there.
    Running traced(const std::string &records, Options o = {}) const;
    // Starts a run on the control file `records`, which holds a record
    // "big" too big to write whole in a minute, and stops it at a write to
    // zel.big.in once that holds more than 100,000 bytes; sends it the
    // signals `sigs` there, and lets it go on.  The signals are then
    // pending, and land while the file is incomplete, however slow the
    // machine.
    Running midway(const std::string &records, const std::vector<int> &sigs, Options o = {}) const;
    // Starts a run on the control file `records`, and stops it as the
    // close of the test file `file` returns, the file complete; sends it
    // the signals `sigs` there, and lets it go on.
    Running closing(const std::string &records, const std::string &file,
                    const std::vector<int> &sigs) const;
    // The same, but as the open that creates `file` returns, the file
    // created and empty.
    Running opening(const std::string &records, const std::string &file,
                    const std::vector<int> &sigs) const;
    // Whether the running program sleeps in a write to the pipe or FIFO
    // whose other end is the test's fd: a write that waits for room.
    static bool blocked(const Running &p, int fd);

    // Every regular file below the folder but the control file, by its
    // path relative to the folder, with its contents.
    std::map<std::string, std::string> files() const;

    fs::path root_, dir_;
};

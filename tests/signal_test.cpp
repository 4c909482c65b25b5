// Signals that end a run: the file being written is removed, the program
// ends by the signal it got, and a file already complete is kept.  A
// Windows program gets Ctrl-C alone, which wine gives it for SIGINT.

#include "run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A small record, then one too big to finish before the test interrupts
// it, then one that must never be begun.
const char records[] = "small 2 3 1 50\nbig 100000 10000 2 50\nafter 1 1 1 50\n";

class Interrupted : public Scratch {
  protected:
    // Starts a run on records and waits until the big file is well begun.
    Running midway(Options o = {})
    {
        control(records);
        // Should the signal be lost, the run stops here, and fails the
        // test with a write diagnostic, instead of writing the whole
        // gigabyte.  Windows has no such limit.
        if (!windows())
            o.fsize = 1L << 28;
        Running p = start(o);
        EXPECT_TRUE(until([&] { return size("zel.big.in") > 100000; })) << "it never grew";
        return p;
    }

    // What every interrupted run leaves: the file before stands, the cut-off
    // one is gone and said to be, and nothing after it was begun.
    void removed(const Result &r, int sig)
    {
        EXPECT_TRUE(endedby(r, sig));
        EXPECT_EQ(r.out, "zel.small.in\nzel.big.in\n");
        EXPECT_EQ(r.err, "zel.generator: removed cut-off zel.big.in\n");
        EXPECT_TRUE(same(files(), {{"zel.small.in", expected(2, 3, 1, 50)}}));
    }

    Running waiting(const Options &o, int &w);

    static void feed(int w, const std::string &t)
    {
        EXPECT_EQ(::write(w, t.data(), t.size()), static_cast<ssize_t>(t.size()));
    }
};

// Skips a case that needs the POSIX signals, which a Windows program does
// not get.
#define POSIX_SIGNALS()                                                                            \
    if (windows())                                                                                 \
    GTEST_SKIP() << "POSIX signals: wine gives a Windows program only SIGINT, as Ctrl-C"

class Ending : public Interrupted, public ::testing::WithParamInterface<int> {};

TEST_P(Ending, CutOffFileRemovedAndSignalPassedOn)
{
    int sig = GetParam();
    if (sig != SIGINT)
        POSIX_SIGNALS();
    Running p = midway();
    kill(p.pid, sig);
    removed(finish(p), sig);
}

INSTANTIATE_TEST_SUITE_P(Signals, Ending,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU),
                         [](auto &i) { return std::string(sigabbrev_np(i.param)); });

// Signals ignored when it starts (nohup, a background job) stay ignored:
// had SIGHUP or SIGINT been taken, the run would have ended by it.
TEST_F(Interrupted, IgnoredSignalsStayIgnored)
{
    POSIX_SIGNALS();
    Options o;
    o.ignored = {SIGHUP, SIGINT};
    Running p = midway(o);
    kill(p.pid, SIGHUP);
    kill(p.pid, SIGINT);
    kill(p.pid, SIGTERM);
    removed(finish(p), SIGTERM);
}

// Starts a run on a FIFO as its control file, feeds it a first record and
// waits until that record's file is complete and closed; w is then the
// FIFO's writing end.
Running Interrupted::waiting(const Options &o, int &w)
{
    EXPECT_EQ(mkfifo((dir_ / "zel.data.txt").c_str(), 0600), 0) << std::strerror(errno);
    Running p = start(o);
    w = -1; // the FIFO's writing end, once the program has opened it to read
    EXPECT_TRUE(until([&] {
        w = open((dir_ / "zel.data.txt").c_str(), O_WRONLY | O_NONBLOCK);
        return w >= 0;
    }));
    feed(w, "a 20 30 1 50\n");
    std::string a = expected(20, 30, 1, 50);
    EXPECT_TRUE(until([&] { return get("zel.a.in") == a && !holds(p, "zel.a.in"); }));
    return p;
}

// A run waiting on its control file has no file open: a signal then ends
// it and removes nothing, not even the file it has just closed.
TEST_F(Interrupted, CompleteFileKept)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to read";
    int w;
    Running p = waiting({}, w);
    kill(p.pid, SIGTERM);
    close(w);
    Result r = finish(p);
    EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status;
    EXPECT_EQ(r.out, "zel.a.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same(files(), {{"zel.a.in", expected(20, 30, 1, 50)}}));
}

// A signal that the caller blocked stays blocked for the whole run, files
// created and finished included: the run ends as if it had never come.
TEST_F(Interrupted, BlockedSignalStaysBlocked)
{
    POSIX_SIGNALS();
    Options o;
    o.blocked = {SIGINT};
    int w;
    Running p = waiting(o, w);
    kill(p.pid, SIGINT);
    feed(w, "b 3 3 2 50\n");
    close(w);
    Result r = finish(p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zel.a.in\nzel.b.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same(files(),
                     {{"zel.a.in", expected(20, 30, 1, 50)}, {"zel.b.in", expected(3, 3, 2, 50)}}));
}

} // namespace

// Signals that end a run: the file being written is removed, the program
// ends by the signal it got, and a file already complete is kept.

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
        // Should the signal be lost, the run stops here instead of filling
        // the disk, and fails the test with a write diagnostic.
        o.fsize = 1L << 28;
        Running p = start(o);
        EXPECT_TRUE(until([&] { return size("zel.big.in") > 100000; })) << "it never grew";
        return p;
    }

    // What every interrupted run leaves: the file before stands, the cut-off
    // one is gone and said to be, and nothing after it was begun.
    void removed(const Result &r, int sig)
    {
        EXPECT_EQ(r.signal, sig) << "status " << r.status;
        EXPECT_EQ(r.out, "zel.small.in\nzel.big.in\n");
        EXPECT_EQ(r.err, "zel.generator: removed cut-off zel.big.in\n");
        EXPECT_TRUE(same(files(), {{"zel.small.in", expected(2, 3, 1, 50)}}));
    }
};

TEST_F(Interrupted, CutOffFileRemovedAndSignalPassedOn)
{
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(sig));
        Running p = midway();
        kill(p.pid, sig);
        removed(finish(p), sig);
        fs::remove(dir_ / "zel.small.in");
    }
}

// Signals ignored when it starts (nohup, a background job) stay ignored:
// had SIGHUP or SIGINT been taken, the run would have ended by it.
TEST_F(Interrupted, IgnoredSignalsStayIgnored)
{
    Options o;
    o.ignored = {SIGHUP, SIGINT};
    Running p = midway(o);
    kill(p.pid, SIGHUP);
    kill(p.pid, SIGINT);
    kill(p.pid, SIGTERM);
    removed(finish(p), SIGTERM);
}

// A run waiting on its control file has no file open: a signal then ends
// it and removes nothing, not even the file it has just closed.
TEST_F(Interrupted, CompleteFileKept)
{
    ASSERT_EQ(mkfifo((dir_ / "zel.data.txt").c_str(), 0600), 0) << std::strerror(errno);
    Running p = start();
    int w = -1; // the FIFO's writing end, once the program has opened it to read
    ASSERT_TRUE(until([&] {
        w = open((dir_ / "zel.data.txt").c_str(), O_WRONLY | O_NONBLOCK);
        return w >= 0;
    }));
    const char rec[] = "a 20 30 1 50\n";
    ASSERT_EQ(::write(w, rec, sizeof rec - 1), static_cast<ssize_t>(sizeof rec - 1));
    std::string a = expected(20, 30, 1, 50);
    ASSERT_TRUE(until([&] { return get("zel.a.in") == a && !holds(p, "zel.a.in"); }));
    kill(p.pid, SIGTERM);
    close(w);
    Result r = finish(p);
    EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status;
    EXPECT_EQ(r.out, "zel.a.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same(files(), {{"zel.a.in", a}}));
}

} // namespace

// Signals that end a run: the file being written is removed, the program
// ends by the signal it got, and a file already complete is kept.  A
// Windows program gets Ctrl-C alone, which wine gives it for SIGINT.

#include "records.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A small record, then one too big to finish before the test interrupts
// it, then one that must never be begun.
const char records[] = "small 2 3 1 50\nbig 100000 10000 2 50\nafter 1 1 1 50\n";

class Interrupted : public Scratch {
  protected:
    // What every interrupted run leaves: the file before stands, the cut-off
    // one is gone and said to be, and nothing after it was begun.
    void removed(const Result &r, int sig)
    {
        EXPECT_TRUE(endedby(r, sig));
        EXPECT_EQ(r.out, "zel.small.in\nzel.big.in\n");
        EXPECT_EQ(r.err, "zel.generator: removed cut-off zel.big.in\n");
        EXPECT_TRUE(same(files(), {{"zel.small.in", expected(2, 3, 1, 50)}}));
    }

    Running reading(const Options &o, int &w);
    Running waiting(const Options &o, int &w);

    // A run of `count` 1x1 records, the Ith named name(I) with the seed I,
    // over files that each hold `old`: a file never begun keeps it, and so
    // differs from one removed.
    static constexpr const char *old = "an older file\n";
    using Names = std::function<std::string(int)>;
    void many(int count, const Names &name)
    {
        std::string text;
        for (int i = 0; i < count; i++)
            text += name(i) + " 1 1 " + std::to_string(i) + " 50\n";
        control(text);
        for (int i = 0; i < count; i++)
            put("zel." + name(i) + ".in", old);
    }

    // Checks that such a run, ended by sig, has left no file cut off
    // without a word: each file announced before the last is complete; the
    // last is complete, or as it was, never begun, or gone and said to be;
    // and every other file is as it was.  A file is announced before it is
    // begun, so those after the last announced are told from any the run
    // would write by their size alone, and are not read.  Puts back the
    // files it changed.
    void whole(const Result &r, int sig, int count, const Names &name)
    {
        EXPECT_TRUE(endedby(r, sig));
        std::vector<std::string> said;
        std::istringstream lines(r.out);
        for (std::string l; std::getline(lines, l);)
            said.push_back(l);
        ASSERT_FALSE(said.empty()) << r.err;
        ASSERT_LE(said.size(), static_cast<std::size_t>(count));
        std::map<std::string, std::string> want, got;
        for (std::size_t i = 0; i < said.size(); i++) {
            std::string file = "zel." + name(static_cast<int>(i)) + ".in";
            ASSERT_EQ(said[i], file);
            want[file] = i + 1 < said.size() ? expected(1, 1, static_cast<int>(i), 50) : old;
            if (size(file) >= 0)
                got[file] = get(file);
        }
        const std::string &last = said.back();
        std::string gone = "zel.generator: removed cut-off " + shownas(last, "") + "\n";
        if (r.err == gone)
            want.erase(last);
        else if (got[last] != old)
            want[last] = expected(1, 1, static_cast<int>(said.size()) - 1, 50);
        EXPECT_TRUE(r.err.empty() || r.err == gone) << r.err;
        EXPECT_TRUE(same(got, want));
        int untouched = 0;
        for (int i = static_cast<int>(said.size()); i < count; i++)
            untouched += size("zel." + name(i) + ".in") == static_cast<long>(std::strlen(old));
        EXPECT_EQ(untouched, count - static_cast<int>(said.size())) << "files never begun";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), count + 1 - (r.err == gone))
            << "files in the folder, the control file among them";
        for (const std::string &file : said)
            put(file, old);
    }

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
    removed(finish(midway(records, {sig})), sig);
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
    o.signals.ignored = {SIGHUP, SIGINT};
    removed(finish(midway(records, {SIGHUP, SIGINT, SIGTERM}, o)), SIGTERM);
}

// Starts a run on a FIFO as its control file, and waits until it has
// opened it; w is then the FIFO's writing end.
Running Interrupted::reading(const Options &o, int &w)
{
    EXPECT_EQ(mkfifo((dir_ / "zel.data.txt").c_str(), 0600), 0) << std::strerror(errno);
    Running p = start(o);
    w = -1;
    EXPECT_TRUE(until([&] {
        w = open((dir_ / "zel.data.txt").c_str(), O_WRONLY | O_NONBLOCK);
        return w >= 0;
    }));
    return p;
}

// Starts a run on a FIFO as its control file, feeds it a first record and
// waits until that record's file is complete and closed; w is then the
// FIFO's writing end.
Running Interrupted::waiting(const Options &o, int &w)
{
    Running p = reading(o, w);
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

// An interrupt that lands the moment the close of a file has returned,
// the file complete: the file stays, and nothing is said.  The run is
// stopped there every time, as the close returns.
// Under wine, whose Ctrl-C starts a thread for the program's handler,
// the run may end, with nothing left to do, before that thread runs.
TEST_F(Interrupted, JustAfterAFileIsClosed)
{
    Result r = finish(closing("a 1 1 1 50\n", "zel.a.in", {interrupt(SIGTERM)}));
    if (!windows() || r.status != 0) {
        EXPECT_TRUE(endedby(r, interrupt(SIGTERM)));
    }
    EXPECT_EQ(r.out, "zel.a.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same(files(), {{"zel.a.in", expected(1, 1, 1, 50)}}));
}

// A signal as the creation of a test file returns, the file empty: the
// signals are blocked there, and the file is marked cut off before they
// are unblocked, so that the signal, delivered then, finds it marked, and
// removes it, every time.
TEST_F(Interrupted, JustAfterAFileIsCreated)
{
    if (windows())
        GTEST_SKIP() << "wine's server opens a Windows program's files, not the program";
    Result r = finish(opening("a 1 1 1 50\n", "zel.a.in", {SIGTERM}));
    EXPECT_TRUE(endedby(r, SIGTERM));
    EXPECT_EQ(r.out, "zel.a.in\n");
    EXPECT_EQ(r.err, "zel.generator: removed cut-off zel.a.in\n");
    EXPECT_TRUE(files().empty());
}

// A signal that the caller blocked stays blocked for the whole run, files
// created and finished included: the run ends as if it had never come.
TEST_F(Interrupted, BlockedSignalStaysBlocked)
{
    POSIX_SIGNALS();
    Options o;
    o.signals.blocked = {SIGINT};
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

// A signal that the caller blocked, and that was sent before the run
// began, stays blocked and pending: the run completes.
TEST_F(Interrupted, BlockedSignalPendingAtStart)
{
    POSIX_SIGNALS();
    control("a 2 3 1 50\nb 30 30 2 50\n");
    Options o;
    o.signals.pending = {SIGUSR1, SIGTERM};
    Result r = run(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zel.a.in\nzel.b.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(same(files(),
                     {{"zel.a.in", expected(2, 3, 1, 50)}, {"zel.b.in", expected(30, 30, 2, 50)}}));
}

// A signal after a test file was refused: the file in its place, a FIFO
// with no reader, is not the program's, and stays.
TEST_F(Interrupted, AfterARefusedCreate)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to read";
    ASSERT_EQ(mkfifo((dir_ / "zel.f.in").c_str(), 0600), 0);
    int w;
    Running p = reading({}, w);
    feed(w, "f 1 1 1 50\n");
    EXPECT_TRUE(printed(p, [](const Result &r) { return r.err.find(nofifo) != r.err.npos; }));
    kill(p.pid, SIGTERM);
    close(w);
    Result r = finish(p);
    EXPECT_EQ(r.signal, SIGTERM) << "status " << r.status;
    EXPECT_EQ(r.out, "zel.f.in\n");
    EXPECT_EQ(r.err, "zel.generator: cannot create zel.f.in: No such device or address\n" + nofifo);
    EXPECT_TRUE(fs::is_fifo(dir_ / "zel.f.in"));
}

// An interrupt while a write is stuck, on a FIFO that the test holds open
// and never reads, still ends the run, and says what became of the file.
// On POSIX the signal breaks into the write.  On Windows the write goes on
// holding the file, which then cannot be removed; the run ends anyway.
TEST_F(Interrupted, WhileAWriteIsStuck)
{
    fs::path fifo = dir_ / "zel.f.in";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(held, 0) << std::strerror(errno);
    // One row, longer than the FIFO holds: once the FIFO holds more than the
    // size line, the write of the row has begun, and cannot end.
    control("f 1 1000000 1 50\n");
    Running p = start();
    int head = windows() ? 11 : 10;
    EXPECT_TRUE(until([&] {
        int queued = 0;
        ioctl(held, FIONREAD, &queued);
        return queued > head;
    }));
    kill(p.pid, interrupt(SIGINT));
    Result r = finish(p);
    close(held);
    EXPECT_TRUE(endedby(r, SIGINT));
    EXPECT_EQ(r.out, "zel.f.in\n");
    if (windows()) {
        EXPECT_EQ(r.err, "zel.generator: cannot remove cut-off zel.f.in: a write to it has not "
                         "returned in a second\n");
        EXPECT_TRUE(fs::is_fifo(fifo));
    } else {
        EXPECT_EQ(r.err, "zel.generator: removed cut-off zel.f.in\n");
        EXPECT_FALSE(fs::exists(fifo));
    }
}

// An interrupt among many small files lands anywhere: while a file is
// created, written or closed, or between files.  Each try stops a run
// after a hundred files.  The run cannot end first: it announces each
// file before it begins it, and can run ahead of the test by no more
// than the pipe to it holds, 64 KiB, and the test's last read, 4 KiB, of
// names of 12 bytes or more, some 5,800 files.
TEST_F(Interrupted, WhileFilesAreCreated)
{
    const int count = 6000;
    auto name = [](int i) { return "t" + std::to_string(i); };
    many(count, name);
    for (int t = 0; t < 10; t++) {
        SCOPED_TRACE("try " + std::to_string(t));
        Running p = start();
        EXPECT_TRUE(
            printed(p, [](const Result &r) { return r.out.find("zel.t100.in\n") != r.out.npos; }));
        kill(p.pid, interrupt(SIGTERM));
        whole(finish(p), interrupt(SIGTERM), count, name);
    }
}

// An interrupt while the run waits to print a name, the file before it
// complete and closed: nothing is removed.  The names are long, so that a
// few hundred fill the pipe that the test does not read.
TEST_F(Interrupted, WhileStandardOutputIsBlocked)
{
    const int count = 1000;
    auto name = [](int i) {
        std::string n = std::to_string(i);
        return "t" + std::string(4 - n.size(), '0') + n + std::string(150, 'x');
    };
    many(count, name);
    Running p = start();
    EXPECT_TRUE(until([&] { return blocked(p, p.out); }));
    kill(p.pid, SIGINT);
    whole(finish(p), SIGINT, count, name);
}

} // namespace

// The generator end to end: control files in, names, diagnostics, exit
// status and test files out.

#include "records.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// ---------------------------------------------------------------------------
// Seeds at the edges of the seeding (0 taken as 1, the sign bit, the
// constants of its recurrence), each drawn far past the generator's 31
// words of state, in a long row and in a grid.

class Sequence : public Scratch, public ::testing::WithParamInterface<int> {};

TEST_P(Sequence, SameAsTheCLibrary)
{
    int x = GetParam();
    control("row 1 100000 " + std::to_string(x) + " 50\ngrid 300 300 " + std::to_string(x) +
            " 37\n");
    Result r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(files(), {{"zel.row.in", expected(1, 100000, x, 50)},
                               {"zel.grid.in", expected(300, 300, x, 37)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, Sequence,
    ::testing::Values(0, 1, 2, 7, -1, -2, INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 16807, 127772,
                      127773, 127774, -127773, 1804289383, 20261222),
    [](auto &i) { return (i.param < 0 ? "Minus" : "") + std::to_string(std::llabs(i.param)); });

// ---------------------------------------------------------------------------

using Generator = Scratch;

// A control file that cannot be read: said, with nothing written, and
// status 1.
struct Unreadable {
    const char *name;
    void (*make)(const fs::path &file); // what stands in the control file's place
    std::string posix, windows;         // what the run says
    // An endless control file ends the run at once, in little memory: its
    // peak is a few MiB natively and about 16 under qemu, where a reader
    // that kept the field would go past the bound in a second.  A limit on
    // the address space, natively, makes such a reader fail at once rather
    // than when the run is stopped after a minute; the sanitizers, and the
    // runners, reserve far more address space than it.
    bool bounded = false;
    bool unprivileged = false; // permissions do not stop root: run as nobody
};

const Unreadable unreadable[] = {
    {"Missing", [](const fs::path &) {},
     "zel.generator: cannot open zel.data.txt: No such file or directory\n",
     "zel.generator: cannot open zel.data.txt: No such file or directory\n"},
    {"Endless", [](const fs::path &f) { fs::create_symlink("/dev/zero", f); },
     D + "1: name: longer than 65536 bytes\n", D + "1: name: longer than 65536 bytes\n", true},
    {"Folder", [](const fs::path &f) { fs::create_directory(f); },
     "zel.generator: cannot read zel.data.txt: Is a directory\n",
     "zel.generator: cannot open zel.data.txt: Permission denied\n"},
    {"NotPermitted",
     [](const fs::path &f) {
         std::ofstream(f) << "a 1 1 1 50\n";
         fs::permissions(f, fs::perms::none);
     },
     "zel.generator: cannot open zel.data.txt: Permission denied\n",
     "zel.generator: cannot open zel.data.txt: Permission denied\n", false, true},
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
    if (c.unprivileged)
        UNPRIVILEGED(o);
    c.make(dir_ / "zel.data.txt");
#ifndef ZEL_SANITIZED
    if (c.bounded && !emulated())
        o.memory = 256L << 20;
#endif
    Result r = run(o);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, windows() ? c.windows : c.posix);
    EXPECT_EQ(r.status, 1);
    if (c.bounded) {
        EXPECT_LT(r.peak, 64L << 10) << "KiB at its peak";
    }
    EXPECT_TRUE(files().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlFileUnreadable, ::testing::ValuesIn(unreadable),
                         [](auto &i) { return std::string(i.param.name); });

// A test file that may not be written: said, and the run goes on.
TEST_F(Generator, UnwritableFile)
{
    Options o;
    UNPRIVILEGED(o);
    control("ro 1 1 1 50\nok 1 2 1 50\n");
    put("zel.ro.in", "read-only\n");
    fs::permissions(dir_ / "zel.ro.in", fs::perms::owner_read);
    Result r = run(o);
    EXPECT_EQ(r.out, "zel.ro.in\nzel.ok.in\n");
    EXPECT_EQ(r.err,
              "zel.generator: cannot create zel.ro.in: Permission denied\n" + whose(1, "ro"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("zel.ro.in"), "read-only\n");
    EXPECT_EQ(get("zel.ok.in"), expected(1, 2, 1, 50));
}

// Where the program cannot get memory, it says so and ends the run with
// status 1, leaving no file cut off; it is never killed by its own abort.
// The limit on its address space is the least under which it starts at
// all, found by trying: under it there is no room for the memory that a
// long name takes.
TEST_F(Generator, OutOfMemory)
{
    if (emulated())
        GTEST_SKIP() << "under a runner, the least limit that the run starts under is the runner's";
#ifdef ZEL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit";
#endif
    control(std::string(60000, 'a') + " 1 1 1 50\n");
    auto starts = [&](long limit) {
        Options o;
        o.memory = limit;
        Result r = run(o);
        return r.status != 127 && r.signal == 0;
    };
    long low = 0,
         high = 256L << 20; // pages: it does not start under the one, it does under the other
    ASSERT_TRUE(starts(high));
    while (high - low > 4096) {
        long mid = (low + high) / 2 / 4096 * 4096;
        (starts(mid) ? high : low) = mid;
    }
    Options o;
    o.memory = high;
    Result r = run(o);
    EXPECT_EQ(r.out.size(), 0u) << "bytes on standard output";
    EXPECT_EQ(r.err, "zel.generator: out of memory\n") << "under " << high << " bytes";
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(files().empty());
}

// A FIFO with no reader in the place of a test file would block the open
// for good; it is refused at once instead.
TEST_F(Generator, FifoWithoutReader)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to open";
    ASSERT_EQ(mkfifo((dir_ / "zel.f.in").c_str(), 0600), 0);
    control("f 1 1 1 50\nok 2 2 1 50\n");
    Result r = run();
    EXPECT_EQ(r.out, "zel.f.in\nzel.ok.in\n");
    EXPECT_EQ(r.err,
              "zel.generator: cannot create zel.f.in: No such device or address\n" + whose(1, "f"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("zel.ok.in"), expected(2, 2, 1, 50));
}

// A FIFO with a reader, in the place of a test file, gets the whole grid:
// opened without waiting, it is then written as any file, waiting for the
// reader.  The test reads nothing until the FIFO is full.
TEST_F(Generator, FifoWithASlowReader)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to open";
    ASSERT_EQ(mkfifo((dir_ / "zel.f.in").c_str(), 0600), 0);
    int in = open((dir_ / "zel.f.in").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0) << std::strerror(errno);
    control("f 3 100000 1 50\nok 2 2 1 50\n");
    Running p = start();
    // Rows longer than the FIFO holds: the writer must wait.
    EXPECT_TRUE(until([&] { return blocked(p, in); }));
    std::string got;
    for (;;) {
        pollfd f = {in, POLLIN, 0};
        poll(&f, 1, -1);
        char b[65536];
        ssize_t len = ::read(in, b, sizeof b);
        if (len == 0 || (len < 0 && errno != EAGAIN))
            break;
        if (len > 0)
            got.append(b, static_cast<size_t>(len));
    }
    close(in);
    Result r = finish(p);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(got == expected(3, 100000, 1, 50)) << got.size() << " bytes";
    EXPECT_TRUE(fs::is_fifo(dir_ / "zel.f.in"));
    EXPECT_EQ(get("zel.ok.in"), expected(2, 2, 1, 50));
}

// A new test file may be read and written by all whom the umask lets.
TEST_F(Generator, NewFileMode)
{
    if (windows())
        GTEST_SKIP() << "a Windows program sets no POSIX mode";
    control("a 1 1 1 50\n");
    for (auto [mask, mode] : {std::pair{022, 0644}, {077, 0600}, {027, 0640}, {0, 0666}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        fs::remove(dir_ / "zel.a.in");
        Options o;
        o.umask = mask;
        EXPECT_EQ(run(o).status, 0);
        struct stat st = {};
        ASSERT_EQ(stat((dir_ / "zel.a.in").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode));
    }
}

// Every write to the device /dev/full fails, as on a full disk.  Under
// wine, which removes the target of a link, as root, the device is the
// test's own, so that /dev/full itself is safe.
static void full(const fs::path &at)
{
    if (windows() && geteuid() == 0)
        ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    else
        fs::create_symlink("/dev/full", at);
}

// A write that fails, in the size line of an empty grid as in a grid, is
// said, and the run goes on.
TEST_F(Generator, WriteToAFullDevice)
{
    full(dir_ / "zel.e.in");
    full(dir_ / "zel.g.in");
    control("e 0 5 1 50\ng 3 3 1 50\nok 2 2 1 50\n");
    Result r = run();
    std::string err;
    for (auto f : {"zel.e.in", "zel.g.in"}) {
        err += "zel.generator: cannot write "s + f + ": No space left on device\n";
        if (windows()) // wine removes no device
            err += "zel.generator: cannot remove "s + f + ": Invalid argument\n";
    }
    EXPECT_EQ(r.out, "zel.e.in\nzel.g.in\nzel.ok.in\n");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), made({{"zel.ok.in", 2, 2, 1, 50}})));
}

// A cut-off file whose folder lets no name be removed from it: both
// failures are said, and the file is left empty.  Root is held back by an
// append-only folder, others by one they may not write to.
TEST_F(Generator, CutOffFileThatCannotBeRemoved)
{
    if (windows())
        GTEST_SKIP() << "no file-size limit for a Windows program, and no append-only folder";
    fs::path d = dir_ / "zel.keep";
    fs::create_directory(d);
    put("zel.keep/f.in", "an older grid\n");
    std::string why = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
    int fd = open(d.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    auto lock = [&](bool on) {
        if (geteuid() != 0) {
            fs::permissions(d, on ? fs::perms::owner_read | fs::perms::owner_exec
                                  : fs::perms::owner_all);
            return true;
        }
        int f = on ? flags | FS_APPEND_FL : flags;
        return ioctl(fd, FS_IOC_SETFLAGS, &f) == 0;
    };
    if (fd < 0 || (geteuid() == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) || !lock(true)) {
        int e = errno;
        close(fd);
        GTEST_SKIP() << "cannot make a folder append-only here: " << std::strerror(e);
    }
    control("keep/f 100 100 1 50\nok 2 2 1 50\n");
    Options o;
    o.fsize = 1000;
    Result r = run(o);
    lock(false);
    close(fd);
    EXPECT_EQ(r.out, "zel.keep/f.in\nzel.ok.in\n");
    EXPECT_EQ(r.err, "zel.generator: cannot write zel.keep/f.in: File too large\n"
                     "zel.generator: cannot remove zel.keep/f.in: " +
                         why + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(same(files(), {{"zel.keep/f.in", ""}, {"zel.ok.in", expected(2, 2, 1, 50)}}));
}

// A read error that stays, on a terminal that the run may no longer read
// once it is in the background: it is said once, and the run ends.  The
// run leads a session whose terminal is its control file; a helper in the
// session takes the terminal from it when the test says so.
TEST_F(Generator, ReadErrorThatPersists)
{
    if (windows())
        GTEST_SKIP() << "a terminal's job control is POSIX's";
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    std::string tty = ptsname(m);
    int t = open(tty.c_str(), O_RDWR | O_NOCTTY);
    termios raw = {};
    tcgetattr(t, &raw);
    cfmakeraw(&raw); // what is typed reaches the reader at once, newline or not
    tcsetattr(t, TCSANOW, &raw);
    fs::create_symlink(tty, dir_ / "zel.data.txt");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Options o;
    o.ignored = {SIGTTIN}; // a read in the background fails, rather than stop the run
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
    EXPECT_EQ(::write(m, "abc", 3), 3);
    // What the master is given reaches the terminal's queue a moment
    // later; until it has, an empty queue would not mean the run read it.
    EXPECT_TRUE(until([&] {
        int queued = 0;
        ioctl(t, FIONREAD, &queued);
        return queued == 3;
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
    // Should the run wait in a read begun in the foreground, this ends it.
    EXPECT_EQ(::write(m, "def", 3), 3);
    Result r = finish(p);
    close(t);
    close(m);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zel.generator: cannot read zel.data.txt: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(files().empty());
}

// Each name reaches standard output before its file is opened, so a
// failure is seen after the name it concerns.
TEST_F(Generator, NameShowsBeforeItsFileIsWritten)
{
    control("a 1 1 1 50\nnodir/b 1 1 1 50\nc 1 1 1 50\n");
    Options o;
    o.out = Out::merged;
    Result r = run(o);
    EXPECT_EQ(r.err, "zel.a.in\nzel.nodir/b.in\n"
                     "zel.generator: cannot create zel.nodir/b.in: No such file or directory\n" +
                         whose(2, "nodir/b", "zel.nodir") + "zel.c.in\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Generator, StandardOutputFails)
{
    control("a 2 2 1 50\nb 3 3 2 50\n");
    for (auto [out, why] :
         {std::pair{Out::full, "No space left on device"},
          std::pair{Out::closed, "Bad file descriptor"}, std::pair{Out::gone, "Broken pipe"}}) {
        SCOPED_TRACE(why);
        Options o;
        o.out = out;
        Result r = run(o);
        std::string said = "zel.generator: cannot write standard output: ";
        if (windows() && out == Out::gone) // the reason is the C runtime's own
            EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, said + why + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(same(files(), made({{"zel.a.in", 2, 2, 1, 50}, {"zel.b.in", 3, 3, 2, 50}})));
    }
}

// Files depend on their own record alone: a second run, in another order,
// over files left from before, gives the same bytes.
TEST_F(Generator, ReproducibleAndOverwrites)
{
    control("a 20 30 5 45\nb 7 70 -3 60\n");
    put("zel.a.in", std::string(100000, 'x'));
    ASSERT_EQ(run().status, 0);
    auto first = files();
    EXPECT_TRUE(same(first, made({{"zel.a.in", 20, 30, 5, 45}, {"zel.b.in", 7, 70, -3, 60}})));
    control("b 7 70 -3 60\na 20 30 5 45\n");
    Result r = run();
    EXPECT_EQ(r.out, "zel.b.in\nzel.a.in\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(files(), first));
}

// A file past 2 GiB, which a 32-bit system writes only with 64-bit file
// offsets: whole, to the byte, and with glibc's cells in its first rows
// and its last three, on either side of 2^31 bytes.  glibc's generator
// takes some seconds to get there, and is drawn while the program runs.
TEST_F(Generator, FilePastTwoGiB)
{
    if (emulated())
        GTEST_SKIP() << "2 GiB through a runner, an emulator or wine, would take minutes";
    const int n = 32769, m = 65535; // rows of 65,536 bytes; the 32,768th crosses 2^31
    const std::string head = std::to_string(n) + " " + std::to_string(m) + "\n";
    const long long bytes = static_cast<long long>(head.size()) + 65536LL * n;
    std::error_code e;
    auto room = fs::space(dir_, e).available;
    if (e || room < static_cast<std::uintmax_t>(bytes) + (1ULL << 30))
        GTEST_SKIP() << "the disk has less room than the file's 2 GiB and 1 GiB more";
    const int first = 3, last = 3;
    std::string want = expected(first, m, 1, 50), tail;
    want.replace(0, want.find('\n') + 1, head);
    std::thread glibc([&] { tail = rows(n - last, last, m, 1, 50); });
    control("big " + std::to_string(n) + " " + std::to_string(m) + " 1 50\n");
    Result r = run();
    glibc.join();
    EXPECT_EQ(r.out, "zel.big.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(size("zel.big.in"), bytes);
    std::ifstream f(dir_ / "zel.big.in", std::ios::binary);
    auto at = [&](long long offset, std::size_t len) {
        std::string t(len, '\0');
        f.seekg(offset);
        f.read(t.data(), static_cast<std::streamsize>(len));
        return t;
    };
    EXPECT_TRUE(at(0, want.size()) == want) << "the first rows differ from glibc's";
    EXPECT_TRUE(at(bytes - static_cast<long long>(tail.size()), tail.size()) == tail)
        << "the last rows differ from glibc's";
}

} // namespace

// Test files that the system will not let a run create or write whole:
// permissions, FIFOs, full devices and file systems, file-size limits, and
// a folder that keeps its names.  Each failure is reported, with a note on
// the line of its record; a file cut off is emptied and removed, and that
// is reported too; the run goes on with the next record.

#include "records.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>

namespace {

using Files = Scratch;

// A test file that may not be written: said, and the run goes on.
TEST_F(Files, Unwritable)
{
    Options o;
    UNPRIVILEGED(o);
    control("ro 1 1 1 50\nok 1 2 1 50\n");
    put("zel.ro.in", "read-only\n");
    fs::permissions(dir_ / "zel.ro.in", fs::perms::owner_read);
    Result r = run(o);
    EXPECT_EQ(r.out, "zel.ro.in\nzel.ok.in\n");
    EXPECT_EQ(r.err, "zel.generator: cannot create zel.ro.in: Permission denied\n" +
                         whose(1, "ro") + ended(1, 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("zel.ro.in"), "read-only\n");
    EXPECT_EQ(get("zel.ok.in"), expected(1, 2, 1, 50));
}

// A FIFO with no reader in the place of a test file would block the open
// for good; it is refused at once instead, and said to be such a FIFO.
TEST_F(Files, FifoWithoutReader)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to open";
    ASSERT_EQ(mkfifo((dir_ / "zel.f.in").c_str(), 0600), 0);
    control("f 1 1 1 50\nok 2 2 1 50\n");
    Result r = run();
    EXPECT_EQ(r.out, "zel.f.in\nzel.ok.in\n");
    EXPECT_EQ(r.err, "zel.generator: cannot create zel.f.in: No such device or address\n" + nofifo +
                         ended(1, 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("zel.ok.in"), expected(2, 2, 1, 50));
}

// A FIFO with a reader, in the place of a test file, gets the whole grid:
// opened without waiting, it is then written as any file, waiting for the
// reader.  The test reads nothing until the FIFO is full.
TEST_F(Files, FifoWithASlowReader)
{
    if (windows())
        GTEST_SKIP() << "no FIFO for a Windows program to open";
    ASSERT_EQ(mkfifo((dir_ / "zel.f.in").c_str(), 0600), 0);
    int in = open((dir_ / "zel.f.in").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
TEST_F(Files, NewFileMode)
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

// What stops the writes to a test file part way, each a real limit of the
// system's.
enum class Limit {
    filesize,   // a file-size limit, as ulimit -f sets it
    fulldevice, // the test file is the device /dev/full, which fails every write
    fullsystem, // the test file's folder is a file system of 64 KiB
    readergone, // the test file is a FIFO whose reader leaves while the run waits to write
};

struct WriteFailure {
    const char *name;
    Limit limit;
    std::string control;      // with a record "big", or "small/big", whose writes fail
    std::string out;          // standard output
    long bytes;               // the file-size limit, where it is the limit
    std::string why;          // the system's reason
    int line;                 // the line on which the failing record begins
    std::vector<Rec> recs;    // the files the run leaves
    std::string winewhy = {}; // the reason under wine, where it differs
};

const std::string tfl = "File too large", full = "No space left on device";

const std::string big = "zel.big.in\n";

const WriteFailure writefailures[] = {
    {"InTheSizeLine",
     Limit::filesize,
     "big 10 10 1 50\nok 0 5 1 50\n",
     big + "zel.ok.in\n",
     4,
     tfl,
     1,
     {{"zel.ok.in", 0, 5, 1, 50}}},
    {"InTheSizeLineOfAnEmptyGrid", Limit::filesize, "big 0 5 1 50\n", big, 0, tfl, 1, {}},
    {"InTheFirstRow",
     Limit::filesize,
     "big 1 5000 1 50\nok 3 3 1 50\n",
     big + "zel.ok.in\n",
     1000,
     tfl,
     1,
     {{"zel.ok.in", 3, 3, 1, 50}}},
    {"InTheMiddleOfALongRow",
     Limit::filesize,
     "big 1 3000000 1 50\nok 3 3 1 50\n",
     big + "zel.ok.in\n",
     1500000,
     tfl,
     1,
     {{"zel.ok.in", 3, 3, 1, 50}}},
    {"AfterSomeRows",
     Limit::filesize,
     "ok 2 2 9 50\nbig 100 100 1 50\nok2 30 30 1 50\n",
     "zel.ok.in\n" + big + "zel.ok2.in\n",
     1000,
     tfl,
     2,
     {{"zel.ok.in", 2, 2, 9, 50}, {"zel.ok2.in", 30, 30, 1, 50}}},
    // The note is on the line where the record begins, the name's.
    {"RecordOverTwoLines",
     Limit::filesize,
     "ok 1 1 1 50\nbig 100\n100 1 50\n",
     "zel.ok.in\n" + big,
     1000,
     tfl,
     2,
     {{"zel.ok.in", 1, 1, 1, 50}}},
    {"FullDeviceInTheSizeLine",
     Limit::fulldevice,
     "big 0 5 1 50\nok 2 2 1 50\n",
     big + "zel.ok.in\n",
     -1,
     full,
     1,
     {{"zel.ok.in", 2, 2, 1, 50}}},
    {"FullDevice",
     Limit::fulldevice,
     "big 3 3 1 50\nok 2 2 1 50\n",
     big + "zel.ok.in\n",
     -1,
     full,
     1,
     {{"zel.ok.in", 2, 2, 1, 50}}},
    {"FullFileSystem",
     Limit::fullsystem,
     "small/big 1000 1000 1 50\nok 2 2 1 50\n",
     "zel.small/big.in\nzel.ok.in\n",
     -1,
     full,
     1,
     {{"zel.ok.in", 2, 2, 1, 50}},
     "Invalid argument"},
    {"ReaderGone",
     Limit::readergone,
     "big 1 1000000 1 50\nok 2 2 1 50\n",
     big + "zel.ok.in\n",
     -1,
     "Broken pipe",
     1,
     {{"zel.ok.in", 2, 2, 1, 50}}},
};

void PrintTo(const WriteFailure &c, std::ostream *os)
{
    *os << c.name;
}

class WriteFails : public Scratch, public ::testing::WithParamInterface<WriteFailure> {
  protected:
    void TearDown() override
    {
        if (mounted_)
            umount((dir_ / "zel.small").c_str());
        Scratch::TearDown();
    }

    // Makes the folder zel.small a file system of 64 KiB; why it cannot
    // be, if not.
    std::string smallsystem()
    {
        fs::create_directory(dir_ / "zel.small");
        if (mount("tmpfs", (dir_ / "zel.small").c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("no file system of 64 KiB can be made here (root can): ") +
                   std::strerror(errno);
        mounted_ = true;
        return "";
    }

    bool mounted_ = false;
};

// The device /dev/full at `at`.  Under wine, which removes the target of a
// link, as root, the device is the test's own, so that /dev/full itself
// is safe.
void fulldevice(const fs::path &at)
{
    if (windows() && geteuid() == 0)
        ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    else
        fs::create_symlink("/dev/full", at);
}

TEST_P(WriteFails, SaidAtItsRecordAndRemoved)
{
    auto &c = GetParam();
    std::string file = c.limit == Limit::fullsystem ? "zel.small/big.in" : "zel.big.in";
    std::string name = c.limit == Limit::fullsystem ? "small/big" : "big";
    Options o;
    int reader = -1;
    switch (c.limit) {
    case Limit::filesize:
        if (windows())
            GTEST_SKIP() << "wine gives a write past the file-size limit a reason of its own";
        o.limits.fsize = c.bytes;
        put(file, "an older file\n"); // a failed write must not leave even that cut off
        break;
    case Limit::fulldevice:
        fulldevice(dir_ / file);
        break;
    case Limit::fullsystem:
        if (std::string why = smallsystem(); !why.empty())
            GTEST_SKIP() << why;
        break;
    case Limit::readergone:
        if (windows())
            GTEST_SKIP() << "no FIFO for a Windows program to open";
        ASSERT_EQ(mkfifo((dir_ / file).c_str(), 0600), 0);
        reader = open((dir_ / file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0) << std::strerror(errno);
        break;
    }
    control(c.control);
    Running p = start(o);
    if (reader >= 0) { // the row is longer than the FIFO holds: the run waits, then the reader goes
        EXPECT_TRUE(until([&] { return blocked(p, reader); }));
        close(reader);
    }
    Result r = finish(p);
    EXPECT_EQ(r.out, c.out);
    bool kept = windows() && c.limit == Limit::fulldevice; // wine removes no device
    const std::string &why = windows() && !c.winewhy.empty() ? c.winewhy : c.why;
    std::string err =
        "zel.generator: cannot write " + file + ": " + why + "\n" + whose(c.line, name) +
        (kept ? "zel.generator: cannot remove cut-off " + file + ": Invalid argument\n"
              : "zel.generator: removed cut-off " + file + "\n");
    EXPECT_EQ(r.err, err + endedas(c.out, err));
    EXPECT_EQ(r.status, 1);
    if (!kept) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / file))) << file << " is left";
    }
    EXPECT_TRUE(same(files(), made(c.recs)));
}

INSTANTIATE_TEST_SUITE_P(Limits, WriteFails, ::testing::ValuesIn(writefailures),
                         [](auto &i) { return std::string(i.param.name); });

// A cut-off file whose folder lets no name be removed from it: both
// failures are said, and the file is left empty, or, where the device
// /dev/full stands in its place, as it was.  Root is held back by an
// append-only folder, others by one they may not write to.
TEST_F(Files, CutOffFileThatCannotBeRemoved)
{
    if (windows())
        GTEST_SKIP() << "no file-size limit for a Windows program, and no append-only folder";
    fs::path d = dir_ / "zel.keep";
    fs::create_directory(d);
    put("zel.keep/f.in", "an older grid\n");
    fs::create_symlink("/dev/full", d / "g.in");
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
    // A file-size limit for the one, none for the device.
    for (auto [name, limit, reason] : {std::tuple{"f", 1000L, "File too large"},
                                       std::tuple{"g", -1L, "No space left on device"}}) {
        SCOPED_TRACE(name);
        std::string file = "zel.keep/" + std::string(name) + ".in";
        control("keep/" + std::string(name) + " 100 100 1 50\nok 2 2 1 50\n");
        Options o;
        o.limits.fsize = limit;
        Result r = run(o);
        EXPECT_EQ(r.out, file + "\nzel.ok.in\n");
        EXPECT_EQ(r.err, "zel.generator: cannot write " + file + ": " + reason + "\n" +
                             whose(1, "keep/" + std::string(name)) +
                             "zel.generator: cannot remove cut-off " + file + ": " + why + "\n" +
                             ended(1, 1));
        EXPECT_EQ(r.status, 1);
    }
    lock(false);
    close(fd);
    EXPECT_TRUE(same(files(), {{"zel.keep/f.in", ""}, {"zel.ok.in", expected(2, 2, 1, 50)}}));
    EXPECT_TRUE(fs::is_symlink(d / "g.in"));
}

} // namespace

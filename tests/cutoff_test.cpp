// A test file that fails part way is emptied before its name is removed:
// a link to it, or another name of the same file, is then left empty,
// never holding a cut-off grid.

#include "run.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace {

// How zel.big.in reaches the file that the program writes, and where else
// that file can be seen.
struct Link {
    const char *name;
    const char *other; // the file's other name, from the scratch folder
    void (*make)(const fs::path &dir);
};

const Link links[] = {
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

void PrintTo(const Link &l, std::ostream *os)
{
    *os << l.name;
}

class CutOff : public Scratch, public ::testing::WithParamInterface<Link> {
  protected:
    void SetUp() override
    {
        Scratch::SetUp();
        if (windows() && std::string(GetParam().name) == "Symlink")
            GTEST_SKIP() << "wine removes the target of a symlink, where Windows removes the link";
        GetParam().make(dir_);
    }

    // The file was emptied and its name in the folder removed.
    void emptied()
    {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "zel.big.in")));
        EXPECT_TRUE(fs::exists(dir_ / GetParam().other));
        EXPECT_EQ(get(GetParam().other), "");
    }
};

// A write past a file-size limit fails.  Under wine the limit is the
// process's as on Linux, and the reason is wine's own.
TEST_P(CutOff, FailedWrite)
{
    control("big 100 100 1 50\nok 2 2 1 50\n");
    Options o;
    o.fsize = 1000;
    Result r = run(o);
    EXPECT_EQ(r.out, "zel.big.in\nzel.ok.in\n");
    std::string said = "zel.generator: cannot write zel.big.in: ",
                after = "zel.generator: zel.data.txt:1: note: the record 'big' begins here\n"
                        "zel.generator: removed cut-off zel.big.in\n";
    if (windows())
        EXPECT_TRUE(r.err.rfind(said, 0) == 0 && r.err.find(after) == r.err.find('\n') + 1 &&
                    r.err.size() == r.err.find('\n') + 1 + after.size())
            << r.err;
    else
        EXPECT_EQ(r.err, said + "File too large\n" + after);
    EXPECT_EQ(r.status, 1);
    emptied();
    EXPECT_EQ(get("zel.ok.in"), expected(2, 2, 1, 50));
}

TEST_P(CutOff, Signal)
{
    Result r = finish(midway("big 100000 10000 2 50\n", {interrupt(SIGTERM)}));
    EXPECT_TRUE(endedby(r, SIGTERM));
    EXPECT_EQ(r.err, "zel.generator: removed cut-off zel.big.in\n");
    emptied();
}

// With standard output and standard error closed, a test file could take
// the number of standard error, and the signal handler's message would be
// written into it.
TEST_P(CutOff, SignalWithStandardStreamsClosed)
{
    if (windows())
        GTEST_SKIP() << "wine starts no program with both standard output and error closed";
    Options o;
    o.out = Out::closed;
    o.noerr = true;
    Result r = finish(midway("small 2 3 1 50\nbig 100000 10000 2 50\n", {interrupt(SIGTERM)}, o));
    EXPECT_TRUE(endedby(r, SIGTERM));
    emptied();
    EXPECT_EQ(get("zel.small.in"), expected(2, 3, 1, 50));
}

// Memory that runs out at any allocation: in turn at each, from the first
// to past the last, the allocations of a run whose file zel.big.in is cut
// off by a file-size limit, and which has a name with "..", whose folder
// is resolved, as a name that may climb out is.  Whichever fails, the run
// ends with status 1,
// no file anywhere holds part of a grid, and a file emptied is one whose
// name is gone.  A library loaded into the program fails the allocations
// (tests/failmalloc.c).
TEST_P(CutOff, OutOfMemoryAtEveryAllocation)
{
    if (emulated())
        GTEST_SKIP() << "a runner would take the library that fails memory for itself";
#ifdef ZEL_SANITIZED
    GTEST_SKIP() << "the sanitizers take every allocation for themselves";
#endif
    const std::string records = "a 3 5 1 50\nup/../b 1 1 1 50\nbig 2000 2000 2 50\nc 2 2 2 2\n";
    const std::string a = expected(3, 5, 1, 50), b = expected(1, 1, 1, 50),
                      c = expected(2, 2, 2, 2), old = "an older grid\n";
    int from = 1;
    for (bool ranout = true; ranout; from++) {
        SCOPED_TRACE("memory runs out at allocation " + std::to_string(from));
        ASSERT_LT(from, 10000) << "the run never ends without running out of memory";
        for (auto &e : fs::directory_iterator(dir_))
            fs::remove_all(e.path());
        fs::remove_all(dir_ / "../store");
        GetParam().make(dir_);
        fs::create_directory(dir_ / "zel.up");
        control(records);
        Options o;
        o.fsize = 100000;
        o.setup = [from] {
            setenv("LD_PRELOAD", ZEL_FAILMALLOC, 1);
            setenv("ZEL_FAILFROM", std::to_string(from).c_str(), 1);
        };
        Result r = run(o);
        ranout = r.err.find("zel.generator: out of memory\n") != std::string::npos;
        if (from == 1 && !ranout)
            GTEST_SKIP() << "the program takes no memory from a library loaded into it: it is "
                            "linked statically";
        EXPECT_EQ(r.status, 1) << r.err;
        std::string other = get(GetParam().other);
        bool named = fs::exists(fs::symlink_status(dir_ / "zel.big.in"));
        EXPECT_TRUE(other == old || (other.empty() && !named))
            << "zel.big.in " << (named ? "still there" : "gone") << ", its file holding "
            << other.size() << " bytes";
        for (auto &[name, text] : files())
            if (name != "zel.big.in" && name != GetParam().other) {
                EXPECT_TRUE((name == "zel.a.in" && text == a) || (name == "b.in" && text == b) ||
                            (name == "zel.c.in" && text == c))
                    << name << " holds " << text.size() << " bytes";
            }
    }
    EXPECT_GT(from, 3) << "allocations failed in turn";
}

INSTANTIATE_TEST_SUITE_P(Links, CutOff, ::testing::ValuesIn(links),
                         [](auto &i) { return std::string(i.param.name); });

} // namespace

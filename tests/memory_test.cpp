// Runs that find no memory: the program reports it and ends with status
// 1, never killed by its own abort, and no file anywhere holds part of a
// grid.

#include "records.h"

#include <cstdlib>
#include <fstream>

namespace {

class Memory : public Scratch {};

// Where the program cannot get memory, it reports it and ends the run with
// status 1, leaving no file cut off; it is never killed by its own abort.
// The limit on its address space is the least under which it starts at
// all, found by trying: under it there is no room for the memory that a
// long name takes.
TEST_F(Memory, UnderTheLeastLimitTheRunStartsUnder)
{
    if (emulated())
        GTEST_SKIP() << "under a runner, the least limit that the run starts under is the runner's";
#ifdef ZEL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit";
#endif
    control(std::string(60000, 'a') + " 1 1 1 50\n");
    auto starts = [&](long limit) {
        Options o;
        o.limits.memory = limit;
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
    o.limits.memory = high;
    Result r = run(o);
    EXPECT_EQ(r.out.size(), 0u) << "bytes on standard output";
    EXPECT_EQ(r.err, "zel.generator: out of memory\n") << "under " << high << " bytes";
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(files().empty());
}

// The test file zel.big.in reached through a link, or with another name
// (records.h), in a run whose memory a library loaded into it fails at
// one allocation or from one on (tests/failmalloc.c).  The run's file
// zel.big.in is cut off by a file-size limit, and its name up/../b has a
// folder that is resolved, as a name that may climb out is: zel.up leads
// out of the folder, so that up/../b would write b.in beside it, and is
// refused, which the run cannot tell without the memory that resolving
// the link takes.
class AtEveryAllocation : public Scratch, public ::testing::WithParamInterface<Link> {
  protected:
    void SetUp() override
    {
        Scratch::SetUp();
        if (windows() && std::string(GetParam().name) == "Symlink")
            GTEST_SKIP() << "wine removes the target of a symlink, where Windows removes the link";
        if (emulated())
            GTEST_SKIP() << "a runner would take the library that fails memory for itself";
#ifdef ZEL_SANITIZED
        GTEST_SKIP() << "the sanitizers take every allocation for themselves";
#endif
    }

    // Runs the control file afresh, memory failing at the allocation
    // `from`, and from there on unless `only`, or at none for 0; where
    // `count` is given, the allocations the run made are written there.
    Result failing(long from, bool only, const std::string &count = "")
    {
        for (auto &e : fs::directory_iterator(dir_))
            fs::remove_all(e.path());
        fs::remove_all(dir_ / "../store");
        GetParam().make(dir_);
        fs::remove_all(root_ / "outside");
        fs::create_directories(root_ / "outside/inner");
        fs::create_directory_symlink("../outside/inner", dir_ / "zel.up");
        control("a 3 5 1 50\nup/../b 1 1 1 50\nbig 2000 2000 2 50\nc 2 2 2 2\n");
        Options o;
        o.limits.fsize = 100000;
        o.setup = [from, only, count] {
            setenv("LD_PRELOAD", ZEL_FAILMALLOC, 1);
            setenv("ZEL_FAILFROM", std::to_string(from).c_str(), 1);
            if (only)
                setenv("ZEL_FAILONLY", "1", 1);
            if (!count.empty())
                setenv("ZEL_FAILCOUNT", count.c_str(), 1);
        };
        return run(o);
    }

    // Memory run out ends the run where it runs out: nothing follows the
    // word but that the file cut off was removed; no step takes it for a
    // failure of its own, and goes on, and up/../b is never written.
    void endedthere(const Result &r)
    {
        std::size_t at = r.err.find(outofmemory);
        ASSERT_NE(at, std::string::npos) << r.err;
        std::string after = r.err.substr(at + outofmemory.size());
        EXPECT_TRUE(after.empty() || after == "zel.generator: removed cut-off zel.big.in\n")
            << r.err;
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.find("Cannot allocate memory"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cut-off zel.up/../b.in"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(root_ / "outside/b.in")) << "up/../b written outside";
    }

    const std::string outofmemory = "zel.generator: out of memory\n";
};

// Memory that runs out at any allocation: in turn at each, from the first
// to past the last.  Whichever fails, the run ends there, no file anywhere
// holds part of a grid, and a file emptied is one whose name is gone.
TEST_P(AtEveryAllocation, NoFileHoldsPartOfAGrid)
{
    const std::string a = expected(3, 5, 1, 50), c = expected(2, 2, 2, 2), old = "an older grid\n";
    long from = 1;
    for (bool ranout = true; ranout; from++) {
        SCOPED_TRACE("memory runs out at allocation " + std::to_string(from));
        ASSERT_LT(from, 10000) << "the run never ends without running out of memory";
        Result r = failing(from, false);
        ranout = r.err.find(outofmemory) != std::string::npos;
        if (from == 1 && !ranout)
            GTEST_SKIP() << "the program takes no memory from a library loaded into it: it is "
                            "linked statically";
        if (ranout)
            endedthere(r);
        EXPECT_EQ(r.status, 1) << r.err;
        std::string other = get(GetParam().other);
        bool named = fs::exists(fs::symlink_status(dir_ / "zel.big.in"));
        EXPECT_TRUE(other == old || (other.empty() && !named))
            << "zel.big.in " << (named ? "still there" : "gone") << ", its file holding "
            << other.size() << " bytes";
        for (auto &[name, text] : files())
            if (name != "zel.big.in" && name != GetParam().other) {
                EXPECT_TRUE((name == "zel.a.in" && text == a) || (name == "zel.c.in" && text == c))
                    << name << " holds " << text.size() << " bytes";
            }
    }
    EXPECT_GT(from, 3) << "allocations failed in turn";
}

// Memory that runs short at one allocation alone, at each in turn: the run
// ends there, as above, or, where the C library made do without it, goes on
// as though it had not, to the same words.
TEST_P(AtEveryAllocation, ShortForAMoment)
{
    const std::string count = (root_ / "count").string();
    Result clean = failing(0, false, count);
    long made = 0;
    std::ifstream(count) >> made;
    if (made == 0)
        GTEST_SKIP() << "the program takes no memory from a library loaded into it: it is linked "
                        "statically";
    for (long from = 1; from <= made; from++) {
        SCOPED_TRACE("memory short at allocation " + std::to_string(from) + " of " +
                     std::to_string(made));
        Result r = failing(from, true);
        if (r.err.find(outofmemory) != std::string::npos)
            endedthere(r);
        else
            EXPECT_EQ(r.err, clean.err);
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, AtEveryAllocation, ::testing::ValuesIn(links),
                         [](auto &i) { return std::string(i.param.name); });

} // namespace

// Runs that find no memory: the program reports it and ends with status
// 1, never killed by its own abort, and no file anywhere holds part of a
// grid.

#include "records.h"

#include <cstdlib>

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
// (records.h).
class AtEveryAllocation : public Scratch, public ::testing::WithParamInterface<Link> {
  protected:
    void SetUp() override
    {
        Scratch::SetUp();
        if (windows() && std::string(GetParam().name) == "Symlink")
            GTEST_SKIP() << "wine removes the target of a symlink, where Windows removes the link";
    }
};

// Memory that runs out at any allocation: in turn at each, from the first
// to past the last, the allocations of a run whose file zel.big.in is cut
// off by a file-size limit, and which has a name with "..", whose folder
// is resolved, as a name that may climb out is.  Whichever fails, the run
// ends with status 1, no file anywhere holds part of a grid, and a file
// emptied is one whose name is gone.  A library loaded into the program fails the allocations
// (tests/failmalloc.c).
TEST_P(AtEveryAllocation, NoFileHoldsPartOfAGrid)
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
        o.limits.fsize = 100000;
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

INSTANTIATE_TEST_SUITE_P(Links, AtEveryAllocation, ::testing::ValuesIn(links),
                         [](auto &i) { return std::string(i.param.name); });

} // namespace

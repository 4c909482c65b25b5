// A test file that fails part way is emptied before its name is removed:
// a link to it, or another name of the same file, is then left empty,
// never holding a cut-off grid.

#include "records.h"

#include <csignal>
#include <fstream>

namespace {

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
    o.limits.fsize = 1000;
    Result r = run(o);
    EXPECT_EQ(r.out, "zel.big.in\nzel.ok.in\n");
    std::string said = "zel.generator: cannot write zel.big.in: ",
                after = "zel.generator: zel.data.txt:1: note: the record 'big' begins here\n"
                        "zel.generator: removed cut-off zel.big.in\n" +
                        ended(1, 1);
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

INSTANTIATE_TEST_SUITE_P(Links, CutOff, ::testing::ValuesIn(links),
                         [](auto &i) { return std::string(i.param.name); });

} // namespace

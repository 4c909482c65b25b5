// The command line: --help and --version alone answer and touch no file;
// anything else is refused before any file is touched.

#include "run.h"

namespace {

// A folder whose files a run would rewrite: a control file and a stale
// test file that a run would replace.
class CommandLine : public Scratch {
  protected:
    void SetUp() override
    {
        Scratch::SetUp();
        control("a 2 2 1 50\n");
        put("zel.a.in", "stale\n");
    }
    void untouched()
    {
        EXPECT_EQ(files(), (std::map<std::string, std::string>{{"zel.a.in", "stale\n"}}));
    }
};

TEST_F(CommandLine, Help)
{
    Result r = run({{"--help"}});
    EXPECT_EQ(r.out.rfind("Usage: zel.generator [--help | --version]\n", 0), 0u) << r.out;
    for (auto w : {"zel.data.txt", "zel.NAME.in", "--version", "Exit status"})
        EXPECT_NE(r.out.find(w), std::string::npos) << w;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    untouched();
}

TEST_F(CommandLine, Version)
{
    Result r = run({{"--version"}});
    EXPECT_EQ(r.out, "zel.generator " ZEL_VERSION "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    untouched();
}

TEST_F(CommandLine, AnswerThatCannotBeWritten)
{
    for (auto a : {"--help", "--version"}) {
        Options o{{a}};
        o.out = Out::full;
        Result r = run(o);
        EXPECT_EQ(r.err, "zel.generator: cannot write standard output: No space left on device\n")
            << a;
        EXPECT_EQ(r.status, 1) << a;
    }
    untouched();
}

TEST_F(CommandLine, AnyOtherArgumentIsRefused)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"zel.data.txt"}, "zel.data.txt"},
        {{"other.txt"}, "other.txt"},
        {{"-h"}, "-h"},
        {{"--verbose"}, "--verbose"},
        {{"--"}, "--"},
        {{""}, ""},
        {{"--help", "x"}, "x"},
        {{"--version", "--help"}, "--help"},
        {{"x", "--help"}, "x"},
    };
    for (auto &[args, bad] : cases) {
        SCOPED_TRACE(bad);
        Result r = run({args});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zel.generator: unexpected argument '" + bad +
                             "'\nTry 'zel.generator --help' for more information.\n");
        EXPECT_EQ(r.status, 2);
        untouched();
    }
}

} // namespace

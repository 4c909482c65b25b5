// The command line: -h or --help, and --version, alone answer and touch no file;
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
    Result help = run({{"--help"}});
    EXPECT_EQ(help.out.rfind("Usage: zel.generator [-h | --help | --version]\n", 0), 0u)
        << help.out;
    for (auto w : {"zel.data.txt", "zel.NAME.in", "--version", "Exit status"})
        EXPECT_NE(help.out.find(w), std::string::npos) << w;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    Result h = run({{"-h"}});
    EXPECT_EQ(h.out, help.out);
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(h.status, 0);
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
    for (auto a : {"-h", "--help", "--version"}) {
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
    // An argument that may name a file is told where the control file is.
    const std::string where = "zel.generator: note: the control file is always zel.data.txt, in "
                              "the current folder: run zel.generator there, with no arguments\n";
    struct Case {
        std::vector<std::string> args;
        std::string bad; // the argument refused
        bool file;       // it may name a file
    };
    const Case cases[] = {
        {{"zel.data.txt"}, "zel.data.txt", true},
        {{"other.txt"}, "other.txt", true},
        {{"-h", "x"}, "x", true},
        {{"-H"}, "-H", false},
        {{"--verbose"}, "--verbose", false},
        {{"--"}, "--", false},
        {{""}, "", false},
        {{"--help", "x"}, "x", true},
        {{"--version", "--help"}, "--help", false},
        {{"x", "--help"}, "x", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.bad);
        Result r = run({c.args});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zel.generator: unexpected argument '" + c.bad + "'\n" +
                             (c.file ? where : "") +
                             "Try 'zel.generator --help' for more information.\n");
        EXPECT_EQ(r.status, 2);
        untouched();
    }
}

} // namespace

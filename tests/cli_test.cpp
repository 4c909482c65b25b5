// The command line: -h or --help, and --version, alone answer and touch no file;
// anything else is refused before any file is touched.

#include "processor.h"
#include "run.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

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

// The help names every option and every exit status, and how a record
// becomes its file, in lines that fit a terminal of 80 columns, after the
// usage line that scripts and people look for first.
TEST_F(CommandLine, Help)
{
    const char *says[] = {"-h, --help",
                          "--version",
                          "zel.data.txt",
                          "NAME ROWS COLUMNS SEED PERCENTAGE",
                          "zel.NAME.in",
                          "srand(SEED)",
                          "rand() % 100 + 1",
                          "Exit status: 0",
                          " 1 if",
                          " 2 for a wrong argument",
                          "128+N",
                          "0xC000013A",
                          "zel.generator(1)"};
    for (auto a : {"--help", "-h"}) {
        SCOPED_TRACE(a);
        Result r = run({{a}});
        EXPECT_EQ(r.out.rfind("Usage: zel.generator [-h | --help | --version]\n", 0), 0u) << r.out;
        std::string flat = r.out;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        for (auto s : says)
            EXPECT_NE(flat.find(s), std::string::npos) << "no " << s << " in\n" << r.out;
        std::istringstream lines(r.out);
        for (std::string l; std::getline(lines, l);)
            EXPECT_LE(l.size(), 80u) << l;
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    untouched();
}

// The makers of caps() for which keep holds, as --version lists them.
template <class Keep> std::string listed(Keep keep)
{
    std::string t;
    for (const std::string &k : caps())
        if (k != "auto" && keep(k))
            t += (t.empty() ? "" : ", ") + k;
    return t;
}

// The version, then the vector path that a run takes, whole: the block
// maker, the makers the build has and its cap, if any, and those this
// processor runs.  For the program built with the tests, this processor
// and the build's cap say what each must be (processor.h).  A suite run
// against another build is told them, and fails, saying so, where it is
// not: ZEL_PATH, ZEL_BUILD and ZEL_RUNS.
TEST_F(CommandLine, Version)
{
    std::string path, build, runs;
    if (std::getenv("ZEL_PROGRAM") == nullptr) {
        path = shouldtake(ZEL_VECTOR);
        build = listed([](const std::string &) { return true; });
        if (std::string(ZEL_VECTOR) != "auto")
            build += ", capped at " ZEL_VECTOR;
        runs = listed(processorruns);
    } else {
        const char *told[] = {std::getenv("ZEL_PATH"), std::getenv("ZEL_BUILD"),
                              std::getenv("ZEL_RUNS")};
        ASSERT_TRUE(told[0] && told[1] && told[2])
            << "a suite run against another build (ZEL_PROGRAM) is told what its --version "
               "says: ZEL_PATH, the maker it takes; ZEL_BUILD, the makers it has, and its cap; "
               "ZEL_RUNS, those the processor runs";
        path = told[0], build = told[1], runs = told[2];
    }
    Result r = run({{"--version"}});
    std::istringstream lines(r.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first, "zel.generator " ZEL_VERSION);
    EXPECT_EQ(second, "vector path: " + path + " (this build has " + build +
                          "; this processor runs " + runs + ")");
    // Then, in the GNU form, the copyright, as LICENSE has it; the license
    // that LICENSE names, with where it is read; that the program is free
    // software; and that there is no warranty.
    std::ifstream license(fs::path(ZEL_SOURCE_DIR) / "LICENSE");
    std::string name, copyright;
    std::getline(license, name);
    while (std::getline(license, copyright) && copyright.rfind("Copyright ", 0) != 0)
        ;
    ASSERT_EQ(name.substr(name.find(' ')), " License") << "LICENSE names no license";
    std::vector<std::string> rest;
    for (std::string line; std::getline(lines, line);)
        rest.push_back(line);
    ASSERT_EQ(rest.size(), 4u) << r.out;
    EXPECT_EQ(rest[0], copyright);
    EXPECT_EQ(rest[1].rfind("License " + name.substr(0, name.find(' ')) + ": <https://", 0), 0u)
        << rest[1];
    EXPECT_EQ(rest[1].substr(rest[1].size() - 2), ">.") << rest[1];
    EXPECT_NE(rest[2].find("free software"), std::string::npos) << rest[2];
    EXPECT_NE(rest[3].find("NO WARRANTY"), std::string::npos) << rest[3];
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

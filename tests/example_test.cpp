// The README's worked example: its control file is the one shipped in
// example/, and the program prints and writes what the README shows.  A
// README that drifts from the program fails here.

#include "run.h"

#include <fstream>
#include <sstream>

namespace {

std::string slurp(const fs::path &at)
{
    std::ifstream in(at, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}

// A session as the README shows it, in its first ```console block: each
// "$ cat FILE" followed by the file, and "$ zel.generator" by what the run
// prints.
struct Session {
    std::map<std::string, std::string> shown; // file name to the text shown
    std::string printed;
    bool ran = false;
};

Session session(const std::string &readme)
{
    Session s;
    std::istringstream in(readme);
    std::string line, *into = nullptr;
    while (std::getline(in, line) && line != "```console")
        ;
    while (std::getline(in, line) && line != "```") {
        if (line.rfind("$ cat ", 0) == 0) {
            into = &s.shown[line.substr(6)];
        } else if (line == "$ zel.generator") {
            s.ran = true;
            into = &s.printed;
        } else if (into) {
            *into += line + "\n";
        } else {
            ADD_FAILURE() << "the example has a line outside any command: " << line;
        }
    }
    return s;
}

// The same text with the program's system's newlines.
std::string native(const std::string &t)
{
    if (!windows())
        return t;
    std::string r;
    for (char c : t)
        r += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return r;
}

class Example : public Scratch {};

TEST_F(Example, READMEShowsWhatTheProgramDoes)
{
    Session s = session(slurp(fs::path(ZEL_SOURCE_DIR) / "README.md"));
    ASSERT_TRUE(s.ran) << "the README's example does not run zel.generator";
    ASSERT_EQ(s.shown.count("zel.data.txt"), 1u) << "the README's example shows no control file";
    std::string text = s.shown["zel.data.txt"];
    EXPECT_EQ(text, slurp(fs::path(ZEL_SOURCE_DIR) / "example/zel.data.txt"))
        << "the README's control file is not the one in example/";
    control(text);
    Options o;
    o.out = Out::merged; // as a terminal shows the two
    Result r = run(o);
    EXPECT_EQ(r.err, s.printed);
    EXPECT_EQ(r.status, 0);
    // Every file the run leaves is shown, whole, and as it is.
    s.shown.erase("zel.data.txt");
    std::map<std::string, std::string> want;
    for (auto &[name, shown] : s.shown)
        want[name] = native(shown);
    EXPECT_TRUE(same(files(), want));
}

} // namespace

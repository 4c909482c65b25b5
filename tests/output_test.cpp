// Standard output, the names of the files: each before its file is
// made, the first failure of the output said, and on a terminal each
// name as messages show it, where to a pipe it goes exactly as read.

#include "records.h"

namespace {

using Output = Scratch;

// Each name reaches standard output before its file is opened, so a
// failure is seen after the name it concerns.
TEST_F(Output, NameShowsBeforeItsFileIsWritten)
{
    control("a 1 1 1 50\nnodir/b 1 1 1 50\nc 1 1 1 50\n");
    Options o;
    o.out = Out::merged;
    Result r = run(o);
    EXPECT_EQ(r.err, "zel.a.in\nzel.nodir/b.in\n"
                     "zel.generator: cannot create zel.nodir/b.in: No such file or directory\n" +
                         whose(2, "nodir/b", "zel.nodir") + "zel.c.in\n" + ended(2, 1));
    EXPECT_EQ(r.status, 1);
}

TEST_F(Output, StandardOutputFails)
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
            EXPECT_EQ(r.err, said + why + "\n" + ended(2, 0));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(same(files(), made({{"zel.a.in", 2, 2, 1, 50}, {"zel.b.in", 3, 3, 2, 50}})));
    }
}

// Names whose bytes a terminal would act on, or show as something else:
// on a terminal each is shown as messages show it, escaped and whole; to
// a pipe it goes exactly as read, for a script.  (A CR ends a name, as
// any whitespace does, and so never reaches standard output.)
TEST_F(Output, NamesOnATerminalAreShownNotSent)
{
    struct Name {
        std::string bytes, shown;
    };
    const Name names[] = {
        {"a\x1b[31mred", "a\\x1B[31mred"}, // a colour
        {"z\x1b[2J", "z\\x1B[2J"},         // the screen cleared
        {"\xe2\x80\xae"
         "evil",
         "\\u202Eevil"}, // the text reversed
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009B31m"}, // a C1 control
        {"no\xc2\xa0"
         "break",
         "no\\u00A0break"},      // a look-alike space
        {"iso\xe9", "iso\\xE9"}, // not UTF-8
        {"\xd1\x82\xd0\xb5\xd1\x81\xd1\x82", "\xd1\x82\xd0\xb5\xd1\x81\xd1\x82"}, // as it is
        {std::string(100, 'x'), std::string(100, 'x')}, // whole, however long
    };
    std::string text, raw, shown;
    for (auto &c : names) {
        text += c.bytes + " 1 1 1 50\n";
        raw += "zel." + c.bytes + ".in\n";
        shown += "zel." + c.shown + ".in\n";
    }
    control(text);
    Options terminal;
    terminal.out = Out::terminal;
    Result r = run(terminal);
    if (windows()) {
        // wine draws the console that it gives the program on the
        // pseudo-terminal itself, hiding and showing its cursor around
        // each character, wrapping lines at 80 columns, in its own code
        // page: the program's bytes show through only as far as that.
        for (const std::string cursor : {"\x1b[?25l", "\x1b[?25h"})
            for (std::size_t at; (at = r.out.find(cursor)) != std::string::npos;)
                r.out.erase(at, cursor.size());
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "a raw ESC in " << r.out;
        EXPECT_NE(r.out.find("zel.a\\x1B[31mred.in\n"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out, shown);
    }
    // Windows takes no control character in a file's name: those files
    // are refused there, and said to be.
    std::string err = r.err;
    EXPECT_TRUE(windows() || (err.empty() && r.status == 0)) << err;
    r = run();
    EXPECT_EQ(r.out, raw);
    EXPECT_EQ(r.err, err);
}

} // namespace

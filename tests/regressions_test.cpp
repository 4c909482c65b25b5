// Control files that once broke the program, found by hand or by the
// fuzzer (tests/fuzz/run), each kept in tests/regressions as it was
// found, and replayed.  Whatever a control file holds, every run keeps the
// rules below; a case that breaks one is shown as bytes to paste.
//
// ZEL_REPLAY names another folder to replay instead, as the fuzzing does
// with what it found, and ZEL_SHARD, as "I/N", takes the Ith of every N
// files, so that N runs side by side share a large folder.

#include "run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Whether `file` holds a whole grid: the size line "N M", then N rows of
// M digits 0 or 1 (none for 0 or less), each line with its newline, and
// nothing after them.
::testing::AssertionResult wholegrid(const std::string &text, const char *eol)
{
    std::istringstream in(text);
    long long n = 0, m = 0;
    std::string head;
    if (!std::getline(in, head, '\n'))
        return ::testing::AssertionFailure() << "no size line";
    std::string size = head + "\n";
    std::istringstream fields(head);
    if (!(fields >> n >> m) || std::to_string(n) + " " + std::to_string(m) + eol != size)
        return ::testing::AssertionFailure() << "the size line is " << pasteable(size);
    // Counted, not made: a grid of no rows may have two billion columns.
    unsigned long long rows = static_cast<unsigned long long>(std::max(n, 0LL));
    unsigned long long row = static_cast<unsigned long long>(std::max(m, 0LL)) + std::strlen(eol);
    unsigned long long want = size.size() + row * rows;
    if (text.size() != want)
        return ::testing::AssertionFailure() << text.size() << " bytes, not " << want;
    for (std::size_t at = size.size(); at < text.size(); at += row) {
        std::size_t cells = row - std::strlen(eol);
        if (text.compare(at + cells, std::strlen(eol), eol) != 0)
            return ::testing::AssertionFailure() << "a row does not end at byte " << at;
        for (std::size_t j = at; j < at + cells; j++)
            if (text[j] != '0' && text[j] != '1')
                return ::testing::AssertionFailure() << "byte " << j << " is no digit";
    }
    return ::testing::AssertionSuccess();
}

// The files to replay, in order, or the reason there are none.
std::vector<fs::path> cases(std::string &why)
{
    const char *replay = std::getenv("ZEL_REPLAY");
    fs::path dir = replay ? fs::path(replay) : fs::path(ZEL_SOURCE_DIR) / "tests/regressions";
    std::vector<fs::path> all;
    std::error_code e;
    for (auto f = fs::recursive_directory_iterator(dir, e); f != fs::recursive_directory_iterator();
         f.increment(e)) {
        if (f->path().filename().string()[0] == '.') // the fuzzer's own state
            f.disable_recursion_pending();
        else if (f->is_regular_file())
            all.push_back(f->path());
    }
    std::sort(all.begin(), all.end());
    long shard = 0, shards = 1;
    if (const char *s = std::getenv("ZEL_SHARD"))
        std::sscanf(s, "%ld/%ld", &shard, &shards);
    std::vector<fs::path> mine;
    for (std::size_t i = 0; i < all.size(); i++)
        if (static_cast<long>(i % static_cast<std::size_t>(shards)) == shard)
            mine.push_back(all[i]);
    if (mine.empty())
        why = "no case to replay in " + dir.string() + (e ? ": " + e.message() : "");
    return mine;
}

class Regressions : public Scratch {
  protected:
    // Runs the control file `text` and checks the rules on what the run
    // leaves: a status of 0 or 1, and no signal; standard error safe to
    // print, and a few lines a record at most; and every file left a
    // whole grid that was announced.  Grids are kept small by a file-size
    // limit, which the reading sees past.
    void replay(const std::string &text)
    {
        for (auto &e : fs::directory_iterator(dir_))
            fs::remove_all(e.path());
        control(text);
        Options o;
        if (!windows())
            o.limits.fsize = 65536;
        o.limits.seconds = 20;
        Result r = run(o);
        EXPECT_EQ(r.signal, 0) << "ended by a signal";
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
        EXPECT_TRUE(safe(r.err)) << r.err;
        auto count = [](const std::string &t) { return std::count(t.begin(), t.end(), '\n'); };
        EXPECT_LE(count(r.err), 3 * count(r.out) + 8) << r.err;
        for (auto &[name, content] : files()) {
            EXPECT_NE(r.out.find(name + "\n"), std::string::npos) << name << " was not announced";
            EXPECT_TRUE(wholegrid(content, windows() ? "\r\n" : "\n")) << name;
        }
    }
};

TEST_F(Regressions, EveryRunKeepsTheRules)
{
    std::string why;
    std::vector<fs::path> all = cases(why);
    if (all.empty())
        GTEST_SKIP() << why;
    for (const fs::path &f : all) {
        std::ifstream in(f, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        SCOPED_TRACE(f.filename().string() + ", as bytes to paste: " + pasteable(text) +
                     " > zel.data.txt");
        replay(text);
        if (HasFailure())
            break;
    }
}

} // namespace

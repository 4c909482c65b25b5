// The cells against glibc's: seeds at the edges of the seeding, files
// that depend on their own record alone, and a file past 2 GiB.

#include "records.h"

#include <climits>
#include <fstream>
#include <thread>

namespace {

// Seeds at the edges of the seeding (0 taken as 1, the sign bit, the
// constants of its recurrence), each drawn far past the generator's 31
// words of state, in a long row and in a grid.

class Sequence : public Scratch, public ::testing::WithParamInterface<int> {};

TEST_P(Sequence, SameAsTheCLibrary)
{
    int x = GetParam();
    control("row 1 100000 " + std::to_string(x) + " 50\ngrid 300 300 " + std::to_string(x) +
            " 37\n");
    Result r = run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(files(), {{"zel.row.in", expected(1, 100000, x, 50)},
                               {"zel.grid.in", expected(300, 300, x, 37)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, Sequence,
    ::testing::Values(0, 1, 2, 7, -1, -2, INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 16807, 127772,
                      127773, 127774, -127773, 1804289383, 20261222),
    [](auto &i) { return (i.param < 0 ? "Minus" : "") + std::to_string(std::llabs(i.param)); });

using Grids = Scratch;

// Files depend on their own record alone: a second run, in another order,
// over files left from before, gives the same bytes.
TEST_F(Grids, ReproducibleAndOverwrites)
{
    control("a 20 30 5 45\nb 7 70 -3 60\n");
    put("zel.a.in", std::string(100000, 'x'));
    ASSERT_EQ(run().status, 0);
    auto first = files();
    EXPECT_TRUE(same(first, made({{"zel.a.in", 20, 30, 5, 45}, {"zel.b.in", 7, 70, -3, 60}})));
    control("b 7 70 -3 60\na 20 30 5 45\n");
    Result r = run();
    EXPECT_EQ(r.out, "zel.b.in\nzel.a.in\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same(files(), first));
}

// A file past 2 GiB, which a 32-bit system writes only with 64-bit file
// offsets: whole, to the byte, and with glibc's cells in its first rows
// and its last three, on either side of 2^31 bytes.  glibc's generator
// takes some seconds to get there, and is drawn while the program runs.
TEST_F(Grids, FilePastTwoGiB)
{
    if (emulated())
        GTEST_SKIP() << "2 GiB through a runner, an emulator or wine, would take minutes";
    const int n = 32769, m = 65535; // rows of 65,536 bytes; the 32,768th crosses 2^31
    const std::string head = std::to_string(n) + " " + std::to_string(m) + "\n";
    const long long bytes = static_cast<long long>(head.size()) + 65536LL * n;
    std::error_code e;
    auto room = fs::space(dir_, e).available;
    if (e || room < static_cast<std::uintmax_t>(bytes) + (1ULL << 30))
        GTEST_SKIP() << "the disk has less room than the file's 2 GiB and 1 GiB more";
    const int first = 3, last = 3;
    std::string want = expected(first, m, 1, 50), tail;
    want.replace(0, want.find('\n') + 1, head);
    std::thread glibc([&] { tail = rows(n - last, last, m, 1, 50); });
    control("big " + std::to_string(n) + " " + std::to_string(m) + " 1 50\n");
    Result r = run();
    glibc.join();
    EXPECT_EQ(r.out, "zel.big.in\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(size("zel.big.in"), bytes);
    std::ifstream f(dir_ / "zel.big.in", std::ios::binary);
    auto at = [&](long long offset, std::size_t len) {
        std::string t(len, '\0');
        f.seekg(offset);
        f.read(t.data(), static_cast<std::streamsize>(len));
        return t;
    };
    EXPECT_TRUE(at(0, want.size()) == want) << "the first rows differ from glibc's";
    EXPECT_TRUE(at(bytes - static_cast<long long>(tail.size()), tail.size()) == tail)
        << "the last rows differ from glibc's";
}

} // namespace

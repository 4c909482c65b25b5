// The identities that drawing the cells rests on, checked on the program's
// own functions: the cell test without a division, the plain loops' rule
// of words a multiple of eight apart, the jumps that begin the runs of the
// vector makers, and every block maker in the table against the plain
// loops; and the maker that each cap takes.  The program is compiled into
// this test with its main renamed.

#define main generator_main
#include "../zel.generator.cpp"
#undef main

#include "processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

// A block maker, in a test's name and messages, by its name; beside Maker,
// where the test framework looks for it.
void PrintTo(const Maker &k, std::ostream *os)
{
    *os << k.name;
}

namespace {

// The generator's words from the 31 in `start` on, by its rule alone:
// word i = word i-3 + word i-31, modulo 2^32.
std::vector<std::uint32_t> stepped(const std::vector<std::uint32_t> &start, std::size_t count)
{
    std::vector<std::uint32_t> w = start;
    while (w.size() < count)
        w.push_back(w[w.size() - 3] + w[w.size() - 31]);
    return w;
}

std::vector<std::uint32_t> random31(std::mt19937 &random)
{
    std::vector<std::uint32_t> w(31);
    for (auto &v : w)
        v = static_cast<std::uint32_t>(random());
    return w;
}

// For every word v and every percentage p from 1 to 99, the cell is 1 just
// when rand()'s value u = v >> 1 has u % 100 < p.  With threshold() rising
// in p, that holds for every p just when each word's top byte is at least
// threshold(u % 100) and below threshold(u % 100 + 1), the first taken as
// 0 for u % 100 = 0 and the second as 256 for 99.  `top` gives the top
// bytes of 8 words at a time.
void everyword(const std::function<void(const std::uint32_t *, std::uint32_t *)> &top)
{
    std::uint32_t h[101];
    h[0] = 0;
    h[100] = 256;
    for (int q = 1; q <= 99; q++) {
        h[q] = threshold(q);
        ASSERT_LE(h[q - 1], h[q]) << "threshold(" << q << ") falls";
    }
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::uint64_t> wrong(threads), first(threads, 0);
    std::vector<std::thread> running;
    for (unsigned i = 0; i < threads; i++)
        running.emplace_back([&, i] {
            const std::size_t eight = 8;
            std::uint64_t rows = (1ULL << 32) / eight;
            alignas(32) std::uint32_t v[eight], t[eight];
            for (std::uint64_t r = rows * i / threads; r < rows * (i + 1) / threads; r++) {
                for (std::size_t l = 0; l < eight; l++)
                    v[l] = static_cast<std::uint32_t>(r * eight + l);
                top(v, t);
                for (std::size_t l = 0; l < eight; l++) {
                    std::uint32_t q = (v[l] >> 1) % 100;
                    if ((t[l] < h[q] || t[l] >= h[q + 1]) && wrong[i]++ == 0)
                        first[i] = v[l];
                }
            }
        });
    for (auto &t : running)
        t.join();
    for (unsigned i = 0; i < threads; i++)
        EXPECT_EQ(wrong[i], 0u) << "the first is the word " << first[i];
}

TEST(Proof, CellTestForEveryWordAndPercentage)
{
    everyword([](const std::uint32_t *v, std::uint32_t *t) {
        for (std::size_t l = 0; l < 8; l++)
            t[l] = topbyte(v[l]);
    });
}

// The plain loop's cells, with the sign bit of the top byte less h, are
// those of the test, for every percentage, on words with every remainder.
TEST(Proof, PlainCellsAreTheTest)
{
    std::mt19937 random(1);
    std::vector<std::uint32_t> v(blockwords);
    for (std::size_t i = 0; i < v.size(); i++)
        v[i] = i < 200 ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(random());
    v[200] = 0xFFFFFFFFu;
    std::vector<char> o(v.size());
    for (std::uint32_t q = 1; q <= 99; q++) {
        testcells(o.data(), v.data(), v.size(), threshold(static_cast<int>(q)));
        for (std::size_t i = 0; i < v.size(); i++)
            ASSERT_EQ(o[i], (v[i] >> 1) % 100 < q ? '1' : '0') << "p " << q << ", word " << v[i];
    }
}

// What the plain loops' comment says: 1 - x^3 - x^31 divides
// 1 - x^24 - 8x^40 + 4x^80 - 8x^96 - 6x^136 + 4x^192 - x^248, so that the
// rule of words eight apart holds wherever the generator's rule does.
constexpr bool divides()
{
    std::int64_t q[249] = {};
    q[0] = 1;
    q[24] = -1;
    q[40] = -8;
    q[80] = 4;
    q[96] = -8;
    q[136] = -6;
    q[192] = 4;
    q[248] = -1;
    for (std::size_t i = 248; i >= 31; i--) { // take away q[i] x^(i-31) (x^31 + x^3 - 1)
        std::int64_t c = q[i];
        q[i] -= c;
        q[i - 28] -= c;
        q[i - 31] += c;
    }
    for (std::size_t i = 0; i < 31; i++)
        if (q[i] != 0)
            return false;
    return true;
}
static_assert(divides(), "1 - x^3 - x^31 does not divide the rule of words eight apart");

// plainblock() makes the words that the generator's rule makes, and keeps
// the words it makes the next block from.
TEST(Proof, PlainBlockFollowsTheRule)
{
    std::mt19937 random(2);
    std::vector<char> out(blockwords);
    for (int turn = 0; turn < 4; turn++) {
        auto w = stepped(random31(random), carried + 3 * blockwords);
        std::copy(w.begin(), w.begin() + carried, std::end(words) - carried);
        for (std::size_t b = 0; b < 3; b++) {
            plainblock(threshold(50), out.data());
            for (std::size_t j = 0; j < blockwords; j++)
                ASSERT_EQ(words[carried + j], w[carried + b * blockwords + j])
                    << "block " << b << ", word " << j;
        }
    }
}

// Lane s of a jump takes 31 words to the word as far on as the jump goes:
// s L for the first jump, (lanes - 1) L for every lane of a later one.
template <std::size_t lanes> void jumps()
{
    const std::size_t L = runlength<lanes>;
    std::mt19937 random(3);
    auto w = stepped(random31(random), lanes * L + 62);
    for (std::size_t lane = 0; lane < lanes; lane++)
        for (std::size_t from = 0; from < 31; from++) {
            std::uint32_t first = 0, later = 0;
            for (std::size_t i = 0; i < 31; i++) {
                first += firstjump<lanes>.c[i][lane] * w[from + i];
                later += laterjump<lanes>.c[i][lane] * w[from + i];
            }
            EXPECT_EQ(first, w[from + lane * L]) << lanes << " lanes, first jump, lane " << lane;
            EXPECT_EQ(later, w[from + (lanes - 1) * L])
                << lanes << " lanes, later jump, lane " << lane;
        }
}

TEST(Proof, JumpTablesStepEachLane)
{
    jumps<4>();
    jumps<8>();
}

// Each block maker in the table, on the processors that run it.
class Makers : public ::testing::TestWithParam<Maker> {
  protected:
    void SetUp() override
    {
        if (!GetParam().runs())
            GTEST_SKIP() << "this processor does not run " << GetParam().name;
    }
};

// Its blocks' cells are the plain loops' for every percentage that is
// drawn, block after block, from several seeds.  Across the percentages a
// word's cells give its rand() % 100, so a word made wrong shows too.
TEST_P(Makers, BlocksAreThePlainOnes)
{
    const Maker &k = GetParam();
    for (std::uint32_t u : {1u, 7u, 0x80000000u, 20261224u})
        for (int q = 1; q <= 99; q++) {
            if (u == 7u && q != 50)
                continue;
            const std::uint32_t h = threshold(q);
            seed(u);
            std::vector<std::uint32_t> keep(std::end(words) - carried, std::end(words));
            std::vector<char> plain(3 * blockwords), made(3 * (blockwords + 1) + 1, 'x');
            for (int b = 0; b < 3; b++)
                plainblock(h, &plain[b * blockwords]);
            std::copy(keep.begin(), keep.end(), std::end(words) - carried);
            // Each block one byte further from any alignment, and
            // nothing written around it.
            for (int b = 0; b < 3; b++) {
                char *out = &made[b * (blockwords + 1) + 1];
                (b == 0 ? k.first : k.next)(h, out);
                ASSERT_EQ(out[-1], 'x') << k.name << ", block " << b;
                ASSERT_EQ(out[blockwords], 'x') << k.name << ", block " << b;
                for (std::size_t j = 0; j < blockwords; j++)
                    ASSERT_EQ(out[j], plain[b * blockwords + j])
                        << k.name << ", p " << q << ", seed " << u << ", block " << b << ", cell "
                        << j;
            }
        }
}

// The file that the program writes for a grid of `rows` rows of `cols`
// cells, taking the maker k.
std::string written(const Maker &k, int rows, int cols)
{
    maker = &k;
    n = rows;
    m = cols;
    x = 20261225;
    p = 37;
    std::FILE *f = std::tmpfile();
    if (f == nullptr)
        return "no file: " + std::string(std::strerror(errno));
    fout = fileno(f);
    EXPECT_TRUE(grid()) << std::strerror(errno);
    std::rewind(f);
    std::string t;
    for (int c; (c = std::getc(f)) != EOF;)
        t += static_cast<char>(c);
    std::fclose(f);
    fout = -1;
    return t;
}

// The same file, with glibc's own srand() and rand().
std::string glibc(int rows, int cols)
{
    std::string t = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    std::srand(20261225);
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < cols; j++)
            t += std::rand() % 100 + 1 <= 37 ? '1' : '0';
        t += '\n';
    }
    return t;
}

// Its cells, made straight into their place in the rows, make glibc's
// files: rows that end inside a block, on a block's end, rows shorter than
// a block, rows of 0 and 1 cells, rows longer than a chunk, and rows
// enough for the cells to move to the front again and again.
TEST_P(Makers, RowsAreGlibcs)
{
    std::srand(1);
    ASSERT_EQ(std::rand(), 1804289383) << "this C library's rand() is not glibc's";
    const Maker &k = GetParam();
    const int block = static_cast<int>(blockwords), big = static_cast<int>(chunk);
    const std::pair<int, int> shapes[] = {
        {3, block + 1000}, {3, block},  {40, 777},     {5, 0}, {7, 1},
        {2, big + 5000},   {2000, 777}, {4, 3 * block}};
    for (auto [rows, cols] : shapes)
        EXPECT_TRUE(written(k, rows, cols) == glibc(rows, cols))
            << k.name << ", " << rows << "x" << cols;
    maker = std::end(makers) - 1;
}

// Where it works out the cell test's top bytes its own way, they decide
// every cell as the test must, for every 32-bit word.
TEST_P(Makers, CellTestForEveryWordAndPercentage)
{
    const Maker &k = GetParam();
    if (!k.tops)
        GTEST_SKIP() << k.name << " takes topbyte() itself";
    SCOPED_TRACE(k.name);
    everyword(k.tops);
}

INSTANTIATE_TEST_SUITE_P(Table, Makers, ::testing::ValuesIn(makers),
                         [](auto &i) { return std::string(i.param.name); });

// The plain loops come last, and every processor runs them: there is
// always a maker to take.
TEST(Proof, PlainLoopsEndTheTable)
{
    const Maker &last = *(std::end(makers) - 1);
    EXPECT_STREQ(last.name, "plain");
    EXPECT_EQ(last.first, &plainblock);
    EXPECT_TRUE(last.runs());
}

// Each cap takes the maker that this processor says it should, and every
// maker of the table is a cap there, so that a new one is checked too.
TEST(Proof, EachCapTakesItsMaker)
{
    for (const std::string &cap : caps()) {
        const Maker *k = choose(cap.c_str());
        ASSERT_NE(k, nullptr) << cap;
        EXPECT_EQ(k->name, shouldtake(cap)) << "with the cap " << cap;
    }
    for (const Maker &k : makers) {
        auto all = caps();
        EXPECT_NE(std::find(all.begin(), all.end(), k.name), all.end()) << k.name << " is no cap";
    }
    EXPECT_EQ(choose("mmx"), nullptr);
}

} // namespace

// The identities that drawing the cells rests on, checked on the program's
// own functions: each block maker's cell test, without a division, for
// every word; the plain loops' rule of words a multiple of eight apart,
// the jumps that begin the runs of the vector makers, and every block
// maker in the table against the plain loops; and the maker that each cap
// takes.  The program is compiled into this test with its main renamed.

#define main generator_main
#include "../zel.generator.cpp"
#undef main

#include "processor.h"
#include "unicode.h"

#include <gtest/gtest.h>

#include <map>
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

// A maker's cell test, driven on words of the test's choosing: the cells
// of the `batch` words v for the threshold h, cell j for word j.  Each
// calls the step that the maker's half() calls, on slices loaded from v.
const std::size_t batch = 64;
using Step = void (*)(const std::uint32_t *v, std::uint32_t h, char *cells);

void plainstep(const std::uint32_t *v, std::uint32_t h, char *cells)
{
    testcells(cells, v, batch, h);
}

#if ZEL_X86
__attribute__((target("avx512f,avx512bw"))) void avx512step(const std::uint32_t *v, std::uint32_t h,
                                                            char *cells)
{
    __m512i r[4];
    for (std::size_t l = 0; l < 4; l++)
        r[l] = _mm512_loadu_si512(v + 16 * l);
    alignas(64) char t[64];
    _mm512_store_si512(t, avx512cells(r, avx512bound(h)));
    // byte 4 s + l is the cell of slice l, lane s: of the word 16 l + s
    for (std::size_t l = 0; l < 4; l++)
        for (std::size_t s = 0; s < 16; s++)
            cells[16 * l + s] = t[4 * s + l];
}

__attribute__((target("avx2"))) void avx2step(const std::uint32_t *v, std::uint32_t h, char *cells)
{
    for (std::size_t half = 0; half < batch; half += 32) {
        __m256i r[4];
        for (std::size_t l = 0; l < 4; l++)
            r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v + half + 8 * l));
        alignas(32) char t[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(t), avx2cells(r, avx2bound(h)));
        // byte 4 s + l is the cell of slice l, lane s: of the word 8 l + s
        for (std::size_t l = 0; l < 4; l++)
            for (std::size_t s = 0; s < 8; s++)
                cells[half + 8 * l + s] = t[4 * s + l];
    }
}

__attribute__((target("sse2"))) void sse2step(const std::uint32_t *v, std::uint32_t h, char *cells)
{
    for (std::size_t quarter = 0; quarter < batch; quarter += 16) {
        __m128i r[4];
        for (std::size_t q = 0; q < 4; q++)
            r[q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + quarter + 4 * q));
        // byte 4 q + s is the cell of slice q, lane s: of the word 4 q + s
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + quarter), sse2cells(r, sse2bound(h)));
    }
}
#endif

#if ZEL_NEON
void neonstep(const std::uint32_t *v, std::uint32_t h, char *cells)
{
    for (std::size_t quarter = 0; quarter < batch; quarter += 16) {
        uint32x4_t r[4];
        for (std::size_t q = 0; q < 4; q++)
            r[q] = vld1q_u32(v + quarter + 4 * q);
        // byte 4 q + s is the cell of slice q, lane s: of the word 4 q + s
        vst1q_u8(reinterpret_cast<std::uint8_t *>(cells + quarter), neoncells(r, neonbound(h)));
    }
}
#endif

// The step of each maker that this build has, by its name; a maker left
// out fails its proof, saying so.
const std::map<std::string, Step> &steps()
{
    static const std::map<std::string, Step> all = {
        {"plain", plainstep},
#if ZEL_X86
        {"avx512", avx512step},
        {"avx2", avx2step},
        {"sse2", sse2step},
#endif
#if ZEL_NEON
        {"neon", neonstep},
#endif
    };
    return all;
}

// For every word v and every percentage p from 1 to 99, the cell is 1 just
// when rand()'s value u = v >> 1 has u % 100 < p.  A cell test compares a
// value worked out from the word with the threshold, which rises with p
// (checked here); so it holds for every p just when the cell is 0 at
// p = q and 1 at p = q + 1, q being u % 100, for q from 1 and to 98 (a
// grid of p 0 or 100 draws no cell).  The words of one q, 200 k + 2 q and
// 200 k + 2 q + 1, are driven together at those two thresholds.
void everyword(Step step)
{
    std::uint32_t h[101];
    for (int q = 1; q <= 99; q++) {
        h[q] = threshold(q);
        ASSERT_TRUE(q == 1 || h[q - 1] <= h[q]) << "threshold(" << q << ") falls";
    }
    const std::uint64_t words = 1ULL << 32, ks = (words + 199) / 200;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::uint64_t> wrong(threads), first(threads, 0);
    std::vector<std::thread> running;
    for (unsigned i = 0; i < threads; i++)
        running.emplace_back([&, i] {
            const std::string zeros(batch, '0'), ones(batch, '1');
            std::uint64_t w[batch];
            std::uint32_t v[batch];
            char cells[batch];
            auto check = [&](std::uint32_t at, const std::string &want) {
                step(v, at, cells);
                if (want.compare(0, batch, cells, batch) != 0)
                    for (std::size_t j = 0; j < batch; j++)
                        if (cells[j] != want[j] && wrong[i]++ == 0)
                            first[i] = v[j];
            };
            const std::uint64_t from = ks * i / threads, to = ks * (i + 1) / threads;
            for (std::uint64_t q = 0; q < 100; q++) {
                for (std::size_t j = 0; j < batch; j++)
                    w[j] = 200 * (from + j / 2) + 2 * q + j % 2;
                for (std::uint64_t k = from; k < to; k += batch / 2) {
                    for (std::size_t j = 0; j < batch; j++) {
                        // past the last word, a word of q again
                        v[j] = static_cast<std::uint32_t>(w[j] < words ? w[j] : 2 * q);
                        w[j] += 200 * (batch / 2);
                    }
                    if (q > 0)
                        check(h[q], zeros);
                    if (q < 99)
                        check(h[q + 1], ones);
                }
            }
        });
    for (auto &t : running)
        t.join();
    for (unsigned i = 0; i < threads; i++)
        EXPECT_EQ(wrong[i], 0u) << "the first is the word " << first[i];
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
#if ZEL_LANES
template <std::size_t lanes> void jumps()
{
    const std::size_t L = segmentwords<lanes>;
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
#endif

#if ZEL_LANES
TEST(Proof, JumpTablesStepEachLane)
{
    jumps<4>();
    jumps<8>();
    jumps<16>();
}
#endif

// Each block maker in the table, on the processors that run it.
class Makers : public ::testing::TestWithParam<Maker> {
  protected:
    void SetUp() override
    {
        if (!GetParam().supported())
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
            std::uint32_t before[carried];
            seed(u, before);
            std::vector<char> plain(3 * blockwords), made(3 * (blockwords + 1) + 1, 'x');
            plainfirst(before, h, &plain[0]);
            for (int b = 1; b < 3; b++)
                plainblock(h, &plain[b * blockwords]);
            // Each block one byte further from any alignment, and
            // nothing written around it.
            for (int b = 0; b < 3; b++) {
                char *out = &made[b * (blockwords + 1) + 1];
                if (b == 0)
                    k.first(before, h, out);
                else
                    k.next(h, out);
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
    n = rows;
    m = cols;
    x = 20261225;
    p = 37;
    std::FILE *f = std::tmpfile();
    if (f == nullptr)
        return "no file: " + std::string(std::strerror(errno));
    fout = fileno(f);
    Why why = grid(k);
    EXPECT_FALSE(failed(why)) << reason(why);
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
        {3, block + 1000},
        {3, block},
        {40, 777},
        {5, 0},
        {7, 1},
        {2, big + 5000},
        {2000, 777},
        {4, 3 * block},
        // Past a chunk by more than the block that may straddle its end:
        // the cells of the third row must not run past the rows' place.
        {3, big + 40000}};
    for (auto [rows, cols] : shapes)
        EXPECT_TRUE(written(k, rows, cols) == glibc(rows, cols))
            << k.name << ", " << rows << "x" << cols;
}

// Its cell test, as it draws the cells, decides every cell as rand() %
// 100 + 1 <= p does, for every 32-bit word and every percentage.
TEST_P(Makers, CellTestForEveryWordAndPercentage)
{
    const Maker &k = GetParam();
    auto i = steps().find(k.name);
    ASSERT_NE(i, steps().end()) << k.name << " has no cell step in this test to drive";
    everyword(i->second);
}

INSTANTIATE_TEST_SUITE_P(Table, Makers, ::testing::ValuesIn(makers),
                         [](auto &i) { return std::string(i.param.name); });

// The characters that messages escape are those of Unicode's rule, in the
// version that the program names, every one of them and no other, each
// looking on a terminal as its class says: a control as one the terminal
// acts on, or a mark that reorders the text around it, which the program
// counts among them; a line or paragraph separator as a line break;
// White_Space, and U+2800, as a space.
TEST(Proof, InvisiblesAreUnicodes)
{
    const unicode::Data &data = unicode::data();
    if (data.kinds.empty())
        GTEST_SKIP() << data.why;
    if (data.version != unicodeversion)
        GTEST_SKIP() << "the Unicode data here is " << data.version << ", and the program's table "
                     << unicodeversion << "'s";
    const std::uint32_t reorders[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                      0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    int wrong = 0;
    for (std::uint32_t c = 0; c < 0x110000 && wrong < 10; c++) {
        if (c >= 0xD800 && c <= 0xDFFF) // surrogates, which no UTF-8 holds
            continue;
        unicode::Kind k = data.kinds[c];
        Looks l = looks(c);
        bool reorder = std::find(std::begin(reorders), std::end(reorders), c) != std::end(reorders);
        bool right = k == unicode::Kind::other                ? l == Looks::itself
                     : k == unicode::Kind::control || reorder ? l == Looks::actedon
                     : k == unicode::Kind::separator          ? l == Looks::linebreak
                     : k == unicode::Kind::space              ? l == Looks::space
                                                              : l != Looks::itself;
        if (!right && ++wrong)
            ADD_FAILURE() << std::hex << "U+" << c << " looks " << static_cast<int>(l)
                          << ", of the class " << static_cast<int>(k);
    }
}

// The plain loops come last, and every processor runs them: there is
// always a maker to take.
TEST(Proof, PlainLoopsEndTheTable)
{
    const Maker &last = *(std::end(makers) - 1);
    EXPECT_STREQ(last.name, "plain");
    EXPECT_EQ(last.first, &plainfirst);
    EXPECT_EQ(last.next, &plainblock);
    EXPECT_TRUE(last.supported());
}

// Each cap takes the maker that this processor says it should, and every
// maker of the table is a cap there, so that a new one is checked too.  A
// name of no maker is past the table, as the build's check of its cap
// asks.
TEST(Proof, EachCapTakesItsMaker)
{
    for (const std::string &cap : caps())
        EXPECT_EQ(choose(cap.c_str()).name, shouldtake(cap)) << "with the cap " << cap;
    for (const Maker &k : makers) {
        auto all = caps();
        EXPECT_NE(std::find(all.begin(), all.end(), k.name), all.end()) << k.name << " is no cap";
    }
    EXPECT_EQ(capped("mmx"), std::size(makers));
}

} // namespace

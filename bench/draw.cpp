// Times each block maker that this processor runs, in-process: the cost of
// drawing alone, words and cells, in ns per cell, over 25 turns of 200
// blocks each at the percentage 50.
//
//   zel.draw [--quick] [--names]
//
// --names prints only the names of the makers this processor runs, widest
// first, one per line, for the script that builds a program for each.

#define main generator_main
#include "../zel.generator.cpp"
#undef main

#include <chrono>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// ns per cell for `blocks` blocks made by k, after the first.
double time(const Maker &k, int blocks)
{
    const std::uint32_t h = threshold(50);
    static char out[blockwords];
    std::uint32_t before[carried];
    seed(1, before);
    k.first(before, h, out);
    auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; b++)
        k.next(h, out);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / (static_cast<double>(blocks) * blockwords);
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false, names = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--names") == 0) {
            names = true;
        } else {
            std::fprintf(stderr, "zel.draw: unexpected argument '%s'\n", argv[i]);
            return 1;
        }
    }
    int reps = quick ? 1 : 25, blocks = quick ? 2 : 200;
    std::vector<const Maker *> run; // the makers this processor runs, the plain loops last
    for (const Maker &k : makers)
        if (k.supported())
            run.push_back(&k);
    if (names) {
        for (auto *k : run)
            std::printf("%s\n", k->name);
        return 0;
    }
    // The makers take turns, as the programs in zel.bench do, so that all
    // see the same machine; the multiples are the medians of each turn's.
    std::vector<std::vector<double>> ns(run.size()), byplain(run.size());
    for (int r = 0; r < reps; r++) {
        std::vector<double> t(run.size());
        for (std::size_t j = 0; j < run.size(); j++) {
            std::size_t i = (static_cast<std::size_t>(r) + j) % run.size();
            t[i] = time(*run[i], blocks);
        }
        for (std::size_t i = 0; i < run.size(); i++) {
            ns[i].push_back(t[i]);
            byplain[i].push_back(t[i] / t.back());
        }
    }
    std::printf("Drawing alone, in-process, at the percentage 50: ns per cell, median of %d\n"
                "runs of %d blocks each, taking turns; the multiple of the plain loops', median\n"
                "of those of each turn\n"
                "%-8s %9s %9s\n",
                reps, blocks, "path", "ns/cell", "/plain");
    for (std::size_t i = 0; i < run.size(); i++)
        std::printf("%-8s %9.3f %9.2f\n", run[i]->name, median(ns[i]), median(byplain[i]));
    return 0;
}

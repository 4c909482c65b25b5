// The cell oracle: glibc's own srand() and rand(), which every expected
// grid of the suite is drawn from, called by the test.

#include "run.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

// glibc's rand() after srand(x), drawn without the lock that rand() takes
// on every call, which costs it most of its time: glibc's random_r() on a
// state of its own, of the size of rand()'s, which srand() and rand() use
// as random_r() does (checked against them, by glibcdraws(), before any case runs).
struct Glibc {
    char state[128];
    random_data data = {}; // glibc reads it before setting it up
    explicit Glibc(int x) { initstate_r(static_cast<unsigned>(x), state, sizeof state, &data); }
    int rand()
    {
        std::int32_t r;
        random_r(&data, &r);
        return r;
    }
};

std::string rows(long long from, int count, int m, int x, int p)
{
    Glibc g(x);
    for (long long i = 0; i < from * m; i++)
        g.rand();
    std::string t;
    for (int i = 0; i < count; i++) {
        for (int j = 0; j < m; j++)
            t += g.rand() % 100 + 1 <= p ? '1' : '0';
        t += eol();
    }
    return t;
}

std::string expected(int n, int m, int x, int p)
{
    return std::to_string(n) + " " + std::to_string(m) + eol() + rows(0, n, m, x, p);
}

bool glibcdraws()
{
    std::srand(1);
    if (std::rand() != 1804289383)
        return false;
    // rand()'s own sequence, for seeds at the edges of its seeding.
    for (int x : {0, 1, -1, 7, INT_MIN, INT_MAX, 16807}) {
        std::srand(static_cast<unsigned>(x));
        Glibc g(x);
        for (int i = 0; i < 1000; i++)
            if (std::rand() != g.rand())
                return false;
    }
    return true;
}

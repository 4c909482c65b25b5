// Runs the generator and the floor program side by side on the same grids
// and prints their CPU times, the ratio of the two, and their peak memory.
//
//   zel.bench GENERATOR FLOOR [--runs N] [--quick]
//
// Each program runs in a scratch folder of its own on a one-record control
// file; the two alternate, run after run, so that both see the same machine.
// The files they write must be the same bytes, or the comparison means
// nothing and the benchmark fails.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Shape {
    long n, m;
    double target; // the most the generator's time may be, as a multiple of the floor's
};

struct Usage {
    double cpu;  // user and system seconds
    double peak; // peak resident size, MiB
};

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "zel.bench: %s\n", what.c_str());
    std::exit(1);
}

// Runs prog in dir on the record "g N M 1 50" and returns what it used.
Usage run(const std::string &prog, const fs::path &dir, const Shape &s)
{
    std::ofstream(dir / "zel.data.txt") << "g " << s.n << " " << s.m << " 1 50\n";
    pid_t pid = fork();
    if (pid < 0)
        die(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || null < 0 || dup2(null, 1) < 0)
            _exit(127);
        execl(prog.c_str(), prog.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int st;
    rusage u;
    if (wait4(pid, &st, 0, &u) < 0)
        die(std::string("wait: ") + std::strerror(errno));
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        die(prog + " failed on " + std::to_string(s.n) + "x" + std::to_string(s.m));
    auto sec = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {sec(u.ru_utime) + sec(u.ru_stime), static_cast<double>(u.ru_maxrss) / 1024};
}

// Whether two files hold the same bytes.  Read a block at a time: what
// this process holds when it forks counts in the peak of the next child.
bool same(const fs::path &a, const fs::path &b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    static char p[1 << 16], q[1 << 16];
    while (x && y) {
        x.read(p, sizeof p);
        y.read(q, sizeof q);
        if (x.gcount() != y.gcount() || std::memcmp(p, q, static_cast<size_t>(x.gcount())) != 0)
            return false;
    }
    return x.eof() && y.eof();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

std::string name(const Shape &s)
{
    return std::to_string(s.n) + "x" + std::to_string(s.m);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        die("usage: zel.bench GENERATOR FLOOR [--runs N] [--quick]");
    std::string gen = fs::absolute(argv[1]).string(), floor = fs::absolute(argv[2]).string();
    int runs = 7;
    bool quick = false;
    for (int i = 3; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            die(std::string("unexpected argument '") + argv[i] + "'");
    }
    std::vector<Shape> speed = {{4000, 4000, 1.05}, {200000, 20, 1.10}, {1, 20000000, 1.10}};
    std::vector<Shape> memory = {{10, 10, 0}, {1, 60000000, 0}, {6000, 6000, 0}};
    if (quick) {
        speed = {{40, 40, 1.05}, {2000, 20, 1.10}, {1, 200000, 1.10}};
        memory = {{10, 10, 0}, {1, 600000, 0}, {60, 60, 0}};
        runs = 1;
    }

    std::string t = (fs::temp_directory_path() / "zel.bench.XXXXXX").string();
    if (!mkdtemp(t.data()))
        die(std::string("mkdtemp: ") + std::strerror(errno));
    fs::path g = fs::path(t) / "generator", f = fs::path(t) / "floor";
    fs::create_directory(g);
    fs::create_directory(f);
    bool over = false;

    std::printf("CPU time in seconds, median of %d runs each, alternating\n", runs);
    std::printf("%-12s %10s %10s %7s %7s %12s %12s\n", "shape", "generator", "floor", "ratio",
                "target", "gen MiB", "floor MiB");
    for (auto &s : speed) {
        std::vector<double> a, b;
        double pa = 0, pb = 0;
        for (int r = 0; r < runs; r++) {
            // Who goes first changes each run, so that neither always meets
            // a machine that the other has warmed up or left busy.
            Usage u, v;
            if (r % 2) {
                v = run(floor, f, s);
                u = run(gen, g, s);
            } else {
                u = run(gen, g, s);
                v = run(floor, f, s);
            }
            a.push_back(u.cpu);
            b.push_back(v.cpu);
            pa = std::max(pa, u.peak);
            pb = std::max(pb, v.peak);
        }
        if (!same(g / "zel.g.in", f / "zel.g.in"))
            die("the two programs wrote different files for " + name(s));
        double ma = median(a), mb = median(b), ratio = mb > 0 ? ma / mb : 0;
        bool ok = ratio <= s.target;
        over |= !ok;
        std::printf("%-12s %10.3f %10.3f %7.3f %7.2f %12.1f %12.1f  %s\n", name(s).c_str(), ma, mb,
                    ratio, s.target, pa, pb, ok ? "ok" : "OVER");
    }

    std::printf("\nPeak resident size in MiB; the generator's may exceed its %s by at most 2\n",
                name(memory[0]).c_str());
    std::printf("%-12s %10s %10s %10s\n", "shape", "generator", "floor", "growth");
    double base = 0;
    for (auto &s : memory) {
        Usage u = run(gen, g, s), v = run(floor, f, s);
        if (&s == &memory[0])
            base = u.peak;
        bool ok = u.peak - base <= 2;
        over |= !ok;
        std::printf("%-12s %10.1f %10.1f %+10.1f  %s\n", name(s).c_str(), u.peak, v.peak,
                    u.peak - base, ok ? "ok" : "OVER");
    }
    fs::remove_all(t);
    std::printf("\n%s\n",
                over ? "some figures are over their targets" : "every figure is within its target");
    return 0;
}

// Runs the generator beside two programs that bound it, on the same grids,
// and prints their CPU times, the generator's time as a multiple of each,
// and peak memory.
//
//   zel.bench GENERATOR FLOOR LIMIT [--runs N] [--quick]
//
// FLOOR draws each cell with the C library's rand(), as the generator once
// did; LIMIT writes the same shape of file without drawing at all, which no
// generator can beat.  Each program runs in a scratch folder of its own on
// a one-record control file; they take turns, run after run, so that all
// see the same machine.  The multiples are the medians of those of each
// turn, whose three runs follow each other, so that a machine that is
// busier at one time than another moves them less.  The generator and the
// floor must write the same bytes, and the limit a file of the same size,
// or the comparison means nothing and the benchmark fails.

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
    // The most the generator's time may be, as a multiple of the floor's
    // and of the limit's.
    double floor, limit;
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
    if (argc < 4)
        die("usage: zel.bench GENERATOR FLOOR LIMIT [--runs N] [--quick]");
    std::vector<std::string> progs; // the generator, the floor and the limit
    for (int i = 1; i <= 3; i++)
        progs.push_back(fs::absolute(argv[i]).string());
    int runs = 11;
    bool quick = false;
    for (int i = 4; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            die(std::string("unexpected argument '") + argv[i] + "'");
    }
    // The last shape has the most cells per write: its drawing weighs the
    // most against writing, and its target leaves room for that.
    std::vector<Shape> speed = {{4000, 4000, 0.30, 1.25},
                                {200000, 20, 1.05, 1.25},
                                {1, 20000000, 0.30, 1.25},
                                {1000, 100000, 0.30, 1.50}};
    std::vector<Shape> memory = {{10, 10, 0, 0}, {1, 60000000, 0, 0}, {6000, 6000, 0, 0}};
    if (quick) {
        speed = {{40, 40, 0.30, 1.25},
                 {2000, 20, 1.05, 1.25},
                 {1, 200000, 0.30, 1.25},
                 {10, 100000, 0.30, 1.50}};
        memory = {{10, 10, 0, 0}, {1, 600000, 0, 0}, {60, 60, 0, 0}};
        runs = 1;
    }

    // Each shape's line as it is done, into a pipe or a file too: the
    // whole takes half a minute.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string t = (fs::temp_directory_path() / "zel.bench.XXXXXX").string();
    if (!mkdtemp(t.data()))
        die(std::string("mkdtemp: ") + std::strerror(errno));
    std::vector<fs::path> dirs;
    for (auto d : {"generator", "floor", "limit"}) {
        dirs.push_back(fs::path(t) / d);
        fs::create_directory(dirs.back());
    }
    auto file = [&](size_t i) { return dirs[i] / "zel.g.in"; };
    bool over = false;
    auto mark = [&](bool ok) {
        over |= !ok;
        return ok ? "ok" : "OVER";
    };
    auto shape = [](const char *a, const char *b, const char *c, const char *d, const char *e,
                    const char *f, const char *g, const char *h, const char *i, const char *j) {
        std::printf("%-12s %9s %9s %9s %9s %9s %9s %9s %8s %9s\n", a, b, c, d, e, f, g, h, i, j);
    };

    std::printf("CPU time in seconds, median of %d runs each, taking turns; the multiples,\n"
                "median of those of each turn, and the most each may be (max)\n",
                runs);
    shape("shape", "generator", "floor", "limit", "gen/floor", "g/f max", "gen/limit", "g/l max",
          "gen MiB", "floor MiB");
    for (auto &s : speed) {
        std::vector<std::vector<double>> cpu(3);
        double peak[3] = {};
        for (int r = 0; r < runs; r++) {
            // Who goes first changes each run, so that none always meets a
            // machine that another has warmed up or left busy.
            for (int j = 0; j < 3; j++) {
                size_t i = static_cast<size_t>(r + j) % 3;
                Usage u = run(progs[i], dirs[i], s);
                cpu[i].push_back(u.cpu);
                peak[i] = std::max(peak[i], u.peak);
            }
        }
        if (!same(file(0), file(1)))
            die("the generator and the floor wrote different files for " + name(s));
        if (fs::file_size(file(0)) != fs::file_size(file(2)))
            die("the generator and the limit wrote files of different sizes for " + name(s));
        double g = median(cpu[0]), f = median(cpu[1]), l = median(cpu[2]);
        std::vector<double> byf, byl; // the generator's time over the others', turn by turn
        for (size_t r = 0; r < cpu[0].size(); r++) {
            byf.push_back(cpu[1][r] > 0 ? cpu[0][r] / cpu[1][r] : 0);
            byl.push_back(cpu[2][r] > 0 ? cpu[0][r] / cpu[2][r] : 0);
        }
        double rf = median(byf), rl = median(byl);
        bool ok = rf <= s.floor && rl <= s.limit;
        std::printf("%-12s %9.3f %9.3f %9.3f %9.2f %9.2f %9.2f %9.2f %8.1f %9.1f  %s\n",
                    name(s).c_str(), g, f, l, rf, s.floor, rl, s.limit, peak[0], peak[1], mark(ok));
    }

    std::printf("\nPeak resident size in MiB; the generator's may exceed its %s by at most 2.\n"
                "A peak below that one's is noise: peaks move by a few hundred KiB from run\n"
                "to run.\n",
                name(memory[0]).c_str());
    std::printf("%-12s %9s %9s %9s\n", "shape", "generator", "floor", "growth");
    double base = 0;
    for (auto &s : memory) {
        Usage u = run(progs[0], dirs[0], s), v = run(progs[1], dirs[1], s);
        if (&s == &memory[0])
            base = u.peak;
        double growth = u.peak - base;
        char shown[16];
        if (growth < 0)
            std::snprintf(shown, sizeof shown, "%9s", "noise");
        else
            std::snprintf(shown, sizeof shown, "%+9.1f", growth);
        std::printf("%-12s %9.1f %9.1f %s  %s\n", name(s).c_str(), u.peak, v.peak, shown,
                    mark(growth <= 2));
    }
    fs::remove_all(t);
    std::printf("\n%s\n",
                over ? "some figures are over their targets" : "every figure is within its target");
    return 0;
}

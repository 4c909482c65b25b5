// Runs the generator, built for each of its paths, beside two programs
// that bound it, on the same grids, and prints their CPU times, each
// generator's time as a multiple of each bound's, and peak memory.
//
//   zel.bench FLOOR LIMIT PATH=GENERATOR... [--runs N] [--quick]
//
// PATH names the widest block maker the GENERATOR was built to take
// (ZEL_VECTOR), as zel.draw --names lists them.
// FLOOR draws each cell with the C library's rand(), as the generator once
// did; LIMIT writes the same shape of file without drawing at all, which no
// generator can beat.  Each program runs in a scratch folder of its own on
// a one-record control file; they take turns, run after run, so that all
// see the same machine.  The multiples are the medians of those of each
// turn, whose runs follow each other, so that a machine that is busier at
// one time than another moves them less.  Every generator and the floor
// must write the same bytes, and the limit a file of the same size, or the
// comparison means nothing and the benchmark fails.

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
};

// The most a path's time may be on each of the four shapes, as a multiple
// of the floor's and of the limit's; 0 for no target.
struct Target {
    const char *path;
    double floor[4], limit[4];
};
const Target targets[] = {
    {"avx512", {0.30, 1.05, 0.30, 0.30}, {1.06, 1.05, 0.65, 1.10}},
    {"avx2", {0.30, 1.05, 0.30, 0.30}, {1.09, 1.05, 0.65, 1.17}},
    {"sse2", {0, 0, 0, 0}, {1.20, 1.05, 0.75, 1.50}},
    {"plain", {0, 0, 0, 0}, {1.80, 1.10, 1.35, 2.85}},
};

// The most a generator's peak may grow over its own on the smallest grid,
// and the most it may be, in MiB.
const double growthmax = 2, peakmax = 8;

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
    std::vector<std::string> names = {"floor", "limit"}, progs; // the bounds, then the paths
    int runs = 11;
    bool quick = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (progs.size() < 2) {
            progs.push_back(fs::absolute(a).string());
        } else if (a.find('=') != std::string::npos) {
            names.push_back(a.substr(0, a.find('=')));
            progs.push_back(fs::absolute(a.substr(a.find('=') + 1)).string());
        } else {
            die("unexpected argument '" + a + "'");
        }
    }
    if (progs.size() < 3)
        die("usage: zel.bench FLOOR LIMIT PATH=GENERATOR... [--runs N] [--quick]");
    // The last shape has the most cells per write: its drawing weighs the
    // most against writing, and its target leaves room for that.
    std::vector<Shape> speed = {{4000, 4000}, {200000, 20}, {1, 20000000}, {1000, 100000}};
    std::vector<Shape> memory = {{10, 10}, {1, 60000000}, {6000, 6000}};
    if (quick) {
        speed = {{40, 40}, {2000, 20}, {1, 200000}, {10, 100000}};
        memory = {{10, 10}, {1, 600000}, {60, 60}};
        runs = 1;
    }
    const std::size_t count = progs.size();

    // Each shape's lines as they are done, into a pipe or a file too: the
    // whole takes a minute or two.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string t = (fs::temp_directory_path() / "zel.bench.XXXXXX").string();
    if (!mkdtemp(t.data()))
        die(std::string("mkdtemp: ") + std::strerror(errno));
    std::vector<fs::path> dirs;
    for (std::size_t i = 0; i < count; i++) {
        dirs.push_back(fs::path(t) / std::to_string(i));
        fs::create_directory(dirs.back());
    }
    auto file = [&](size_t i) { return dirs[i] / "zel.g.in"; };
    bool over = false;
    auto mark = [&](bool ok) {
        over |= !ok;
        return ok ? "ok" : "OVER";
    };
    auto target = [&](std::size_t i, bool floor, std::size_t shape) {
        for (auto &g : targets)
            if (names[i] == g.path)
                return floor ? g.floor[shape] : g.limit[shape];
        return 0.0;
    };
    auto shown = [](double v) {
        char b[16];
        if (v > 0)
            std::snprintf(b, sizeof b, "%.2f", v);
        else
            std::snprintf(b, sizeof b, "-");
        return std::string(b);
    };

    std::printf("CPU time in seconds, median of %d runs each, taking turns; the multiples,\n"
                "median of those of each turn, and the most each may be (max)\n",
                runs);
    std::printf("%-12s %-6s %9s %7s %5s %7s %5s %8s\n", "shape", "", "CPU s", "/floor", "max",
                "/limit", "max", "peak MiB");
    for (std::size_t si = 0; si < speed.size(); si++) {
        const Shape &s = speed[si];
        std::vector<std::vector<double>> cpu(count);
        std::vector<double> peak(count);
        for (int r = 0; r < runs; r++) {
            // Who goes first changes each run, so that none always meets a
            // machine that another has warmed up or left busy.
            for (std::size_t j = 0; j < count; j++) {
                size_t i = (static_cast<size_t>(r) + j) % count;
                Usage u = run(progs[i], dirs[i], s);
                cpu[i].push_back(u.cpu);
                peak[i] = std::max(peak[i], u.peak);
            }
        }
        for (std::size_t i = 2; i < count; i++) {
            if (!same(file(i), file(0)))
                die(names[i] + " and the floor wrote different files for " + name(s));
            if (fs::file_size(file(i)) != fs::file_size(file(1)))
                die(names[i] + " and the limit wrote files of different sizes for " + name(s));
        }
        for (std::size_t i = 0; i < count; i++) {
            std::printf("%-12s %-6s %9.3f", i == 0 ? name(s).c_str() : "", names[i].c_str(),
                        median(cpu[i]));
            if (i < 2) {
                std::printf("%35.1f\n", peak[i]);
                continue;
            }
            std::vector<double> byf, byl; // the time over the bounds', turn by turn
            for (size_t r = 0; r < cpu[i].size(); r++) {
                byf.push_back(cpu[0][r] > 0 ? cpu[i][r] / cpu[0][r] : 0);
                byl.push_back(cpu[1][r] > 0 ? cpu[i][r] / cpu[1][r] : 0);
            }
            double rf = median(byf), rl = median(byl), mf = target(i, true, si),
                   ml = target(i, false, si);
            bool ok = (mf == 0 || rf <= mf) && (ml == 0 || rl <= ml);
            std::printf(" %7.2f %5s %7.2f %5s %8.1f  %s\n", rf, shown(mf).c_str(), rl,
                        shown(ml).c_str(), peak[i], mf > 0 || ml > 0 ? mark(ok) : "");
        }
    }

    std::printf("\nPeak resident size in MiB of each path; it may exceed its own on %s by\n"
                "at most %.0f, and be at most %.0f.  A peak below that one's is noise: peaks\n"
                "move by a few hundred KiB from run to run.\n",
                name(memory[0]).c_str(), growthmax, peakmax);
    std::printf("%-12s %-6s %9s %9s\n", "shape", "", "peak", "growth");
    std::vector<double> base(count);
    for (auto &s : memory)
        for (std::size_t i = 0; i < count; i++) {
            if (i == 1)
                continue; // the limit holds a whole row, by design
            Usage u = run(progs[i], dirs[i], s);
            if (&s == &memory[0])
                base[i] = u.peak;
            double growth = u.peak - base[i];
            char grew[16];
            if (growth < 0)
                std::snprintf(grew, sizeof grew, "%9s", "noise");
            else
                std::snprintf(grew, sizeof grew, "%+9.1f", growth);
            std::printf("%-12s %-6s %9.1f %s  %s\n", i == 0 ? name(s).c_str() : "",
                        names[i].c_str(), u.peak, grew,
                        i == 0 ? "" : mark(growth <= growthmax && u.peak <= peakmax));
        }
    fs::remove_all(t);
    std::printf("\n%s\n",
                over ? "some figures are over their targets" : "every figure is within its target");
    return 0;
}

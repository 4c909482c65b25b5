#include "run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>

static const char *env(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

bool windows()
{
    const char *v = env("ZEL_SYSTEM");
    return v != nullptr && std::strcmp(v, "windows") == 0;
}

bool emulated()
{
    return env("ZEL_RUNNER") != nullptr;
}

int interrupt(int sig)
{
    return windows() ? SIGINT : sig;
}

::testing::AssertionResult endedby(const Result &r, int sig)
{
    bool ok = windows() ? r.signal == 0 && r.status == (0xC000013A & 0xff) : r.signal == sig;
    return ok ? ::testing::AssertionSuccess()
              : ::testing::AssertionFailure() << "status " << r.status << ", signal " << r.signal;
}

// The newline of the program's system.
static const char *eol()
{
    return windows() ? "\r\n" : "\n";
}

// glibc's rand() after srand(x), drawn without the lock that rand() takes
// on every call, which costs it most of its time: glibc's random_r() on a
// state of its own, of the size of rand()'s, which srand() and rand() use
// as random_r() does (checked against them, in Scratch::SetUp()).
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

// What the program printed, with its system's newlines made '\n', so that
// the tests can compare it with the same text everywhere.  A bare '\n'
// from a Windows program is a fault.
static std::string text(const std::string &t, const char *what)
{
    if (!windows())
        return t;
    std::string r;
    for (size_t i = 0; i < t.size(); i++) {
        if (t.compare(i, 2, "\r\n") == 0) {
            r += '\n';
            i++;
            continue;
        }
        if (t[i] == '\n')
            ADD_FAILURE() << what << " has a line that does not end with CRLF: " << t;
        r += t[i];
    }
    return r;
}

// Standard error without the lines that the runner adds of its own: qemu
// says so when a signal's default action dumps core.
static std::string unsaid(const std::string &t)
{
    if (!emulated())
        return t;
    std::string r;
    std::istringstream lines(t);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("qemu: uncaught target signal", 0) != 0)
            r += l + (lines.eof() ? "" : "\n");
    return r;
}

// The runner's words and the program, then args, for execvp.
static std::vector<std::string> command(const std::vector<std::string> &args)
{
    std::vector<std::string> c;
    if (const char *r = env("ZEL_RUNNER")) {
        std::istringstream words(r);
        for (std::string w; words >> w;)
            c.push_back(w);
    }
    const char *p = env("ZEL_PROGRAM");
    c.push_back(p != nullptr ? fs::absolute(p).string() : ZEL_GENERATOR);
    c.insert(c.end(), args.begin(), args.end());
    return c;
}

::testing::AssertionResult same(const std::map<std::string, std::string> &got,
                                const std::map<std::string, std::string> &want)
{
    auto fail = ::testing::AssertionFailure();
    bool ok = true;
    for (auto &[name, text] : want) {
        auto i = got.find(name);
        if (i == got.end()) {
            fail << "\n  " << name << " is missing";
            ok = false;
            continue;
        }
        auto &t = i->second;
        if (t == text)
            continue;
        ok = false;
        size_t at = 0;
        while (at < t.size() && at < text.size() && t[at] == text[at])
            at++;
        auto near = [at](const std::string &s) { return "'" + s.substr(at, 20) + "'"; };
        fail << "\n  " << name << ": " << t.size() << " bytes, not " << text.size()
             << "; first differs at byte " << at << ": " << near(t) << " instead of " << near(text);
    }
    for (auto &[name, text] : got)
        if (want.count(name) == 0) {
            fail << "\n  " << name << " should not be there";
            ok = false;
        }
    return ok ? ::testing::AssertionSuccess() : fail;
}

std::string unprivileged(Options &o)
{
    if (geteuid() != 0)
        return "";
    if (windows())
        return "permissions do not stop root, and wine runs a program only as its prefix's owner";
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr)
        return "permissions do not stop root, and there is no user nobody to run it as";
    o.uid = nobody->pw_uid;
    o.gid = nobody->pw_gid;
    return "";
}

::testing::AssertionResult safe(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        std::size_t len = b(0) < 0x80                   ? 1
                          : b(0) >= 0xC2 && b(0) < 0xE0 ? 2
                          : b(0) >= 0xE0 && b(0) < 0xF0 ? 3
                          : b(0) >= 0xF0 && b(0) < 0xF5 ? 4
                                                        : 0;
        unsigned c = len == 1 ? b(0) : b(0) & (0x7F >> len);
        for (std::size_t k = 1; len > 0 && k < len; k++) {
            if (i + k >= text.size() || (b(k) & 0xC0) != 0x80)
                len = 0;
            else
                c = c << 6 | (b(k) & 0x3F);
        }
        static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        bool utf8 = len > 0 && c >= least[len] && (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF;
        bool control = (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0xA0) || c == 0x061C ||
                       (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
                       (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
        if (!utf8 || control)
            return ::testing::AssertionFailure()
                   << "at byte " << i << ": " << ::testing::PrintToString(text.substr(i, 4));
        i += len;
    }
    return ::testing::AssertionSuccess();
}

std::string pasteable(const std::string &t)
{
    std::string said = "printf '";
    for (unsigned char b : t) {
        if (b >= ' ' && b <= '~' && b != '\'' && b != '\\' && b != '%') {
            said += static_cast<char>(b);
        } else {
            char e[8];
            std::snprintf(e, sizeof e, "\\%03o", b);
            said += e;
        }
    }
    return said + "'";
}

bool until(const std::function<bool()> &cond)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Scratch::SetUp()
{
    std::srand(1);
    ASSERT_EQ(std::rand(), 1804289383)
        << "the expected cells come from the C library's rand(), and this one is not glibc's: "
           "the tests run only on glibc";
    // What the expected cells are drawn with is rand()'s own sequence, for
    // seeds at the edges of its seeding.
    static const bool same = [] {
        for (int x : {0, 1, -1, 7, INT_MIN, INT_MAX, 16807}) {
            std::srand(static_cast<unsigned>(x));
            Glibc g(x);
            for (int i = 0; i < 1000; i++)
                if (std::rand() != g.rand())
                    return false;
        }
        return true;
    }();
    ASSERT_TRUE(same) << "random_r() does not draw what rand() does";
    std::string t = (fs::temp_directory_path() / "zel.test.XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr) << std::strerror(errno);
    root_ = t;
    dir_ = root_ / "work";
    fs::create_directory(dir_);
}

void Scratch::TearDown()
{
    std::error_code e;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, e);
    fs::remove_all(root_, e);
}

void Scratch::control(const std::string &text) const
{
    put("zel.data.txt", text);
    if (const char *corpus = env("ZEL_CORPUS")) {
        std::ofstream seed(fs::path(corpus) /
                               (std::to_string(std::hash<std::string>()(text)) + ".txt"),
                           std::ios::binary);
        seed << text;
    }
}

void Scratch::put(const std::string &name, const std::string &text) const
{
    std::ofstream f(dir_ / name, std::ios::binary);
    f << text;
    ASSERT_TRUE(f.flush()) << name;
}

std::string Scratch::get(const std::string &name) const
{
    std::ifstream f(dir_ / name, std::ios::binary);
    std::ostringstream t;
    t << f.rdbuf();
    return t.str();
}

long Scratch::size(const std::string &name) const
{
    std::error_code e;
    auto z = fs::file_size(dir_ / name, e);
    return e ? -1 : static_cast<long>(z);
}

bool Scratch::holds(const Running &p, const std::string &name) const
{
    std::error_code e;
    auto want = fs::canonical(dir_ / name, e);
    if (e)
        return false;
    for (auto &fd : fs::directory_iterator("/proc/" + std::to_string(p.pid) + "/fd", e))
        if (fs::read_symlink(fd.path(), e) == want)
            return true;
    return false;
}

std::map<std::string, std::string> Scratch::files() const
{
    std::map<std::string, std::string> r;
    for (auto &e : fs::recursive_directory_iterator(dir_)) {
        auto name = fs::relative(e.path(), dir_).string();
        if (e.is_regular_file() && name != "zel.data.txt")
            r[name] = get(name);
    }
    return r;
}

// Reads both pipes, whichever has something, so that neither can fill up
// and stall the program, until both have ended or, where a test waits for
// a line, cond holds; a pipe that has ended is closed and marked -1.  False
// if cond is given and never holds.
static bool drain(int &out, int &err, Result &r,
                  const std::function<bool(const Result &)> &cond = nullptr)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int *fd[2] = {&out, &err};
    std::string *to[2] = {&r.out, &r.err};
    while (out >= 0 || err >= 0) {
        if (cond && cond(r))
            return true;
        if (cond && std::chrono::steady_clock::now() > end)
            return false;
        pollfd f[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        if (poll(f, 2, cond ? 100 : -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (*fd[i] < 0 || f[i].revents == 0)
                continue;
            char b[4096];
            ssize_t len = read(*fd[i], b, sizeof b);
            if (len > 0) {
                to[i]->append(b, static_cast<size_t>(len));
            } else {
                close(*fd[i]);
                *fd[i] = -1;
            }
        }
    }
    return cond && cond(r);
}

std::pair<int, int> rawterminal()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return {-1, -1};
    }
    int t = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw = {};
    tcgetattr(t, &raw);
    cfmakeraw(&raw);
    tcsetattr(t, TCSANOW, &raw);
    return {master, t};
}

Running Scratch::start(const Options &o) const
{
    int out[2] = {-1, -1}, err[2];
    if ((o.out == Out::pipe || o.out == Out::gone) && pipe(out) != 0)
        ADD_FAILURE() << std::strerror(errno);
    if (o.out == Out::terminal)
        std::tie(out[0], out[1]) = rawterminal();
    if (pipe(err) != 0)
        ADD_FAILURE() << std::strerror(errno);
    if (o.out == Out::gone) {
        close(out[0]);
        out[0] = -1;
    }
    std::vector<std::string> cmd = command(o.args);
    if (o.uid >= 0) {
        // The user may not reach the program where it was built, nor the
        // scratch folder: a copy of the program beside the folder, which
        // becomes the user's, in a root they may pass through.
        fs::create_directories(root_ / "bin");
        std::string &program = cmd[emulated() ? cmd.size() - o.args.size() - 1 : 0];
        fs::path copy = root_ / "bin" / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        program = copy.string();
        fs::permissions(root_, fs::perms::others_exec | fs::perms::group_exec,
                        fs::perm_options::add);
        if (chown(dir_.c_str(), static_cast<uid_t>(o.uid), static_cast<gid_t>(o.gid)) != 0)
            ADD_FAILURE() << "cannot give the folder to the user: " << std::strerror(errno);
    }
    std::vector<char *> argv;
    for (auto &a : cmd)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0)
            _exit(127);
        dup2(open("/dev/null", O_RDONLY), 0);
        switch (o.out) {
        case Out::pipe:
        case Out::gone:
        case Out::terminal:
            dup2(out[1], 1);
            break;
        case Out::merged:
            dup2(err[1], 1);
            break;
        case Out::full:
            dup2(open("/dev/full", O_WRONLY), 1);
            break;
        case Out::closed:
            close(1);
            break;
        }
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd > 2)
                close(fd);
        if (o.noerr)
            close(2);
        // Every signal as a user's shell would leave it, whatever this
        // test program does with them, but for those the test ignores.
        sigset_t mask;
        sigemptyset(&mask);
        for (int sig : o.blocked)
            sigaddset(&mask, sig);
        for (int sig : o.pending)
            sigaddset(&mask, sig);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, SIGXFSZ, SIGPIPE})
            std::signal(sig, SIG_DFL);
        for (int sig : o.ignored)
            std::signal(sig, SIG_IGN);
        for (int sig : o.pending)
            raise(sig);
        if (o.umask >= 0)
            umask(static_cast<mode_t>(o.umask));
        rlimit core{0, 0}; // no core file from SIGQUIT
        setrlimit(RLIMIT_CORE, &core);
        alarm(static_cast<unsigned>(o.seconds)); // a run that hangs fails its test, instead of
                                                 // stalling them all
        if (o.fsize >= 0) {
            rlimit l{static_cast<rlim_t>(o.fsize), static_cast<rlim_t>(o.fsize)};
            setrlimit(RLIMIT_FSIZE, &l);
            // A Windows program knows no SIGXFSZ, and cannot ignore it:
            // under wine, a write past the limit then fails as on a full
            // disk.
            if (windows())
                std::signal(SIGXFSZ, SIG_IGN);
        }
        if (o.memory >= 0) {
            rlimit l{static_cast<rlim_t>(o.memory), static_cast<rlim_t>(o.memory)};
            setrlimit(RLIMIT_AS, &l);
        }
        // wine names a Windows program's files in the locale's character
        // set: UTF-8 then, so that the tests see the names that Windows
        // would, whatever the locale they were started in.
        if (windows())
            setenv("LC_ALL", "C.UTF-8", 1);
        if (o.setup)
            o.setup();
        if (o.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(o.gid)) != 0 ||
                           setuid(static_cast<uid_t>(o.uid)) != 0)) {
            dprintf(2, "cannot become the user %ld: %s\n", o.uid, std::strerror(errno));
            _exit(126);
        }
        if (o.traced) { // wait for the test, which then traces the run from its start
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            raise(SIGSTOP);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (out[1] >= 0)
        close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0], {}};
}

// Whether the process pid is a 32-bit x86 program, whose system calls
// have i386's numbers.
[[maybe_unused]] static bool i386(pid_t pid)
{
    unsigned char head[20] = {}; // an ELF header, as far as its machine
    std::ifstream exe("/proc/" + std::to_string(pid) + "/exe", std::ios::binary);
    exe.read(reinterpret_cast<char *>(head), sizeof head);
    return head[EI_CLASS] == ELFCLASS32 && head[18] == EM_386;
}

// Whether nr is a system call that writes, as the process pid numbers
// them: this system's, or, for a 32-bit x86 program on x86-64, i386's.
static bool writecall(pid_t pid, long nr)
{
    std::vector<long> calls = {SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev};
#if defined(__x86_64__)
    if (i386(pid))
        calls = {4, 146, 181, 334}; // write, writev, pwrite64, pwritev
#endif
    return std::find(calls.begin(), calls.end(), nr) != calls.end();
}

// Whether nr is the system call close, as the process pid numbers it.
static bool closecall(pid_t pid, long nr)
{
#if defined(__x86_64__)
    if (i386(pid))
        return nr == 6;
#endif
    (void)pid;
    return nr == SYS_close;
}

// Whether the tracee, stopped at the entry to a system call, is entering
// one that `is` names, on a descriptor, its first argument, of the file
// at `target`.
static bool entering(pid_t pid, bool (*is)(pid_t, long), const fs::path &target)
{
    __ptrace_syscall_info call = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0 ||
        call.op != PTRACE_SYSCALL_INFO_ENTRY || !is(pid, static_cast<long>(call.entry.nr)))
        return false;
    std::error_code e;
    fs::path fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.entry.args[0]);
    auto file = fs::canonical(target, e);
    return !e && fs::read_symlink(fd, e) == file && !e;
}

// Whether the tracee stopped by this entry to a system call is about to
// write to the file at `target`, once the file holds more than `bytes`.
static bool writesto(pid_t pid, const fs::path &target, std::uintmax_t bytes)
{
    std::error_code e;
    return entering(pid, writecall, target) && fs::file_size(target, e) > bytes && !e;
}

// Lets the run p, started traced, go on, stopping at every system call,
// until `there` holds at the stop of one: true then, with the run stopped
// there; false if it ends first.  A signal it gets meanwhile stops it too,
// and is passed on.
static bool traceto(const Running &p, const std::function<bool()> &there)
{
    int st = 0;
    bool first = true;
    while (waitpid(p.pid, &st, 0) == p.pid && WIFSTOPPED(st)) {
        int sig = WSTOPSIG(st);
        if (first) // the stop before the program starts
            ptrace(PTRACE_SETOPTIONS, p.pid, nullptr,
                   PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        if (first || sig == (SIGTRAP | 0x80) || st >> 16 != 0) // a system call, or the exec
            sig = 0;
        first = false;
        if (WSTOPSIG(st) == (SIGTRAP | 0x80) && there())
            return true;
        ptrace(PTRACE_SYSCALL, p.pid, nullptr, sig);
    }
    return false;
}

// Sends the stopped run p the signals `sigs`, and lets it go on, no
// longer traced: the signals are then pending as it goes on.
static void release(const Running &p, const std::vector<int> &sigs)
{
    for (int sig : sigs)
        kill(p.pid, sig);
    ptrace(PTRACE_DETACH, p.pid, nullptr, nullptr);
}

Running Scratch::midway(const std::string &records, const std::vector<int> &sigs, Options o) const
{
    control(records);
    // Should the run go on to the end of the file all the same, it stops
    // at this limit, and fails the test with a write diagnostic, instead of
    // writing a gigabyte.  Windows has no such limit.
    if (!windows())
        o.fsize = 1L << 28;
    o.traced = true;
    Running p = start(o);
    EXPECT_TRUE(traceto(p, [&] { return writesto(p.pid, dir_ / "zel.big.in", 100000); }))
        << "the run ended before zel.big.in had grown";
    release(p, sigs);
    return p;
}

Running Scratch::closing(const std::string &records, const std::string &file,
                         const std::vector<int> &sigs) const
{
    control(records);
    Options o;
    o.traced = true;
    Running p = start(o);
    EXPECT_TRUE(traceto(p, [&] { return entering(p.pid, closecall, dir_ / file); }))
        << "the run ended before it closed " << file;
    // From the entry to the close to its return, where the file is
    // complete.
    ptrace(PTRACE_SYSCALL, p.pid, nullptr, 0);
    int st = 0;
    EXPECT_EQ(waitpid(p.pid, &st, 0), p.pid);
    EXPECT_TRUE(WIFSTOPPED(st) && WSTOPSIG(st) == (SIGTRAP | 0x80)) << "status " << st;
    release(p, sigs);
    return p;
}

bool Scratch::blocked(const Running &p, int fd)
{
    std::ifstream call("/proc/" + std::to_string(p.pid) + "/syscall");
    long nr = -1;
    std::string arg;
    if (!(call >> nr >> arg) || !writecall(p.pid, nr))
        return false; // "running", or asleep elsewhere
    std::error_code e;
    auto from = fs::read_symlink("/proc/" + std::to_string(p.pid) + "/fd/" +
                                     std::to_string(std::stoul(arg, nullptr, 16)),
                                 e);
    return !e && from == fs::read_symlink("/proc/self/fd/" + std::to_string(fd), e) && !e;
}

bool Scratch::printed(Running &p, const std::function<bool(const Result &)> &cond)
{
    // The lines as far as they go, with CRLF made '\n'; finish() checks them.
    auto lf = [](const std::string &t) {
        std::string u;
        for (size_t i = 0; i < t.size(); i++)
            if (t.compare(i, 2, "\r\n") != 0)
                u += t[i];
        return u;
    };
    return drain(p.out, p.err, p.sofar, [&](const Result &r) {
        return cond(windows() ? Result{lf(r.out), lf(r.err), 0, 0, 0} : r);
    });
}

Result Scratch::finish(const Running &p)
{
    Result r = p.sofar;
    int out = p.out, err = p.err;
    drain(out, err, r);
    int st = 0;
    rusage used = {};
    wait4(p.pid, &st, 0, &used);
    r.peak = used.ru_maxrss;
    r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + r.signal;
    r.out = text(r.out, "standard output");
    r.err = text(unsaid(r.err), "standard error");
    return r;
}

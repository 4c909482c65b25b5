// Starting the program as a user would, in a scratch folder, and reading
// back what it prints, its exit status and the files it leaves.

#include "run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
const char *eol()
{
    return windows() ? "\r\n" : "\n";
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
    static const bool drawn = glibcdraws();
    ASSERT_TRUE(drawn) << "the expected cells come from glibc's rand(), and this C library's "
                          "rand() does not draw them: the tests run only on glibc";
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
    if (o.user.uid >= 0)
        foruser(o.user, cmd[emulated() ? cmd.size() - o.args.size() - 1 : 0], root_, dir_);
    std::vector<char *> argv;
    for (auto &a : cmd)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        // A test goes on to signal and wait for the run by its pid, and -1
        // would reach every process there is: it ends here instead.
        std::fprintf(stderr, "cannot start the program: fork: %s\n", std::strerror(errno));
        std::error_code e;
        fs::remove_all(root_, e);
        std::_Exit(1);
    }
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
        for (int sig : o.signals.blocked)
            sigaddset(&mask, sig);
        for (int sig : o.signals.pending)
            sigaddset(&mask, sig);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXCPU, SIGXFSZ, SIGPIPE})
            std::signal(sig, SIG_DFL);
        for (int sig : o.signals.ignored)
            std::signal(sig, SIG_IGN);
        for (int sig : o.signals.pending)
            raise(sig);
        if (o.umask >= 0)
            umask(static_cast<mode_t>(o.umask));
        rlimit core{0, 0}; // no core file from SIGQUIT
        setrlimit(RLIMIT_CORE, &core);
        alarm(static_cast<unsigned>(o.limits.seconds)); // a run that hangs fails its test, instead
                                                        // of stalling them all
        if (o.limits.fsize >= 0) {
            rlimit l{static_cast<rlim_t>(o.limits.fsize), static_cast<rlim_t>(o.limits.fsize)};
            setrlimit(RLIMIT_FSIZE, &l);
            // A Windows program knows no SIGXFSZ, and cannot ignore it:
            // under wine, a write past the limit then fails as on a full
            // disk.
            if (windows())
                std::signal(SIGXFSZ, SIG_IGN);
        }
        if (o.limits.memory >= 0) {
            rlimit l{static_cast<rlim_t>(o.limits.memory), static_cast<rlim_t>(o.limits.memory)};
            setrlimit(RLIMIT_AS, &l);
        }
        // wine names a Windows program's files in the locale's character
        // set: UTF-8 then, so that the tests see the names that Windows
        // would, whatever the locale they were started in.
        if (windows())
            setenv("LC_ALL", "C.UTF-8", 1);
        if (o.setup)
            o.setup();
        if (o.user.uid >= 0 && !becomeuser(o.user))
            _exit(126);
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

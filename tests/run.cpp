#include "run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

std::string expected(int n, int m, int x, int p)
{
    std::string t = std::to_string(n) + " " + std::to_string(m) + "\n";
    std::srand(static_cast<unsigned>(x));
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++)
            t += std::rand() % 100 + 1 <= p ? '1' : '0';
        t += '\n';
    }
    return t;
}

void Scratch::SetUp()
{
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

// Reads both pipes to their ends, whichever has something, so that neither
// can fill up and stall the program.
static void drain(int out, int err, Result &r)
{
    pollfd f[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string *to[2] = {&r.out, &r.err};
    int open = (out >= 0) + (err >= 0);
    if (out < 0)
        f[0].fd = -1;
    while (open > 0) {
        if (poll(f, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (f[i].fd < 0 || f[i].revents == 0)
                continue;
            char b[4096];
            ssize_t len = read(f[i].fd, b, sizeof b);
            if (len > 0) {
                to[i]->append(b, static_cast<size_t>(len));
            } else {
                close(f[i].fd);
                f[i].fd = -1;
                open--;
            }
        }
    }
}

Result Scratch::run(const Options &o) const
{
    int out[2] = {-1, -1}, err[2];
    if (o.out == Out::pipe && pipe(out) != 0)
        ADD_FAILURE() << std::strerror(errno);
    if (pipe(err) != 0)
        ADD_FAILURE() << std::strerror(errno);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir_.c_str()) != 0)
            _exit(127);
        switch (o.out) {
        case Out::pipe:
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
        if (o.fsize >= 0) {
            std::signal(SIGXFSZ, SIG_IGN); // stays ignored across exec
            rlimit l{static_cast<rlim_t>(o.fsize), static_cast<rlim_t>(o.fsize)};
            setrlimit(RLIMIT_FSIZE, &l);
        }
        std::vector<char *> argv{const_cast<char *>(ZEL_GENERATOR)};
        for (auto &a : o.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEL_GENERATOR, argv.data());
        _exit(127);
    }
    Result r{};
    if (out[1] >= 0)
        close(out[1]);
    close(err[1]);
    drain(out[0], err[0], r);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

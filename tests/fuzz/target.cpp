// The program as AFL++ fuzzes it: compiled in whole, and run once an
// input, as a user runs it, but that what it writes to standard error is
// kept, and checked as the run ends against the rule every message keeps,
// the suite's (tests/unicode.h): text safe to send to a terminal.  A run
// that breaks it aborts, and AFL++ keeps its input as a crash.  Coverage
// alone would not lead the fuzzer there: a message that shows a name raw
// takes the same paths as one that shows it escaped, so that the input
// that shows it is no new path, and would not be kept to be replayed.
//
// A file-size limit of 64 KiB keeps the grids small, so that the runs are
// fast; the reading still sees every size, and the writes past it fail as
// on a full disk.  Standard error goes to a file in memory, written out to
// standard error itself as the run ends; the limit holds for that file
// too, and where the messages reach it, the bytes that fit are checked,
// less a character cut short at the end.
//
//   built by tests/fuzz/run, with AFL++'s compiler and the sanitizers

#define main generator_main
#include "../../zel.generator.cpp"
#undef main

#include "../unicode.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

int kept = -1;   // the file in memory that standard error goes to
int stream = -1; // standard error itself

// The characters of the rule, as ranges, in order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rule;

// The rule as ranges, read from Unicode's data by a child process: the
// fork server forks this process for every run, and the reading's own
// allocations, left in its heap, would make every fork slower.
bool readrule()
{
    int p[2];
    if (pipe(p) != 0)
        return false;
    pid_t child = fork();
    if (child == 0) {
        auto r = unicode::ranges();
        const char *from = reinterpret_cast<const char *>(r.data());
        std::size_t size = r.size() * sizeof r[0];
        for (ssize_t did; size > 0 && (did = ::write(p[1], from, size)) > 0; from += did)
            size -= static_cast<std::size_t>(did);
        _exit(size == 0 ? 0 : 1);
    }
    close(p[1]);
    std::pair<std::uint32_t, std::uint32_t> range;
    while (::read(p[0], &range, sizeof range) == static_cast<ssize_t>(sizeof range))
        rule.push_back(range);
    close(p[0]);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool ruled(std::uint32_t c)
{
    auto i = std::upper_bound(rule.begin(), rule.end(), std::make_pair(c, UINT32_MAX));
    return i != rule.begin() && c <= std::prev(i)->second;
}

// What the run wrote to standard error.
std::string said()
{
    std::string t;
    char buffer[65536];
    ssize_t got;
    for (off_t at = 0; (got = pread(kept, buffer, sizeof buffer, at)) > 0; at += got)
        t.append(buffer, static_cast<std::size_t>(got));
    return t;
}

const rlim_t limit = 65536;

// Where the messages reached the file-size limit, the last character may
// be cut short: its bytes are left out of the check.
std::string whole(std::string t)
{
    if (t.size() < limit)
        return t;
    std::size_t start = t.size();
    while (start > 0 && t.size() - start < 4 && (t[start - 1] & 0xC0) == 0x80)
        start--;
    if (start > 0 && (t[start - 1] & 0x80) != 0)
        t.erase(start - 1);
    return t;
}

void check()
{
    std::fflush(stderr);
    std::string t = said();
    for (std::size_t at = 0; at < t.size();) {
        ssize_t did = ::write(stream, t.data() + at, t.size() - at);
        if (did <= 0)
            break;
        at += static_cast<std::size_t>(did);
    }
    std::size_t at = unicode::unsafeat(whole(t), ruled);
    if (at != std::string::npos) {
        std::string why = "fuzz target: standard error is not safe to print, at byte " +
                          std::to_string(at) + "\n";
        (void)!::write(stream, why.data(), why.size());
        std::abort();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The rule is read once, before the fork server starts, which AFL++'s
    // compiler lets start late; each run then has it, and the limit.
    struct rlimit l = {limit, limit};
    if (!readrule() || setrlimit(RLIMIT_FSIZE, &l) != 0) {
        std::perror("fuzz target");
        return 2;
    }
#ifdef __AFL_HAVE_MANUAL_CONTROL
    __AFL_INIT();
#endif
    stream = dup(STDERR_FILENO);
    kept = memfd_create("standard error", 0);
    if (stream < 0 || kept < 0 || dup2(kept, STDERR_FILENO) < 0) {
        std::perror("fuzz target");
        return 2;
    }
    std::atexit(check);
    int status = generator_main(argc, argv);
    if (status != 0 && status != 1) {
        std::string why = "fuzz target: the run's status is " + std::to_string(status) + "\n";
        (void)!::write(stream, why.data(), why.size());
        std::abort();
    }
    return status;
}

// Stopping a run at the moment that matters, rather than racing it: by
// ptrace, at a system call of the program's, or by what /proc says the
// program sleeps in.  Both are Linux's, for a parent and its child, and
// need no privilege.

#include "run.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <elf.h>
#include <fstream>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Whether nr is a system call that opens a file, as the process pid numbers
// it.
static bool opencall(pid_t pid, long nr)
{
    std::vector<long> calls = {SYS_openat};
#ifdef SYS_open
    calls.push_back(SYS_open);
#endif
#ifdef SYS_creat
    calls.push_back(SYS_creat);
#endif
#if defined(__x86_64__)
    if (i386(pid))
        calls = {5, 8, 295}; // open, creat, openat
#endif
    return std::find(calls.begin(), calls.end(), nr) != calls.end();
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

Running Scratch::traced(const std::string &records, Options o) const
{
    control(records);
    o.traced = true;
    return start(o);
}

Running Scratch::midway(const std::string &records, const std::vector<int> &sigs, Options o) const
{
    // Should the run go on to the end of the file all the same, it stops
    // at this limit, and fails the test with a write diagnostic, instead of
    // writing a gigabyte.  Windows has no such limit.
    if (!windows())
        o.limits.fsize = 1L << 28;
    Running p = traced(records, o);
    EXPECT_TRUE(traceto(p, [&] { return writesto(p.pid, dir_ / "zel.big.in", 100000); }))
        << "the run ended before zel.big.in had grown";
    release(p, sigs);
    return p;
}

Running Scratch::closing(const std::string &records, const std::string &file,
                         const std::vector<int> &sigs) const
{
    Running p = traced(records);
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

Running Scratch::opening(const std::string &records, const std::string &file,
                         const std::vector<int> &sigs) const
{
    Running p = traced(records);
    // At each stop, the entry to a call or its return: the call entered,
    // and at its return, the descriptor it gives, where it opened.
    long entered = -1;
    auto opened = [&] {
        __ptrace_syscall_info call = {};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, p.pid, sizeof call, &call) <= 0)
            return false;
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            entered = static_cast<long>(call.entry.nr);
            return false;
        }
        if (call.op != PTRACE_SYSCALL_INFO_EXIT || !opencall(p.pid, entered) || call.exit.rval < 0)
            return false;
        std::error_code e;
        fs::path fd = "/proc/" + std::to_string(p.pid) + "/fd/" + std::to_string(call.exit.rval);
        auto want = fs::canonical(dir_ / file, e);
        return !e && fs::read_symlink(fd, e) == want && !e;
    };
    EXPECT_TRUE(traceto(p, opened)) << "the run ended before it opened " << file;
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

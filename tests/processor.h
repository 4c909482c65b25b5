// What this processor runs, asked of the processor itself rather than of
// the program's table of block makers: the tests' own word on which maker a
// program built for it should take.
#pragma once

#include <string>
#include <vector>

// The caps that a build for this processor may have, as ZEL_VECTOR names
// them: "auto", then each of its makers' names, widest first.
inline std::vector<std::string> caps()
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    return {"auto", "avx512", "avx2", "sse2", "plain"};
#elif defined(__aarch64__) && defined(__GNUC__)
    return {"auto", "neon", "plain"};
#else
    return {"auto", "plain"};
#endif
}

// Whether this processor runs the maker `name`, of those caps() names.
inline bool processorruns(const std::string &name)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    if (name == "avx512")
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    return name == "avx2" ? __builtin_cpu_supports("avx2") != 0
                          : name != "sse2" || __builtin_cpu_supports("sse2") != 0;
#else
    (void)name;
    return true;
#endif
}

// The maker that a program built for this processor, under the cap `cap`,
// takes here: the widest that the cap allows and the processor runs.
inline std::string shouldtake(const std::string &cap)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    std::string sse2 = __builtin_cpu_supports("sse2") ? "sse2" : "plain";
    std::string avx2 = __builtin_cpu_supports("avx2") ? "avx2" : sse2;
    std::string avx512 = processorruns("avx512") ? "avx512" : avx2;
    return cap == "plain" ? "plain" : cap == "sse2" ? sse2 : cap == "avx2" ? avx2 : avx512;
#elif defined(__aarch64__) && defined(__GNUC__)
    return cap == "plain" ? "plain" : "neon";
#else
    (void)cap;
    return "plain";
#endif
}

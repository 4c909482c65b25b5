/* Runs a program out of memory at the allocation of its that the
   environment variable ZEL_FAILFROM counts, 1 for the first: from that one
   on, every malloc, calloc and realloc fails, as where memory has run out;
   or, where ZEL_FAILONLY is set, that one alone fails, as where memory ran
   short for a moment.  Where ZEL_FAILCOUNT names a file, the number of
   allocations the program made is written there as it exits.  Loaded into
   the program with LD_PRELOAD, in place of the C library's own, which it
   calls for every other allocation; a program linked statically does not
   load it. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

void *__libc_malloc(size_t n);
void *__libc_calloc(size_t k, size_t n);
void *__libc_realloc(void *p, size_t n);

static long calls, from = -1;
static int only;

/* Whether this allocation fails; errno says why where it does. */
static int fails(void)
{
    if (from < 0) {
        const char *v = getenv("ZEL_FAILFROM");
        from = v ? atol(v) : 0;
        only = getenv("ZEL_FAILONLY") != NULL;
    }
    ++calls;
    if (from == 0 || calls < from || (only && calls > from))
        return 0;
    errno = ENOMEM;
    return 1;
}

/* The count, at exit, where it is asked for. */
__attribute__((destructor)) static void count(void)
{
    const char *to = getenv("ZEL_FAILCOUNT");
    FILE *f = to ? fopen(to, "w") : NULL;
    if (f) {
        fprintf(f, "%ld\n", calls);
        fclose(f);
    }
}

void *malloc(size_t n)
{
    return fails() ? NULL : __libc_malloc(n);
}

void *calloc(size_t k, size_t n)
{
    return fails() ? NULL : __libc_calloc(k, n);
}

void *realloc(void *p, size_t n)
{
    return fails() ? NULL : __libc_realloc(p, n);
}

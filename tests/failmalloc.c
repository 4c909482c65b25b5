/* Runs a program out of memory at the allocation of its that the
   environment variable ZEL_FAILFROM counts, 1 for the first: from that one
   on, every malloc, calloc and realloc fails, as where memory has run out.
   Loaded into the program with LD_PRELOAD, in place of the C library's
   own, which it calls for every other allocation; a program linked
   statically does not load it. */
#include <errno.h>
#include <stdlib.h>

void *__libc_malloc(size_t n);
void *__libc_calloc(size_t k, size_t n);
void *__libc_realloc(void *p, size_t n);

static long calls, from = -1;

/* Whether this allocation fails; errno says why where it does. */
static int fails(void)
{
    if (from < 0) {
        const char *v = getenv("ZEL_FAILFROM");
        from = v ? atol(v) : 0;
    }
    if (from == 0 || ++calls < from)
        return 0;
    errno = ENOMEM;
    return 1;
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

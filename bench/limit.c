/* The least any program can do to write these files: read the same
   records and write each file's lines, one write per line, as constant
   bytes.  Nothing is drawn and nothing is checked. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    FILE *f = fopen("zel.data.txt", "r");
    char s[4096], name[4200], head[32];
    int n, m, x, p;

    if (!f)
        return 1;
    while (fscanf(f, "%4095s %d %d %d %d", s, &n, &m, &x, &p) == 5) {
        size_t w = m > 0 ? (size_t)m : 0;
        char *row = malloc(w + 1);
        int fd;

        memset(row, '0', w);
        row[w] = '\n';
        snprintf(name, sizeof name, "zel.%s.in", s);
        printf("%s\n", name);
        fflush(stdout);
        fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (write(fd, head, (size_t)snprintf(head, sizeof head, "%d %d\n", n, m)) < 0)
            return 1;
        for (int i = 0; i < n; i++)
            if (write(fd, row, w + 1) < 0)
                return 1;
        close(fd);
        free(row);
    }
    return 0;
}

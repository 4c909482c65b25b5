/* The least a generator of these files can do with the C library's own
   srand() and rand(): read the same records, seed once per record, draw
   once per cell and write each line once, straight to the file, when it
   is complete.  Nothing is checked. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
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

        snprintf(name, sizeof name, "zel.%s.in", s);
        printf("%s\n", name);
        fflush(stdout);
        fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (write(fd, head, (size_t)snprintf(head, sizeof head, "%d %d\n", n, m)) < 0)
            return 1;
        srand((unsigned)x);
        for (int i = 0; i < n; i++) {
            for (size_t j = 0; j < w; j++)
                row[j] = "01"[rand() % 100 + 1 <= p];
            row[w] = '\n';
            if (write(fd, row, w + 1) < 0)
                return 1;
        }
        close(fd);
        free(row);
    }
    return 0;
}

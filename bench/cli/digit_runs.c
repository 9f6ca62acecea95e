/* The reference floor of the scan benchmark: a plain byte-at-a-time loop that counts runs of 12 or
 * more ASCII digits in files, read in 1 MiB blocks. No card rules at all: what reading and looking
 * at every byte once costs without SIMD. Usage: digit_runs FILE... (prints the count). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static unsigned char buffer[1 << 20];
    unsigned long long runs = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            perror(argv[i]);
            return 2;
        }
        unsigned long run = 0;
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t j = 0; j < n; ++j) {
                if (buffer[j] - '0' < 10u) {
                    ++run;
                } else {
                    runs += run >= 12;
                    run = 0;
                }
            }
        }
        runs += run >= 12;
        close(fd);
    }
    printf("%llu\n", runs);
    return 0;
}

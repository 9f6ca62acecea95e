/* The reference for the generation benchmark: the least a maker of 16-digit Visa numbers has to
 * do. Per number: one draw of a small fast generator (xorshift64*), the 14 digits after the leading
 * 4 taken from it by repeated division by ten, the Luhn digit summed on the way, and a newline,
 * into a large buffer written out in blocks. No brands, no formats, no exact uniformity.
 *
 * Usage: gen_ref COUNT [SEED] > file */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20 };

static char out[kBlock];
static size_t used;

static void flush_out(void)
{
    size_t done = 0;
    while (done < used) {
        ssize_t n = write(1, out + done, used - done);
        if (n <= 0) {
            perror("gen_ref: write");
            exit(1);
        }
        done += (size_t)n;
    }
    used = 0;
}

int main(int argc, char** argv)
{
    unsigned long long count = argc > 1 ? strtoull(argv[1], NULL, 10) : 10000000ULL;
    uint64_t state = argc > 2 ? strtoull(argv[2], NULL, 10) : 1;
    if (state == 0)
        state = 1;
    static const unsigned char doubled[10] = { 0, 2, 4, 6, 8, 1, 3, 5, 7, 9 };
    for (unsigned long long n = 0; n < count; ++n) {
        if (used + 17 > sizeof out)
            flush_out();
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t r = state * 0x2545F4914F6CDD1DULL;
        char* line = out + used;
        line[0] = '4';
        /* Digits 14 down to 1 (0-based); the one next to the check digit is doubled. */
        unsigned sum = 0;
        for (int i = 14; i >= 1; --i) {
            unsigned d = (unsigned)(r % 10);
            r /= 10;
            line[i] = (char)('0' + d);
            sum += ((14 - i) % 2 == 0) ? doubled[d] : d;
        }
        sum += 8; /* the leading 4 sits at an odd distance from the check digit: doubled */
        line[15] = (char)('0' + (10 - sum % 10) % 10);
        line[16] = '\n';
        used += 17;
    }
    flush_out();
    return 0;
}

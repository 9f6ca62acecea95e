/* The reference for the check throughput benchmark: the least a checker of number lines has to
 * do. It reads lines in large blocks, keeps the digits, runs the Luhn check over them and writes
 * "valid" or "invalid", a TAB and the line, as `ondrel-cli check` does, but with no card family,
 * no expiry and no clock.
 *
 * With --in-memory it first reads the whole input, then times only the Luhn pass over its lines,
 * writing nothing, and prints that time in nanoseconds: the floor under any checker. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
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
            perror("luhn_ref: write");
            exit(1);
        }
        done += (size_t)n;
    }
    used = 0;
}

static void emit(const char* bytes, size_t size)
{
    if (used + size > sizeof out)
        flush_out();
    memcpy(out + used, bytes, size);
    used += size;
}

static int luhn(const char* line, size_t size)
{
    int digits = 0, sum = 0;
    for (size_t i = size; i-- > 0;) {
        unsigned d = (unsigned char)line[i] - '0';
        if (d > 9)
            continue;
        if (digits++ & 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += (int)d;
    }
    return digits >= 13 && sum % 10 == 0;
}

static void answer(const char* line, size_t size)
{
    if (size > 0 && line[size - 1] == '\r')
        --size;
    if (luhn(line, size))
        emit("valid\t", 6);
    else
        emit("invalid\t", 8);
    emit(line, size);
    emit("\n", 1);
}

static int in_memory(void)
{
    size_t cap = kBlock, have = 0;
    char* buf = malloc(cap);
    for (ssize_t n;; have += (size_t)n) {
        if (!buf)
            return 1;
        if (have == cap)
            buf = realloc(buf, cap *= 2);
        if (!buf)
            return 1;
        n = read(0, buf + have, cap - have);
        if (n < 0) {
            perror("luhn_ref: read");
            return 1;
        }
        if (n == 0)
            break;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    /* volatile: the count must be made, or the compiler may drop the whole pass */
    volatile size_t valid = 0;
    size_t begin = 0;
    for (char* nl; (nl = memchr(buf + begin, '\n', have - begin)) != NULL; begin = (size_t)(nl - buf) + 1) {
        size_t size = (size_t)(nl - buf) - begin;
        if (size > 0 && buf[begin + size - 1] == '\r')
            --size;
        valid = valid + (size_t)luhn(buf + begin, size);
    }
    if (begin < have)
        valid = valid + (size_t)luhn(buf + begin, have - begin);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%lld\n", (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec));
    free(buf);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--in-memory") == 0)
        return in_memory();
    size_t cap = kBlock, have = 0;
    char* buf = malloc(cap);
    if (!buf)
        return 1;
    for (;;) {
        if (have == cap) {
            cap *= 2;
            buf = realloc(buf, cap);
            if (!buf)
                return 1;
        }
        ssize_t n = read(0, buf + have, cap - have);
        if (n < 0) {
            perror("luhn_ref: read");
            return 1;
        }
        if (n == 0)
            break;
        have += (size_t)n;
        size_t start = 0;
        for (char* nl; (nl = memchr(buf + start, '\n', have - start)) != NULL; start = (size_t)(nl - buf) + 1)
            answer(buf + start, (size_t)(nl - buf) - start);
        memmove(buf, buf + start, have - start);
        have -= start;
    }
    if (have > 0)
        answer(buf, have);
    flush_out();
    free(buf);
    return 0;
}

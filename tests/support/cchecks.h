#pragma once

/* For the test hosts written in C: CHECK prints a failed check and counts it, and
 * checksResult() gives the program's exit status. */

#include <stdio.h>

static int failures = 0;

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                              \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* 0 when every check passed, which `program` then says; 1 when any failed. */
static int checksResult(const char *program)
{
    if (failures == 0)
        printf("%s: all checks passed\n", program);
    return failures == 0 ? 0 : 1;
}

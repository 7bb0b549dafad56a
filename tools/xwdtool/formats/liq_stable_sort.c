/* The sort libimagequant orders its palette with, in place of the C
 * library's qsort (cmake/third_party.cmake builds it with -Dqsort=...):
 * colours of equal popularity keep their order, as glibc's merge sort
 * keeps them and msvcrt's quicksort does not, so that both tools choose
 * the same palette. An insertion sort: libimagequant sorts at most 256
 * entries. */
#include <stdlib.h>
#include <string.h>

void xwd_liq_stable_sort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *))
{
    unsigned char *b = (unsigned char *)base;
    unsigned char local[64];
    unsigned char *held = size <= sizeof local ? local : (unsigned char *)malloc(size);
    size_t i;
    if (held == NULL || count < 2) {
        if (held != local)
            free(held);
        return;
    }
    for (i = 1; i < count; i++) {
        size_t j = i;
        memcpy(held, b + i * size, size);
        while (j > 0 && compare(b + (j - 1) * size, held) > 0) {
            memcpy(b + j * size, b + (j - 1) * size, size);
            j--;
        }
        memcpy(b + j * size, held, size);
    }
    if (held != local)
        free(held);
}

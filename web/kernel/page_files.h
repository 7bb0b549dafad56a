/* The page's files: what the kernel operations open are bytes in the page's
 * own memory (the dumps a person opened or dropped), named by the page. The
 * memory blocks and palettes are the kernel stand-in's own code
 * (host/zelkorn/zelkorn_memory.cpp, zelkorn_palette.cpp), here over
 * wasi-libc's heap. */
#ifndef XWD_WEB_PAGE_FILES_H
#define XWD_WEB_PAGE_FILES_H

#include <stdint.h>

#include "module/kernel/zelkorn.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* Files the page holds at once, and handles open at once. */
#define PAGE_FILES 16
#define PAGE_HANDLES 32
/* The longest name of a file, its zero included. */
#define PAGE_FILE_NAME_BYTES 64

/* Puts `size` bytes at `bytes` (a block of krnAlloc, the file's from now on,
 * freed with it) under `name`, in place of a file of that name; 1, or 0 when
 * the name is too long or the table full (the block is freed then too). */
int32_t pageFileAdd(const char *name, uint8_t *bytes, uint32_t size);
/* Forgets the file, freeing its bytes; 1, or 0 when there is none. Handles
 * still open on it read nothing more. */
int32_t pageFileRemove(const char *name);
/* The bytes of the file and their count (a file krnOpen created and
 * krnWrite wrote), or null when there is none. */
const uint8_t *pageFileBytes(const char *name, uint32_t *size);

#if defined(__cplusplus)
}
#endif

#endif

// An imaging kernel over memory, for the benchmarks: the eleven kernel
// operations on in-memory files, so that a load or a save measures the
// module and not the disk. One process, one thread.
#ifndef XWD_BENCH_BENCH_KERNEL_H
#define XWD_BENCH_BENCH_KERNEL_H

#include <cstdint>

// Makes `data` (not copied; it must outlive its use) readable under `name`.
void bkAddFile(const char *name, const uint8_t *data, uint32_t size);
// The bytes written so far to a file created under `name`.
const uint8_t *bkFileData(const char *name, uint32_t *size);
// Forgets every file and frees what the kernel holds.
void bkReset();
// Handles and blocks still held (0 when the module released everything).
uint32_t bkOpenHandles();
int32_t bkLiveBlocks();

#endif

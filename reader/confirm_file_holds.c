/*
 * Succeeds only if the single byte at that offset can be read; the seek result is not checked, and
 * the file position moves.
 */
#include "../kernel/zelkorn.h"
#include "load_driver.h"

FltStatus confirmFileHolds(int32_t fileHandle, uint32_t lastByte)
{
    uint8_t byte;
    krnSeek(fileHandle, (int32_t)lastByte, 0);
    return krnRead(fileHandle, &byte, 1u) == 1 ? FLT_SUCCESS : FLT_ERR_READ;
}

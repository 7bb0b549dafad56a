// Scope owners of what the module obtains from the kernel: a block from
// krnAlloc and a file handle from krnOpen. Each releases what it holds
// exactly once, when its scope ends (a file may be closed before, and is
// then held no more); one that holds nothing releases nothing. They move
// but do not copy. Where the release order matters, owners are declared so
// that C++'s reverse order of destruction is that order (an owner may be
// declared empty and filled later).
#ifndef XWD_KERNEL_OWNERS_H
#define XWD_KERNEL_OWNERS_H

#include "zelkorn.h"

class KernelBlock {
public:
    KernelBlock() = default;
    KernelBlock(const KernelBlock &) = delete;
    KernelBlock &operator=(const KernelBlock &) = delete;
    KernelBlock(KernelBlock &&other) : bytes_(other.bytes_) { other.bytes_ = nullptr; }
    KernelBlock &operator=(KernelBlock &&) = delete;
    ~KernelBlock()
    {
        if (bytes_ != nullptr)
            krnFree(bytes_);
    }

    // Asks the kernel for `size` bytes; false when it gives none. The
    // owner must hold nothing yet.
    bool obtain(uint32_t size)
    {
        bytes_ = static_cast<uint8_t *>(krnAlloc(size));
        return bytes_ != nullptr;
    }

    uint8_t *bytes() const { return bytes_; }

private:
    uint8_t *bytes_ = nullptr;
};

class KernelFile {
public:
    KernelFile() = default;
    KernelFile(const KernelFile &) = delete;
    KernelFile &operator=(const KernelFile &) = delete;
    KernelFile(KernelFile &&other) : handle_(other.handle_) { other.handle_ = -1; }
    KernelFile &operator=(KernelFile &&) = delete;
    ~KernelFile()
    {
        if (handle_ >= 0)
            krnClose(handle_);
    }

    // krnOpen; false for a negative handle (0 is a valid one).
    bool open(const char *fileName, int32_t flags, int32_t permission)
    {
        handle_ = krnOpen(fileName, flags, permission);
        return handle_ >= 0;
    }

    // Closes the file the owner holds now and gives krnClose's result
    // (negative: the close failed); the owner then holds nothing. For a
    // writer, whose last write may only fail there.
    int32_t close()
    {
        int32_t result = krnClose(handle_);
        handle_ = -1;
        return result;
    }

    int32_t handle() const { return handle_; }

private:
    int32_t handle_ = -1;
};

// A palette object the module obtained and has not yet handed to a bitmap.
// The kernel has no operation to release one: it is owned until
// krnSetBitmapPalette takes it (a none palette included).
class PaletteToAttach {
public:
    PaletteToAttach() = default;
    PaletteToAttach(const PaletteToAttach &) = delete;
    PaletteToAttach &operator=(const PaletteToAttach &) = delete;

    void take(KrnPalette palette) { palette_ = palette; }
    // Hands the palette to the bitmap with the count to announce.
    void attachTo(void *bitmap, uint32_t count)
    {
        krnSetBitmapPalette(bitmap, palette_, (int32_t)count);
        palette_ = nullptr;
    }

private:
    KrnPalette palette_ = nullptr;
};

#endif

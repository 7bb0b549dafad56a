// The host's records as the module sees them: little-endian, byte-packed
// blocks of the host's memory, read and written only at fixed offsets,
// byte by byte, through small typed views. No struct is ever laid over
// host memory, and every other byte stays the host's.
#ifndef XWD_RECORDS_HOST_RECORD_H
#define XWD_RECORDS_HOST_RECORD_H

#include <stdint.h>
#include <string.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the hosts are little-endian: records and merged rows are stored as little-endian words"
#endif

// Values in host order, the one family of loads and stores for them: the
// host's records (byte-packed, any alignment), headers held in module
// memory after conversion, and rows handled a 32-bit word at a time.
inline uint32_t loadU32(const void *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline void storeU32(void *p, uint32_t v) { memcpy(p, &v, 4); }

inline uint16_t loadU16(const void *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

inline void storeU16(void *p, uint16_t v) { memcpy(p, &v, 2); }

// Fields at a byte offset of a record (a host record, or a header held in
// host order).
inline uint32_t recGetU32(const void *record, uint32_t offset)
{
    return loadU32(static_cast<const uint8_t *>(record) + offset);
}

inline int32_t recGetI32(const void *record, uint32_t offset) { return (int32_t)recGetU32(record, offset); }

inline void *recGetPtr(const void *record, uint32_t offset)
{
    return reinterpret_cast<void *>((uintptr_t)recGetU32(record, offset));
}

inline void recSetU32(void *record, uint32_t offset, uint32_t value)
{
    storeU32(static_cast<uint8_t *>(record) + offset, value);
}

inline uint16_t recGetU16(const void *record, uint32_t offset)
{
    return loadU16(static_cast<const uint8_t *>(record) + offset);
}

inline void recSetU16(void *record, uint32_t offset, uint16_t value)
{
    storeU16(static_cast<uint8_t *>(record) + offset, value);
}

// HostBitmap: the host's bitmap record. The module reads the first five
// fields when saving; the kernel fills the palette fields.
#define HOSTBMP_WIDTH 0x0Cu
#define HOSTBMP_HEIGHT 0x10u
#define HOSTBMP_BITS_PER_PIXEL 0x14u
#define HOSTBMP_BYTES_PER_LINE 0x18u
#define HOSTBMP_ORIENTATION 0x30u
#define HOSTBMP_PALETTE 0x34u
#define HOSTBMP_PALETTE_COUNT 0x38u
#define HOSTBMP_RECORD_BYTES 0x40u

// The base of the views: the record's address and byte-wise field access.
class HostRecordView {
public:
    explicit HostRecordView(void *record) : record_(static_cast<uint8_t *>(record)) {}
    void *address() const { return record_; }

protected:
    uint32_t u32(uint32_t offset) const { return recGetU32(record_, offset); }
    int32_t i32(uint32_t offset) const { return recGetI32(record_, offset); }
    void *ptr(uint32_t offset) const { return recGetPtr(record_, offset); }
    void setU32(uint32_t offset, uint32_t value) const { recSetU32(record_, offset, value); }
    uint8_t *at(uint32_t offset) const { return record_ + offset; }

private:
    uint8_t *record_;
};

class HostBitmap : public HostRecordView {
public:
    using HostRecordView::HostRecordView;
    int32_t width() const { return i32(HOSTBMP_WIDTH); }
    int32_t height() const { return i32(HOSTBMP_HEIGHT); }
    int32_t bitsPerPixel() const { return i32(HOSTBMP_BITS_PER_PIXEL); }
    int32_t bytesPerLine() const { return i32(HOSTBMP_BYTES_PER_LINE); }
    int32_t orientation() const { return i32(HOSTBMP_ORIENTATION); }
};

#endif

// Tables indexed by a byte (or a nibble), made at compile time by a
// constexpr function of the index: no table is written out by hand and
// none is built at run time.
#ifndef XWD_READER_BYTE_TABLE_H
#define XWD_READER_BYTE_TABLE_H

#include <stdint.h>

template <typename T, uint32_t N = 256> struct ByteTable {
    T entry[N];
    constexpr T operator[](uint32_t i) const { return entry[i]; }
    constexpr const T *data() const { return entry; }
};

template <typename T, uint32_t N = 256, typename F> constexpr ByteTable<T, N> makeByteTable(F f)
{
    ByteTable<T, N> t{};
    for (uint32_t i = 0; i < N; i++)
        t.entry[i] = (T)f(i);
    return t;
}

#endif

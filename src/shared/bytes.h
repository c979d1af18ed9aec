// Fields of the files on disk: every format here (tables, indexes, the
// access log, the fold's journal) is little-endian; read and write it
// through these, never through a struct laid over the bytes. Each is inlined
// at every use: in a .COM the call takes more bytes than the field's own load
// or store, one move.
#pragma once

#include <stdint.h>

// On a little-endian machine (both builds here) a field is the value's own
// bytes, copied as one move; elsewhere it is put together byte by byte.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define BYTES_AS_STORED 1
#else
#define BYTES_AS_STORED 0
#endif

[[gnu::always_inline]] inline uint16_t Get16(const uint8_t* p) {
    if (BYTES_AS_STORED) {
        uint16_t v;
        __builtin_memcpy(&v, p, 2);
        return v;
    }
    return uint16_t(p[0] | (p[1] << 8));
}
[[gnu::always_inline]] inline uint32_t Get32(const uint8_t* p) {
    if (BYTES_AS_STORED) {
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        return v;
    }
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
[[gnu::always_inline]] inline void Put16(uint8_t* p, uint16_t v) {
    if (BYTES_AS_STORED) {
        __builtin_memcpy(p, &v, 2);
        return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
[[gnu::always_inline]] inline void Put32(uint8_t* p, uint32_t v) {
    if (BYTES_AS_STORED) {
        __builtin_memcpy(p, &v, 4);
        return;
    }
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

#if __STDC_HOSTED__
// On the host: how many of the first `n` bytes of `a` and `b` agree,
// compared 8 at a time.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
inline uint16_t SameLeadingBytes(const void* a, const void* b, uint16_t n) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    uint16_t i = 0;
    for (; i + 8u <= n; i = uint16_t(i + 8)) {
        uint64_t u, v;
        __builtin_memcpy(&u, x + i, 8);
        __builtin_memcpy(&v, y + i, 8);
        if (u != v) return uint16_t(i + unsigned(__builtin_ctzll(u ^ v)) / 8u);
    }
    while (i < n && x[i] == y[i]) ++i;
    return i;
}
#endif

// Fields of the files on disk: every format here (tables, indexes, the
// access log, the fold's journal) is little-endian; read and write it byte
// by byte, never through a struct laid over the bytes. Each is inlined at
// every use: in a .COM the call takes more bytes than the field's own load or
// store, which the compiler makes one move.
#pragma once

#include <stdint.h>

[[gnu::always_inline]] inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
[[gnu::always_inline]] inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
[[gnu::always_inline]] inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
[[gnu::always_inline]] inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Debian's amd64 Xbase64 3.1.2 has an 8-byte xbLong but reads only 4 bytes
// into it, so record counts and page numbers come back as garbage. The library
// calls these two through the PLT: a program's own definitions replace them.
// Include in exactly one file of a program linked with -lxbase64.
#pragma once

#include <xbase64/xbase64.h>

#include <cstdint>
#include <cstring>

xbLong xbXBase::GetLong(const char* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

xbULong xbXBase::GetULong(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

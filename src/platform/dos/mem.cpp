// The memory functions GCC may call even in freestanding code (struct copies,
// std::sort's memmove, string_view's memchr). ES equals DS at all times.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    if (dst <= src || static_cast<const char*>(src) + n <= dst) return memcpy(dst, src, n);
    // Overlapping with the destination above: copy from the last byte down.
    void* d = static_cast<char*>(dst) + n - 1;
    const void* s = static_cast<const char*>(src) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

// repe cmpsb stops one past the first differing byte, or past the last.
int memcmp(const void* a, const void* b, size_t n) {
    if (n == 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    asm volatile("repe cmpsb" : "+S"(p), "+D"(q), "+c"(n) : : "cc", "memory");
    return p[-1] - q[-1];
}

void* memchr(const void* s, int c, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(s);
    for (; n; --n, ++p)
        if (*p == static_cast<uint8_t>(c)) return const_cast<uint8_t*>(p);
    return nullptr;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// No destructors of globals ever run: DOS ends the program.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
int atexit(void (*)()) { return 0; }
void* __dso_handle;
void __cxa_pure_virtual() { for (;;) {} }

}  // extern "C"

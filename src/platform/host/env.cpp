// The environment service over the host process's environment.
#include <cstdlib>

#include "platform.h"

bool DosGetEnv(const char* name, char* out, uint16_t size) {
    const char* value = std::getenv(name);
    if (!value || size == 0) return false;
    uint16_t n = 0;
    for (; value[n] && n + 1 < size; ++n) out[n] = value[n];
    out[n] = 0;
    return true;
}

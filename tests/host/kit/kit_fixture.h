// The kit driven the way the two programs drive it, for the kit's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dbkit.h"
#include "platform.h"
#include "kit_support.h"

namespace kittest {

// One usage record as the tests make them.
struct Usage {
    std::string name;  // FILE_NAME before padding
    std::string hits;  // HITS value as given to Perl ("" blank)
    std::string date;  // YYYYMMDD or "" (blank)
    bool deleted = false;
};

// The usage table's three fields, then `extra` fields.
TableSpec UsageSpec(const std::vector<Usage>& rows, const std::vector<std::string>& extra = {},
                    const std::vector<std::vector<std::string>>& extraValues = {});

// Paths that look like the finder's: drive, directories, name; some with
// bytes above 127.
std::string RandomPath(std::mt19937& rng);
std::string Pad(const std::string& s, size_t width);

// Every entry through IndexLocate from the first (or last) entry on; the
// walk must end with 123.
std::vector<IndexEntry> KitWalk(const std::string& index, const char* expression, int16_t keyLength,
                                int16_t keyType, bool forward);

// Sets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

class KitTest : public ::testing::Test {
protected:
    ScratchDrive drive;
};

}  // namespace kittest

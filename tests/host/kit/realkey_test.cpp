// Numeric keys made with integer arithmetic against the host's strtod and
// its double comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "realkey.h"

namespace {

uint64_t KitBits(const std::string& text) {
    uint8_t out[8];
    NumberTextToReal(text.data(), uint16_t(text.size()), out);
    uint64_t v;
    std::memcpy(&v, out, 8);
    return v;
}

uint64_t HostBits(const std::string& text) {
    double d = std::strtod(text.c_str(), nullptr);
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

TEST(RealKey, FieldTextsAsStrtodReadsThem) {
    const char* texts[] = {
        "", "      ", "******", "     0", "    -0", "-0.00", "     7", "   123", "-12.50", "+4",
        "0.1", "0.3", "1.5", "  12.345  ", "999999", "99999999999999999999",
        "9007199254740993",       // halfway between two doubles: ties to even
        "9007199254740995",       // the other way
        "9007199254740993.0000000000000000000001",  // just above halfway: up
        "1.7976931348623157E308", "1.7976931348623159E308",  // largest, then infinity
        "2.2250738585072014E-308", "4.9406564584124654E-324", "2.4703282292062327E-324",
        "2.4703282292062328E-324", "1E-400", "1E400", "1e5", "1E+05", "1E", "1E-", "12E3X",
        "3.14159265358979323846264338327950288419716939937510582097494459",  // past 48 digits
        "0.000000000000000000000000000000000000000000000000000000000000001",
        "123456789012345678901234567890123456789012345678901234567890",
        ".5", "5.", ".", "-", "- 5", "1.2.3", "  -.75", "00000000000000000000000000000000000001",
    };
    for (const char* t : texts) EXPECT_EQ(KitBits(t), HostBits(t)) << '"' << t << '"';
}

TEST(RealKey, RandomDecimalTextsAsStrtodReadsThem) {
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        if (rng() % 4 == 0) t += ' ';
        if (rng() % 3 == 0) t += '-';
        int digits = 1 + int(rng() % 25);
        int point = int(rng() % uint64_t(digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point) t += '.';
            t += char('0' + rng() % 10);
        }
        if (rng() % 3 == 0) t += "E" + std::to_string(int(rng() % 640) - 330);
        ASSERT_EQ(KitBits(t), HostBits(t)) << '"' << t << '"';
    }
}

TEST(RealKey, ComparesAsNumbers) {
    std::mt19937_64 rng(7);
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 5e-324, -5e-324, 1e308, -1e308,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 2.5, 2.5000000000000004};
    for (int i = 0; i < 2000; ++i) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        if (!std::isnan(d)) values.push_back(d);
    }
    for (double a : values) {
        for (int j = 0; j < 20; ++j) {
            double b = values[rng() % values.size()];
            uint8_t x[8], y[8];
            std::memcpy(x, &a, 8);
            std::memcpy(y, &b, 8);
            int want = a < b ? -1 : (a > b ? 1 : 0);
            ASSERT_EQ(CompareReal(x, y), want) << a << " vs " << b;
        }
    }
}

}  // namespace

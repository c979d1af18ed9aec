// The kit driven the way the two programs drive it.
#include "kit_fixture.h"

namespace kittest {

TableSpec UsageSpec(const std::vector<Usage>& rows, const std::vector<std::string>& extra,
                    const std::vector<std::vector<std::string>>& extraValues) {
    TableSpec spec;
    spec.fields = {"FILE_NAME:C:50:0", "HITS:N:6:0", "DATE:D:8:0"};
    spec.fields.insert(spec.fields.end(), extra.begin(), extra.end());
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> row = {rows[i].deleted ? "*" : "-", rows[i].name, rows[i].hits, rows[i].date};
        if (i < extraValues.size()) row.insert(row.end(), extraValues[i].begin(), extraValues[i].end());
        spec.rows.push_back(row);
    }
    return spec;
}

std::string RandomPath(std::mt19937& rng) {
    static const char* dirs[] = {"DOS", "WINDOWS", "WP51", "GAMES", "UTIL", "LOTUS", "TC", "\x82T\x90"};
    static const char* exts[] = {".EXE", ".COM", ".BAT", ".SYS", ".DLL", ".OVL"};
    std::string path = "C:";
    int depth = 1 + int(rng() % 3);
    for (int i = 0; i < depth; ++i) path += std::string("\\") + dirs[rng() % 8];
    path += "\\";
    int len = 1 + int(rng() % 8);
    for (int i = 0; i < len; ++i) path += char('A' + rng() % 26);
    path += exts[rng() % 6];
    return path.substr(0, 50);
}

std::string Pad(const std::string& s, size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::vector<IndexEntry> KitWalk(const std::string& index, const char* expression, int16_t keyLength,
                                int16_t keyType, bool forward) {
    std::vector<IndexEntry> out;
    uint16_t x = 0;
    EXPECT_EQ(OpenIndex(index.c_str(), kKitDbase3, 0, expression, keyLength, keyType, kOpenExisting, &x), 0);
    KeyText key{};
    uint32_t record = 0;
    uint16_t status = IndexLocate(x, &key, forward ? kLocateFirst : kLocateLast, &record);
    while (status == 0) {
        out.push_back({record, std::string(key.bytes, key.length)});
        status = IndexLocate(x, &key, forward ? kLocateNext : kLocatePrevious, &record);
    }
    EXPECT_EQ(status, kKitNoMoreEntries);
    (void)CloseIndex(&x);  // not what this checks
    return out;
}

}  // namespace kittest

// The kit's checking support: scratch drive, file bytes, the index build as
// the programs do it, and an independent reader of NDX files.
#include "kit_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dbkit.h"
#include "host.h"

namespace kittest {

ScratchDrive::ScratchDrive() {
    dir_.MakeDir("T");
    setenv("DOSDRIVE_C", dir_.path().c_str(), 1);
    HostReset();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint16_t BuildIndex(const std::string& table, const std::string& index, const char* expression,
                    int16_t keyLength, int16_t keyType) {
    uint16_t t = 0, x = 0;
    uint16_t status = OpenTable(table.c_str(), kKitDbase3, kOpenExisting, &t);
    if (status) return status;
    uint32_t count = 0;
    uint16_t length = 0;
    (void)TableInfo(t, &count, nullptr, &length, nullptr);  // not needed here
    status = OpenIndex(index.c_str(), kKitDbase3, 0, expression, keyLength, keyType, kCreateNew, &x);
    if (status) {
        (void)CloseTable(&t, 0);  // nothing to be done about a failed close
        return status;
    }
    CompiledKey key{};
    (void)CompileKey(t, expression, &key);  // not needed here
    std::vector<char> buffer(length);
    for (uint32_t i = 1; i <= count; ++i) {
        KeyText text{};
        (void)ReadRecord(t, i, buffer.data());  // not needed here
        (void)EvalKey(&key, i, buffer.data(), &text);  // not needed here
        (void)AddKey(x, &text, i);  // not needed here
    }
    status = CloseIndex(&x);
    uint16_t closed = CloseTable(&t, 0);
    return status ? status : closed;
}

double KeyValue(const std::string& key) {
    double v = 0;
    if (key.size() == 8) std::memcpy(&v, key.data(), 8);
    return v;
}

namespace {

uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& f, size_t at) { return uint16_t(f[at] | f[at + 1] << 8); }

struct Reader {
    const std::vector<uint8_t>& file;
    NdxCheck& out;
    std::vector<bool> seen;
    int leafDepth = -1;

    int Compare(const std::string& a, const std::string& b) const {
        if (out.keyType) {
            double x = KeyValue(a), y = KeyValue(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }

    bool Fail(const std::string& why) {
        if (out.problem.empty()) out.problem = why;
        return false;
    }

    // Walks the subtree at `page`; *largest gets its largest key.
    bool Walk(uint32_t page, int depth, std::string* largest) {
        std::ostringstream where;
        where << "page " << page << ": ";
        if (page == 0 || page >= out.nextFree) return Fail(where.str() + "number out of range");
        if (seen[page]) return Fail(where.str() + "reached twice");
        seen[page] = true;
        size_t base = size_t(page) * 512;
        if (base + 512 > file.size()) return Fail(where.str() + "past the end of the file");
        uint32_t count = Le32(file, base);
        if (count > out.keysPerPage) return Fail(where.str() + "too many keys");
        bool branch = count > 0 && Le32(file, base + 4) != 0;
        if (count == 0 && page != out.root) return Fail(where.str() + "empty page below the root");
        std::string previous;
        for (uint32_t i = 0; i <= count; ++i) {
            size_t e = base + 4 + size_t(i) * out.entrySize;
            if (i == count && !branch) break;
            uint32_t child = Le32(file, e);
            std::string key = i < count ? std::string(reinterpret_cast<const char*>(&file[e + 8]), out.keyLength) : "";
            if (i < count && i > 0 && Compare(previous, key) > 0) return Fail(where.str() + "keys out of order");
            if (branch) {
                if (child == 0) return Fail(where.str() + "branch entry without child");
                if (i < count && Le32(file, e + 4) != 0) return Fail(where.str() + "branch entry with record");
                std::string sub;
                size_t before = out.entries.size();
                if (!Walk(child, depth + 1, &sub)) return false;
                if (before > 0 && out.entries.size() > before &&
                    Compare(out.entries[before - 1].key, out.entries[before].key) > 0)
                    return Fail(where.str() + "subtrees out of order");
                if (i < count && sub != key) return Fail(where.str() + "branch key is not the largest key on its left");
                if (i == count) *largest = sub;
            } else {
                if (child != 0) return Fail(where.str() + "leaf entry with child");
                out.entries.push_back({Le32(file, e + 4), key});
                *largest = key;
            }
            previous = key;
        }
        if (!branch) {
            if (leafDepth < 0) leafDepth = depth;
            if (leafDepth != depth) return Fail(where.str() + "leaves at different depths");
            out.depth = uint32_t(depth);
        }
        return true;
    }
};

}  // namespace

NdxCheck CheckNdx(const std::vector<uint8_t>& file) {
    NdxCheck out;
    if (file.size() < 1024 || file.size() % 512 != 0) {
        out.problem = "file size not a whole number of pages";
        return out;
    }
    out.root = Le32(file, 0);
    out.nextFree = Le32(file, 4);
    out.keyLength = Le16(file, 12);
    out.keysPerPage = Le16(file, 14);
    out.keyType = Le16(file, 16);
    out.entrySize = Le16(file, 18);
    for (size_t i = 24; i < 512 && file[i]; ++i) out.expression += char(file[i]);
    if (out.nextFree != file.size() / 512) {
        out.problem = "next free page is not the page count";
        return out;
    }
    if (out.entrySize != ((out.keyLength + 8 + 3) & ~3) || out.keysPerPage * out.entrySize + 8 > 512 ||
        Le16(file, 20) != 0) {
        out.problem = "entry size or keys per page wrong";
        return out;
    }
    Reader reader{file, out, std::vector<bool>(out.nextFree, false)};
    std::string largest;
    if (!reader.Walk(out.root, 1, &largest)) return out;
    for (uint32_t p = 1; p < out.nextFree; ++p)
        if (!reader.seen[p]) {
            out.problem = "page " + std::to_string(p) + " not in the tree";
            return out;
        }
    return out;
}

}  // namespace kittest

// Find First / Find Next over host directories with DOS's matching rules,
// and the disk transfer area they fill.
#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "host_internal.h"

namespace host {

// What Find First keeps in the reserved part of the DTA, so that Find Next
// (and a copy of the DTA) can go on:
//
//   OFFSET SIZE MEANING
//        0    1 drive number + 1
//        1   11 the pattern, blank-padded name and extension, "?" for wildcards
//       12    1 attribute mask
//       13    4 index of the next entry to give (any directory's count fits)
//       17    4 number of the search (the host keeps its entry list)
constexpr int kDtaIndex = 13;
constexpr int kDtaSerial = 17;

struct Found {
    uint8_t attrib;
    uint16_t time, date;
    uint32_t size;
    char name[13];
};

struct Search {
    uint32_t serial;
    std::vector<Found> entries;  // taken at Find First: a stable list
};

// The last searches; an older one, still named by some DTA, has ended.
constexpr size_t kSearchesKept = 64;
constexpr size_t kScratchKept = 4096;  // entries a search's scratch room keeps between searches
static std::deque<Search> gSearches;
static uint32_t gNextSerial;
static FarPtr gDta;

// One localtime_r for both halves; entries written together mostly share
// their second.
static int64_t gPackedSeconds = INT64_MIN;
static uint16_t gPackedDate, gPackedTime;

void PackDateTime(int64_t seconds, uint16_t* date, uint16_t* time) {
    if (seconds != gPackedSeconds) {
        time_t t = time_t(seconds);
        struct tm tm;
        if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
            gPackedDate = (1 << 5) | 1;  // 1980-01-01, 00:00:00
            gPackedTime = 0;
        } else {
            gPackedDate = tm.tm_year > 207 ? uint16_t((127 << 9) | (12 << 5) | 31)
                                           : uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
            gPackedTime = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        }
        gPackedSeconds = seconds;
    }
    *date = gPackedDate;
    *time = gPackedTime;
}

void ResetFind() {
    gSearches.clear();
    gPackedSeconds = INT64_MIN;  // the time zone may have changed
    gNextSerial = 1;
    gDta = FarPtr{0x80, ProgramPsp()};  // DOS's default DTA: the PSP's command tail
}

static Found MakeFound(const ShortName& name, const EntryFacts& facts) {
    Found f;
    f.attrib = facts.attrib;
    f.date = facts.date;
    f.time = facts.time;
    f.size = facts.size;
    static_assert(sizeof f.name == sizeof name.text, "the name with its NUL padding");
    memcpy(f.name, name.text, sizeof f.name);
    return f;
}

// The DTA of the search's entry `index`, with `head` (the drive, pattern
// and mask) in front of where the search goes on: one write.
static void PutEntry(const Search& s, uint32_t index, const uint8_t head[kDtaIndex]) {
    const Found& f = s.entries[index];
    FindData d;
    memcpy(d.reserved, head, kDtaIndex);
    uint32_t next = index + 1;
    memcpy(d.reserved + kDtaIndex, &next, 4);
    memcpy(d.reserved + kDtaSerial, &s.serial, 4);
    d.attrib = f.attrib;
    d.time = f.time;
    d.date = f.date;
    d.size = f.size;
    memcpy(d.name, f.name, sizeof d.name);
    FarWrite(gDta, &d, sizeof d);
}

// Orders a listing's names and a DOS name by DOS name alone.
struct ByDosName {
    bool operator()(const HostName& a, const ShortName& b) const { return a.dosName < b; }
    bool operator()(const ShortName& a, const HostName& b) const { return a < b.dosName; }
};

// DOS's attribute rule: a search with mask 08h looks for the volume label
// only (a host drive has none); any other mask finds the entries that have
// no hidden, system or directory bit outside the mask. Read-only and archive
// never keep an entry out.
static bool MaskTakes(uint16_t mask, uint8_t attrib) {
    return (attrib & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~mask) == 0;
}

// The directories a walk that lists `pp` has come through: every directory
// of its DOS path from the root (each as that path leads to it, through
// links too) and every directory above the listed one on the host.
using Identity = std::pair<dev_t, ino_t>;
static std::set<Identity> WalkPath(const ParsedPath& pp) {
    std::set<Identity> path;
    struct stat st;
    for (const DirRef& d : pp.chain)
        if (fstat(d->get(), &st) == 0) path.insert({st.st_dev, st.st_ino});
    for (size_t i = 0; i < pp.dirs.size(); ++i) {
        std::vector<std::string> prefix(pp.dirs.begin(), pp.dirs.begin() + ptrdiff_t(i));
        std::string dos = std::string(1, char('A' + pp.drive)) + ":\\" + JoinDirs(prefix) + (i ? "\\X" : "X");
        ParsedPath above;
        if (ResolveDirectory(dos.c_str(), &above) == kDosOk && fstat(above.dir(), &st) == 0)
            path.insert({st.st_dev, st.st_ino});
    }
    return path;
}

// A symbolic link that leads back to a directory the walk has come through
// (to the listed directory itself, one above it, or one on its DOS path)
// is left out of listings: a walk entering it would meet the same files
// again under other names, and never end.
static bool LeadsBack(const ParsedPath& pp, const EntryFacts& facts,
                      std::unique_ptr<std::set<Identity>>& walkPath) {
    if (!facts.isDir || !facts.linked) return false;
    if (!walkPath) walkPath = std::make_unique<std::set<Identity>>(WalkPath(pp));
    return walkPath->count({facts.dev, facts.ino}) != 0;
}

}  // namespace host

using namespace host;

void DosSetDta(FindData* dta) {
    Ready();
    gDta = FarOf(dta);
}

FarPtr DosGetDtaFar() {
    Ready();
    return gDta;
}

void DosSetDtaFar(FarPtr dta) {
    Ready();
    gDta = dta;
}

Status DosFindFirst(const char* spec, uint16_t attribMask) {
    Ready();
    ParsedPath pp;
    if (Status err = ResolveDirectory(spec, &pp)) return err;
    char pattern[11];
    if (pp.last.empty() || !ParseComponent(pp.last.data(), pp.last.size(), true, pattern))
        return kDosFileNotFound;
    if ((attribMask & 0xFF) == kAttrVolume) return kDosNoMoreFiles;

    std::shared_ptr<const NameList> list = ReadNames(pp.dir());
    const uint32_t serial = gNextSerial++;
    const bool dots = !pp.dirs.empty() && (attribMask & kAttrDirectory);
    const FcbPattern matcher(pattern);
    // Of the host names that give one DOS name, the first that DOS can see
    // is the entry; status and attribute are read for matching names alone,
    // once per visit of the directory.
    if (list) VisitDirectory(*list);
    // The entries are gathered in a scratch list that keeps its room,
    // then copied into the search in one piece of their exact size.
    static std::vector<Found> found;
    found.clear();
    // A subdirectory starts with its "." and ".." entries, as on a DOS disk.
    if (list && dots) {
        EntryFacts dot;
        dot.visible = dot.isDir = true;
        dot.attrib = kAttrDirectory;
        PackDateTime(list->self.st_mtime, &dot.date, &dot.time);
        const char* dotNames[2] = {".", ".."};
        for (const char* d : dotNames) {
            char fcb[11];
            memset(fcb, ' ', 11);
            memcpy(fcb, d, strlen(d));
            if (matcher.Matches(fcb)) found.push_back(MakeFound(ShortName(d), dot));
        }
    }
    const std::vector<HostName> none;
    const std::vector<HostName>& names = list ? list->names : none;
    std::unique_ptr<std::set<Identity>> walkPath;  // made at the first directory link
    // A pattern without wildcards names one DOS name: its names are looked
    // up in the sorted listing, not matched one by one.
    size_t from = 0, to = names.size();
    if (!memchr(pattern, '?', sizeof pattern)) {
        const ShortName dosName(FcbToName(pattern).c_str());
        auto range = std::equal_range(names.begin(), names.end(), dosName, ByDosName());
        from = size_t(range.first - names.begin());
        to = size_t(range.second - names.begin());
    }
    for (size_t i = from; i < to;) {
        size_t end = i + 1;
        while (end < to && names[end].dosName == names[i].dosName) ++end;
        EntryFacts facts;
        if (matcher.Matches(names[i].fcb))
            for (size_t k = i; k < end; ++k) {
                if (FactsOf(pp.drive, pp.chain, names[k], &facts)) {
                    if (MaskTakes(attribMask, facts.attrib) && !LeadsBack(pp, facts, walkPath))
                        found.push_back(MakeFound(names[k].dosName, facts));
                    break;
                }
            }
        i = end;
    }
    if (found.empty()) return kDosNoMoreFiles;

    uint8_t head[kDtaIndex];
    head[0] = uint8_t(pp.drive + 1);
    memcpy(head + 1, pattern, 11);
    head[12] = uint8_t(attribMask);
    Search& s = gSearches.emplace_back();
    s.serial = serial;
    s.entries.assign(found.begin(), found.end());
    if (found.capacity() > kScratchKept) found = std::vector<Found>();
    if (gSearches.size() > kSearchesKept) gSearches.pop_front();
    PutEntry(s, 0, head);
    return kDosOk;
}

Status DosFindNext() {
    Ready();
    uint8_t reserved[21];
    FarRead(gDta, reserved, sizeof reserved);
    uint32_t index;
    uint32_t serial;
    memcpy(&index, reserved + kDtaIndex, 4);
    memcpy(&serial, reserved + kDtaSerial, 4);
    // The search asked for is nearly always the newest.
    for (auto it = gSearches.rbegin(); it != gSearches.rend(); ++it)
        if (const Search& s = *it; s.serial == serial) {
            if (index >= s.entries.size()) return kDosNoMoreFiles;
            PutEntry(s, index, reserved);
            return kDosOk;
        }
    return kDosNoMoreFiles;
}

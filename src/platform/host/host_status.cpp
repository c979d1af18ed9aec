// The status and attribute of a directory's entries, read once per visit.
//
// A DOS program walking a tree searches one directory several times in a
// row (Brisdal counts and lists its files, then counts and lists its
// subdirectories), and DOS answers every search from the directory itself.
// The host reads each entry's status and DOS attribute at the visit's
// first search, keeps them with the entry's name in the kept listing
// (host_dirs.cpp), and answers the visit's later searches from them.
//
// How long a kept status lives: until a search looks into another
// directory, until the program changes anything through the backend (a
// create, delete, rename, attribute change or new directory anywhere; a
// write or close of a file in the visited directory or of one with other
// names), or kVisitMs after the visit began, whichever comes first; the
// names themselves go as soon as the directory's change times move (an
// entry made, removed or renamed, by anyone). What another program does
// to an entry inside that window (a write, a new attribute, a new
// permission) is not seen by the later searches of the visit: they give
// the entry's size, date and attribute as the visit's first search read
// them, as a DOS with a directory cache would. Symbolic links are followed
// afresh at every search.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "host.h"
#include "host_internal.h"

namespace host {

constexpr int64_t kVisitMs = 2000;

static uint64_t gVisit = 1;     // the visit in progress; kept facts of another are stale
static dev_t gVisitDev;         // its directory
static ino_t gVisitIno;
static int64_t gVisitStart;

FilePlace PlaceOf(int dir, int fd) {
    FilePlace place;
    struct stat d, f;
    if (fstat(dir, &d) != 0 || fstat(fd, &f) != 0) return place;  // shared: always ends a visit
    place.dirDev = d.st_dev;
    place.dirIno = d.st_ino;
    place.shared = f.st_nlink > 1;
    return place;
}

static int64_t gPassed;  // HostPassTime's milliseconds

int64_t WindowMs() { return MonotonicMs() + gPassed; }

void EndVisit() { ++gVisit; }

void ChangedNames() {
    EndVisit();
    ForgetChain();
}

void ChangedFileAt(const FilePlace& place) {
    if (place.shared || (place.dirDev == gVisitDev && place.dirIno == gVisitIno)) EndVisit();
}

void VisitDirectory(const NameList& list) {
    int64_t now = WindowMs();
    if (list.self.st_dev == gVisitDev && list.self.st_ino == gVisitIno && now - gVisitStart < kVisitMs)
        return;
    EndVisit();
    gVisitDev = list.self.st_dev;
    gVisitIno = list.self.st_ino;
    gVisitStart = now;
}

static uint32_t DosSize(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return 0;
    return st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
}

// The facts of an entry that is a file or a directory itself (no link):
// one status, and the attribute when the one kept for the run does not
// hold. False when it is something else now (then the full walk decides).
static bool PlainFacts(const Chain& chain, const HostName& name, EntryFacts* out) {
    if (name.type != DT_REG && name.type != DT_DIR && name.type != DT_UNKNOWN) return false;
    int dir = chain.back()->get();
    struct stat st;
    if (fstatat(dir, name.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out->visible = false;
        return true;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    if (name.attribKept && name.keptIno == st.st_ino && Same(name.keptCtime, st.st_ctim)) {
        out->attrib = name.keptAttrib;
    } else {
        out->attrib = AttribAt(dir, name.hostName.c_str(), st);
        name.attribKept = Settled(st.st_ctim);
        name.keptAttrib = out->attrib;
        name.keptIno = st.st_ino;
        name.keptCtime = st.st_ctim;
    }
    out->visible = true;
    out->isDir = S_ISDIR(st.st_mode);
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->size = DosSize(st);
    PackDateTime(st.st_mtime, &out->date, &out->time);
    return true;
}

bool FactsOf(uint8_t drive, const Chain& chain, const HostName& name, EntryFacts* out) {
    if (name.factsVisit == gVisit) {
        *out = name.facts;
        return out->visible;
    }
    *out = EntryFacts();
    bool plain = PlainFacts(chain, name, out);
    if (!plain) {
        DirEntry e;
        if (MakeEntry(drive, chain, name, &e)) {
            const struct stat& st = e.target.info;
            out->visible = true;
            out->isDir = S_ISDIR(st.st_mode);
            // Only a link, or what is no longer a plain entry, comes this way.
            out->linked = e.target.name != e.hostName || e.target.Moved(chain);
            out->dev = st.st_dev;
            out->ino = st.st_ino;
            out->attrib = e.attrib;
            out->date = e.date;
            out->time = e.time;
            out->size = DosSize(st);
        }
    }
    name.facts = *out;
    name.factsVisit = plain ? gVisit : 0;
    return out->visible;
}

}  // namespace host

void HostPassTime(uint32_t ms) { host::gPassed += ms; }

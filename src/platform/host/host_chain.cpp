// The kept chain of directory descriptors: the directories of the path a
// DOS call resolved last, from the drive's root down, each opened
// (O_PATH, no link followed) from the one above it when it was found. A
// program works in one directory for many calls in a row (Brisdal searches
// its current directory four times, then changes to a subdirectory of it),
// so the next path walks only the names below the part it shares with the
// kept one.
//
// Confinement stays what the walk from the root gives: every descriptor of
// the chain was checked as the entry of the one above when it was opened,
// and no path is handed back to the kernel as a string. What the chain
// adds is time: a directory another program renames or moves while it is
// on the chain (or the drive's directory itself, replaced) is still found
// under the name it had, as the directory it was, for up to kChainMs after
// the chain's root was opened; a create, delete, rename or new directory
// through the backend gives the chain up at once.
#include "host_internal.h"

namespace host {

constexpr int64_t kChainMs = 2000;

struct KeptChain {
    bool valid = false;
    uint8_t drive = 0;
    std::vector<std::string> dirs;  // DOS names below the root
    Chain chain;                    // the root, then one descriptor per name
    int64_t rootAt = 0;             // when the root was opened
};

static KeptChain gChain;

void ForgetChain() { gChain = KeptChain(); }

bool ChainKept(uint8_t drive) {
    if (!gChain.valid || gChain.drive != drive) return false;
    if (WindowMs() - gChain.rootAt < kChainMs) return true;
    ForgetChain();
    return false;
}

size_t KeptChainPrefix(const std::vector<std::string>& dirs, Chain* chain) {
    size_t same = 0;
    while (same < dirs.size() && same < gChain.dirs.size() && dirs[same] == gChain.dirs[same]) ++same;
    chain->assign(gChain.chain.begin(), gChain.chain.begin() + long(same) + 1);
    return same;
}

void KeepChain(uint8_t drive, const std::vector<std::string>& dirs, const Chain& chain, bool fresh) {
    if (chain.size() != dirs.size() + 1) return;
    // A path into the kept chain's own last directory leaves it as it is.
    if (!fresh && gChain.valid && gChain.drive == drive && gChain.dirs == dirs) return;
    int64_t rootAt = fresh || !gChain.valid ? WindowMs() : gChain.rootAt;
    gChain.valid = true;
    gChain.drive = drive;
    gChain.dirs = dirs;
    gChain.chain = chain;
    gChain.rootAt = rootAt;
}

}  // namespace host

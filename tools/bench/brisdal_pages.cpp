// Brisdal run in this process over the drives of the environment (as
// build/host/brisdal would run), then the table kit's count of index pages
// read from disk on stderr: "index pages read: N". For the benchmark's
// pages-per-lookup figure.
#include <stdio.h>

#include "dbkit.h"
#include "host.h"
#include "platform.h"

void ProgramMain();

int main(int argc, char** argv) {
    HostSetArgs(argc, argv);
    HostReset();
    ProgramMain();
    fprintf(stderr, "index pages read: %u\n", unsigned(KitPageCounters.pageReads));
    DosExit(0);
}

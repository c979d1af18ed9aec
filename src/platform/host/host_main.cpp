// Start-up of a host program: the arguments become the command tail, the
// host machine is built from the environment, and ProgramMain runs; a
// return from it ends the program with exit code 0, as on DOS.
#include "host.h"
#include "platform.h"

int main(int argc, char** argv) {
    HostSetArgs(argc, argv);
    HostReset();
    ProgramMain();
    DosExit(0);
}

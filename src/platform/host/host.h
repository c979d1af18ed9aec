// Hooks of the host backend for its start-up code and for host tests. Program
// code never includes this file: it sees only platform.h.
//
// The host backend keeps all of its "machine" (drives, current directories,
// open handles, screen, keyboard script, clock, simulated memory) in one
// state that is built from the environment variables described in
// docs/host-environment.md. HostReset builds it again, so that a test can
// change the environment (setenv) and start from a fresh machine in-process.
#pragma once

#include <stdint.h>

#include "status.h"

// Stores the program's arguments for CommandTail and the PSP's command tail
// (argv[0] names the program; the rest are joined with blanks). Called by
// host_main.cpp before ProgramMain; a test calls it to give a command line.
// The strings are copied.
void HostSetArgs(int argc, const char* const* argv);

// Rebuilds the whole host machine from the current environment: closes every
// handle the program left open, forgets searches and far-pointer tokens,
// clears the screen (cursor at row 0, column 0), restarts the key script and
// the simulated memory, and reads DOSDRIVE_x, DOSBOOT, DOSVERSION, DOSSCREEN,
// DOSKEYS and DOSCLOCK again. The arguments of HostSetArgs are kept.
// An invalid variable is reported on stderr and ends the process with exit
// code 2 (a test set-up fault, not a program result).
void HostReset();

// What DosExit and DosKeepResident throw instead of ending the process while
// HostSetExitThrows(true) is in force: lets a test run a program path that
// ends the program in-process and look at the code and the screen afterwards.
// The screen file (DOSSCREEN) is still written before the throw.
struct HostProgramEnd {
    uint8_t code;
    bool resident;  // ended through DosKeepResident
};
void HostSetExitThrows(bool on);

// DOS services that no program calls, which the host tests use to set up
// and look at the machine's files the DOS way (the DOS backend has none):
// AH=43h Get (AL=0) / set (AL=1) file attributes (read-only is a missing
// write permission, the other attributes the user.DOSATTRIB extended
// attribute); AH=39h Make directory.
Status DosGetAttrib(const char* path, uint16_t* attrib);
Status DosSetAttrib(const char* path, uint16_t attrib);
Status DosMakeDir(const char* path);

// Moves the clock of the backend's windows on by `ms` (a directory visit's
// kept statuses, the kept chain of directories: docs/host-environment.md),
// so a test sees what another program's change does once they are over.
void HostPassTime(uint32_t ms);

// The 80 characters of screen row `row` (0..24) with trailing blanks removed,
// NUL-terminated: what a test reads back from the screen model.
void HostScreenRow(uint8_t row, char text[81]);

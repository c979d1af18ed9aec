// Programs beside each other on one data directory (under a multitasker,
// or on the host): who may use it at the same time, kept with DOS's region
// locks on the system file H_MERV.INF, which every program opens first.
//
// The lock region lies far past the end of the system file (its bytes are
// never read or written), one byte per slot:
//   OFFSET        SIZE MEANING
//   kLockBase        1 slot 0
//   ...
//   kLockBase+15     1 slot 15
// A program that writes the usage table or the usage index (FOLDLOG, a
// Brisdal run that builds the index) locks all 16 bytes: it is alone. A
// program that only reads them locks the one byte of its output file (a hash
// of the name): readers run beside each other, two runs writing the same
// file take turns (so does a pair whose names share a byte), and none runs
// beside a fold. A DOS without file sharing refuses the lock call (SHARE not
// loaded: a single-tasking DOS), and the program goes on without locks.
#pragma once

#include <stdint.h>

enum : uint32_t { kLockBase = 0x40000000u };
enum : uint8_t { kLockSlots = 16 };

// Takes the data directory for the run: alone (`output` null) or beside
// other readers (`output` names the file the program writes in it). While
// another program stands in the way it prints, once, "Waiting for another
// program using <dataDir> ..." and polls; with `escapable` an Escape gives
// up: false, nothing locked. True once the program may go on.
bool LockData(const char* dataDir, const char* output, bool escapable);
// Gives the data directory back; nothing when nothing is locked.
void UnlockData();

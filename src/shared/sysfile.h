// The system file H_MERV.INF and the data directory named by its first line.
#pragma once

#include <stdint.h>

// Which program looks: the logger and the two reporting programs differ in
// the missing-file message and its output (video BIOS / DOS), in how a
// critical error during the existence test is answered, in the path length
// they test and in what an unreadable or empty system file does.
enum SysFileVariant : uint8_t {
    kSysFileLogger,     // Quarven
    kSysFileReporting,  // Brisdal, Morwinge
};

// Room for the data directory with its NUL. A longer first line is cut to
// its first kDataDirSize - 1 characters; the rest of the line is read and
// dropped, never stored.
enum : uint16_t { kDataDirSize = 128 };

// The lookup every program runs once near its start: the root of the boot
// drive, then C:\, for H_MERV.INF; its first line (up to CR, a 1Ah mark or
// the end of the file) goes to `dataDir`, exactly as read.
// Does not return when the file is in neither place: an empty line and the
// program's missing-file message, then the end with exit code 0.
// An unreadable or empty system file gives the logger an empty data
// directory; a reporting program stops with the run-time error report
// (runerror.h), "Input past end of file" for an empty file.
void FindDataDirectory(SysFileVariant variant, char dataDir[kDataDirSize]);

// The system file the lookup read, "C:\H_MERV.INF" or the boot drive's
// (empty before FindDataDirectory): the file of the data directory's locks.
const char* SystemFilePath();

// The existence test of a data file as the programs use it: Find First on
// the exact path with attribute mask 27h (files of every kind, no
// directories, no volume label).
bool FileExists(const char* path);

// A file read through a buffer, byte by byte or a piece at a time: the
// access log and the journal are read this way.
#pragma once

#include <stdint.h>

#include "status.h"

// The buffer: 1 KB in DOS; 32 KB on the host, where a read costs a system
// call and memory is no object (a log of 1,000,000 records is 1,600 reads).
enum : uint16_t { kInputBufferSize = __STDC_HOSTED__ ? 32768 : 1024 };

struct InputFile {
    uint16_t file;
    uint32_t bufferStart;  // file offset of buffer[0]
    uint16_t filled;       // bytes held in buffer
    uint16_t at;           // next unread byte of buffer
    Status error;        // DOS error of a failed seek or read, else 0
    uint8_t buffer[kInputBufferSize];
};

// Reading the open file `file` from offset `from`.
void StartInput(InputFile& in, uint16_t file, uint32_t from);
// The next byte, or -1 at the end of the file or after a failed read.
int16_t NextByte(InputFile& in);
// The next `count` bytes (at most the buffer's size), together in the
// buffer and not yet taken; nullptr when the file holds fewer or a read
// failed. SkipInput takes them.
const uint8_t* PeekInput(InputFile& in, uint16_t count);
inline void SkipInput(InputFile& in, uint16_t count) { in.at = uint16_t(in.at + count); }
// Offset of the first byte not yet taken.
uint32_t InputPosition(const InputFile& in);
// Back (or on) to offset `to`.
void RewindInput(InputFile& in, uint32_t to);

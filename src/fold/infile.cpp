// Buffered reading of a DOS file.
#include "infile.h"

#include "platform.h"

// Reading starts at the start of the 512-byte sector that holds `from`:
// after a seek to the end of a FAT file whose size is a whole number of
// clusters, DOSBox 0.74 reads the next bytes after a seek into the middle
// of a sector from that sector's start.
void StartInput(InputFile& in, uint16_t file, uint32_t from) {
    in.file = file;
    in.bufferStart = from & ~uint32_t(511);
    in.filled = in.at = 0;
    uint32_t pos;
    in.error = DosSeek(file, kSeekSet, int32_t(in.bufferStart), &pos);
    uint16_t skip = uint16_t(from - in.bufferStart);
    if (in.error == 0 && skip != 0) in.error = DosRead(file, in.buffer, sizeof in.buffer, &in.filled);
    if (in.filled > skip) {
        in.at = skip;
    } else {  // nothing at `from`: the reading is at the end
        in.bufferStart = from;
        in.filled = 0;
    }
}

const uint8_t* PeekInput(InputFile& in, uint16_t count) {
    if (in.error) return nullptr;
    if (in.filled - in.at < count) {
        // What is left goes to the front, the rest of the buffer is filled.
        uint16_t left = uint16_t(in.filled - in.at);
        for (uint16_t i = 0; i < left; ++i) in.buffer[i] = in.buffer[in.at + i];
        in.bufferStart += in.at;
        in.at = 0;
        in.filled = left;
        uint16_t got = 0;
        in.error = DosRead(in.file, in.buffer + left, uint16_t(sizeof in.buffer - left), &got);
        if (in.error) return nullptr;
        in.filled = uint16_t(left + got);
        if (in.filled < count) return nullptr;
    }
    return in.buffer + in.at;
}

// A piece of one byte: PeekInput reads on when the buffer is used up.
int16_t NextByte(InputFile& in) {
    const uint8_t* next = PeekInput(in, 1);
    if (!next) return -1;
    SkipInput(in, 1);
    return *next;
}

uint32_t InputPosition(const InputFile& in) { return in.bufferStart + in.at; }

void RewindInput(InputFile& in, uint32_t to) {
    if (to >= in.bufferStart && to - in.bufferStart <= in.filled) {
        in.at = uint16_t(to - in.bufferStart);
        return;
    }
    StartInput(in, in.file, to);
}

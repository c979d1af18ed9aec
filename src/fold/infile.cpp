// Buffered byte-by-byte reading of a DOS file.
#include "infile.h"

#include "platform.h"

void StartInput(InputFile& in, uint16_t file, uint32_t from) {
    in.file = file;
    in.bufferStart = from;
    in.filled = in.at = 0;
    uint32_t pos;
    in.error = DosSeek(file, kSeekSet, int32_t(from), &pos);
}

int16_t NextByte(InputFile& in) {
    if (in.error) return -1;
    if (in.at == in.filled) {
        in.bufferStart += in.filled;
        in.at = in.filled = 0;
        uint16_t got = 0;
        in.error = DosRead(in.file, in.buffer, sizeof in.buffer, &got);
        if (in.error || got == 0) return -1;
        in.filled = got;
    }
    return in.buffer[in.at++];
}

uint32_t InputPosition(const InputFile& in) { return in.bufferStart + in.at; }

void RewindInput(InputFile& in, uint32_t to) {
    if (to >= in.bufferStart && to - in.bufferStart <= in.filled) {
        in.at = uint16_t(to - in.bufferStart);
        return;
    }
    StartInput(in, in.file, to);
}

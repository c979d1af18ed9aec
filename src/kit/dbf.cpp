// Tables: dBASE III .DBF files, read only, and the key expressions over
// their fields (the layout is in dbkit_internal.h).
#include "dbkit_internal.h"

#include "realkey.h"

using namespace kit;

namespace {

bool FieldType(char t) { return t == 'C' || t == 'N' || t == 'L' || t == 'D' || t == 'M'; }

FieldInfo* Fields(const TableSlot& t) { return reinterpret_cast<FieldInfo*>(HeapAt(t.heapOffset)); }

// Reads and checks the header into t; the field table goes to the kit heap.
Status ReadTableHeader(uint16_t file, TableSlot& t) {
    uint8_t head[kDescriptorSize];
    uint16_t done = 0;
    uint32_t size = 0;
    // The size first: DOSBox 0.74 reads the next bytes after a seek into a
    // FAT file wrongly once a seek to its end met a cluster boundary, until a
    // read from the start of a sector.
    Status status = FileSize(file, &size);
    if (status == 0) status = ReadAt(file, 0, head, kTableHead, &done);
    if (status) return status;
    if (done < kTableHead || (head[kVersionAt] & kVersionMask) != kDbase3Version) return kKitBadTable;
    t.updated.year = head[kUpdatedAt];
    t.updated.month = head[kUpdatedAt + 1];
    t.updated.day = head[kUpdatedAt + 2];
    t.recordCount = Get32(head + kRecordCountAt);
    t.headerLength = Get16(head + kHeaderLengthAt);
    t.recordLength = Get16(head + kRecordLengthAt);
    if (t.headerLength < kMinHeaderLength || t.headerLength > kMaxHeaderLength ||
        t.recordLength < 2 || t.recordLength > kMaxRecordLength)
        return kKitBadTable;

    if (size > 0x7FFFFFFFu) size = 0x7FFFFFFFu;  // seeks are signed 32-bit
    if (size < t.headerLength ||
        t.recordCount > (size - t.headerLength) / t.recordLength)
        return kKitBadTable;

    // Room for the most descriptors the header length allows; the unused
    // tail goes back once the terminator is found.
    uint16_t room = uint16_t((t.headerLength - 1 - kTableHead) / kDescriptorSize);
    if (room > kMaxFields) room = kMaxFields;
    uint16_t bytes = uint16_t(room * sizeof(FieldInfo));
    if (!HeapAllocate(bytes, &t.heapOffset)) return kDosInsufficientMemory;
    FieldInfo* fields = Fields(t);

    uint16_t count = 0;
    uint32_t width = 1;
    status = kKitBadTable;
    for (;;) {
        uint32_t at = kTableHead + uint32_t(count) * kDescriptorSize;
        if (at >= t.headerLength) break;  // no terminator inside the header
        uint16_t got = 0;
        Status readStatus = ReadAt(file, at, head, kDescriptorSize, &got);
        if (readStatus) { status = readStatus; break; }
        if (got >= 1 && head[0] == kHeaderEnd) {
            if (count > 0 && width == t.recordLength) status = kKitOk;
            break;
        }
        if (got < kDescriptorSize || count == room || at + kDescriptorSize >= t.headerLength) break;
        FieldInfo& f = fields[count];
        uint16_t n = 0;
        for (; n < kFieldNameSize - 1 && head[kFieldNameAt + n]; ++n) f.name[n] = char(head[kFieldNameAt + n]);
        for (; n < kFieldNameSize; ++n) f.name[n] = 0;
        f.type = char(head[kFieldTypeAt]);
        f.width = head[kFieldWidthAt];
        f.decimals = head[kFieldDecimalsAt];
        f.offset = uint16_t(width);
        if (!FieldType(f.type) || f.width == 0) break;
        width += f.width;
        if (width > kMaxRecordLength) break;
        ++count;
    }
    if (status) {
        HeapFree(t.heapOffset, bytes);
        return status;
    }
    t.fieldCount = count;
    HeapFree(uint16_t(t.heapOffset + count * sizeof(FieldInfo)), uint16_t((room - count) * sizeof(FieldInfo)));
    return kKitOk;
}

// ------------------------------------------------------------ read-ahead
// A pass over the table in record order, forward or backward, reads a block
// of records at a time: a record that misses the held block and comes right
// after (before) the one read last from its table brings in the block that
// starts (ends) with it. Any other record is read alone, as a walk in key
// order wants. One block serves all tables. Every write the kit makes goes
// through WriteAt, which brings the held copy of the bytes written up to
// date (NoteTableWrite).
enum : uint16_t { kBlockBytes = kSizes.blockBytes };

struct RecordBlock {
    uint16_t file;    // 0: nothing held
    uint16_t count;   // records held
    uint16_t bytes;   // their bytes
    uint32_t first;   // the first record held
    uint32_t offset;  // where it starts in the file
    uint8_t data[kBlockBytes];
};
RecordBlock gBlock;

// The record's bytes in the held block, read ahead when the table is being
// passed in order; null when the record is to be read alone (also when the
// block cannot be read whole, so a bad sector further on costs only its own
// records).
const uint8_t* HeldRecord(TableSlot& t, uint32_t record) {
    RecordBlock& b = gBlock;
    if (b.file != t.file || record - b.first >= b.count) {  // below the first: wraps round
        uint16_t perBlock = uint16_t(kBlockBytes / t.recordLength);
        uint32_t first = record, last = record + perBlock - 1;
        if (last > t.recordCount) last = t.recordCount;
        if (record + 1 == t.lastRead) {
            first = record >= perBlock ? record - perBlock + 1 : 1;
            last = record;
        } else if (record != t.lastRead + 1) {
            return nullptr;
        }
        if (perBlock < 2) return nullptr;
        uint16_t count = uint16_t(last - first + 1);  // at most perBlock
        uint16_t bytes = uint16_t(count * t.recordLength), done = 0;
        b.file = 0;
        b.offset = RecordAt(t, first);
        if (ReadAt(t.file, b.offset, b.data, bytes, &done) != 0 || done < bytes) return nullptr;
        b.file = t.file;
        b.first = first;
        b.count = count;
        b.bytes = bytes;
    }
    return b.data + uint16_t(record - b.first) * t.recordLength;
}

}  // namespace

#if !KIT_DOS_SIZES
namespace {

// The table slot reading `file`, or null.
FileSlot* TableOfFile(uint16_t file) {
    for (uint16_t h = 1; h <= kSizes.maxSlots; ++h) {
        FileSlot* slot = SlotFor(h, kSlotTable);
        if (slot && slot->table.file == file) return slot;
    }
    return nullptr;
}

// A record read alone on the host, from the pieces of the file in the pool
// (a table that fits it is read from disk about once); false when a piece
// cannot be had, and the record is read alone.
bool PieceRecord(FileSlot* slot, uint32_t record, char* buffer) {
    const TableSlot& t = slot->table;
    uint32_t at = RecordAt(t, record);
    uint32_t filePieces = RecordAt(t, t.recordCount + 1) / kPageSize + 1;
    uint16_t left = t.recordLength;
    while (left > 0) {
        uint32_t piece = at / kPageSize;
        uint16_t from = uint16_t(at % kPageSize);
        uint16_t n = uint16_t(kPageSize - from < left ? kPageSize - from : left);
        const uint8_t* p = PoolPiece(SlotNumber(slot), t.file, piece, uint16_t(from + n), filePieces);
        if (!p) return false;
        CopyBytes(buffer, p + from, n);
        buffer += n;
        at += n;
        left = uint16_t(left - n);
    }
    return true;
}

}  // namespace
#endif

void kit::NoteWrite(uint16_t file, uint32_t offset, const void* data, uint16_t count, bool written) {
#if !KIT_DOS_SIZES
    // The pieces in the pool: brought up to date, or let go.
    if (FileSlot* slot = count ? TableOfFile(file) : nullptr) {
        for (uint32_t piece = offset / kPageSize; piece <= (offset + count - 1) / kPageSize; ++piece) {
            uint8_t* p = HeldPiece(SlotNumber(slot), piece);
            if (!p) continue;
            if (!written) {
                ForgetPiece(SlotNumber(slot), piece);
                continue;
            }
            uint32_t start = piece * kPageSize > offset ? piece * kPageSize : offset;
            uint32_t end = (piece + 1) * kPageSize < offset + count ? (piece + 1) * kPageSize : offset + count;
            CopyBytes(p + (start - piece * kPageSize), static_cast<const uint8_t*>(data) + (start - offset),
                      uint16_t(end - start));
        }
    }
#endif
    RecordBlock& b = gBlock;
    uint32_t start = b.offset > offset ? b.offset : offset;
    uint32_t end = b.offset + b.bytes < offset + count ? b.offset + b.bytes : offset + count;
    if (b.file != file || start >= end) return;
    if (!written) b.file = 0;  // what the file holds there now is not known
    else CopyBytes(b.data + uint16_t(start - b.offset), static_cast<const uint8_t*>(data) + uint16_t(start - offset),
                   uint16_t(end - start));
}

Status OpenTable(const char* name, int16_t kind, int16_t mode, uint16_t* table) {
    if (kind != kKitDbase3) return Done(kKitBadTable);
    if (mode != kOpenExisting) return Done(kDosInvalidFunction);
    char path[kMaxPath];
    if (!NameWithExtension(name, ".DBF", path)) return Done(kDosPathNotFound);
    uint16_t handle = 0;
    FileSlot* slot = NewSlot(&handle);
    if (!slot) return Done(kDosTooManyOpenFiles);
    uint16_t file = 0;
    // Read and write, as the programs ask: a read-only table fails here.
    Status status = DosOpen(path, kOpenReadWrite, &file);
    if (status) return Done(status);
    slot->table.file = file;
    slot->table.lastRead = 0;
    status = ReadTableHeader(file, slot->table);
    if (status) {
        (void)DosClose(file);  // nothing to be done about a failed close
        return Done(status);
    }
    slot->kind = kSlotTable;
    *table = handle;
    return Done(kKitOk);
}

Status TableInfo(uint16_t table, uint32_t* recordCount, uint16_t* fieldCount,
                 uint16_t* recordLength, TableDate* updated) {
    FileSlot* slot = SlotFor(table, kSlotTable);
    if (!slot) return Done(kKitNotOpen);
    const TableSlot& t = slot->table;
    if (recordCount) *recordCount = t.recordCount;
    if (fieldCount) *fieldCount = t.fieldCount;
    if (recordLength) *recordLength = t.recordLength;
    if (updated) *updated = t.updated;
    return Done(kKitOk);
}

Status ReadRecord(uint16_t table, uint32_t record, char* buffer) {
    FileSlot* slot = SlotFor(table, kSlotTable);
    if (!slot) return Done(kKitNotOpen);
    TableSlot& t = slot->table;
    if (record == 0 || record > t.recordCount) return Done(kKitNoRecord);
    Status status = kKitOk;
    if (const uint8_t* held = HeldRecord(t, record)) {
        CopyBytes(buffer, held, t.recordLength);
#if !KIT_DOS_SIZES
    } else if (PieceRecord(slot, record, buffer)) {
#endif
    } else {
        uint16_t done = 0;
        status = ReadAt(t.file, RecordAt(t, record), buffer, t.recordLength, &done);
        if (status == 0 && done < t.recordLength) status = kKitBadTable;  // cut short since the open
    }
    if (status == 0) t.lastRead = record;
    return Done(status);
}

Status GetField(uint16_t table, uint16_t field, const char* buffer, uint16_t bufferLength,
                char name[11], char* text, uint16_t* width) {
    FileSlot* slot = SlotFor(table, kSlotTable);
    if (!slot) return Done(kKitNotOpen);
    const TableSlot& t = slot->table;
    if (bufferLength != t.recordLength) return Done(kKitBadBuffer);
    if (field == 0 || field > t.fieldCount) return Done(kKitNoField);
    const FieldInfo& f = Fields(t)[field - 1];
    if (name) CopyBytes(name, f.name, sizeof f.name);
    if (text) CopyBytes(text, buffer + f.offset, f.width);
    if (width) *width = f.width;
    return Done(kKitOk);
}

Status CloseTable(uint16_t* table, int16_t /*closeMode*/) {
    FileSlot* slot = SlotFor(*table, kSlotTable);
    if (!slot) return Done(kKitNotOpen);
    // Nothing is held back: every write went to the file at once.
    if (gBlock.file == slot->table.file) gBlock.file = 0;
#if !KIT_DOS_SIZES
    PageDrop(SlotNumber(slot));  // its pieces in the pool
#endif
    Status status = DosClose(slot->table.file);
    HeapFree(slot->table.heapOffset, uint16_t(slot->table.fieldCount * sizeof(FieldInfo)));
    FreeSlot(slot);
    *table = 0;
    return Done(status);
}

Status CompileKey(uint16_t table, const char* expression, CompiledKey* key) {
    FileSlot* slot = SlotFor(table, kSlotTable);
    if (!slot) return Done(kKitNotOpen);
    const TableSlot& t = slot->table;
    const FieldInfo* fields = Fields(t);
    if (!key) return Done(kKitBadKey);
    for (uint16_t i = 0; expression && i < t.fieldCount; ++i) {
        if (SameName(fields[i].name, sizeof fields[i].name, expression)) {
            key->table = table;
            key->field = uint16_t(i + 1);
            key->offset = fields[i].offset;
            key->width = fields[i].width;
            key->type = fields[i].type;
            return Done(kKitOk);
        }
    }
    return Done(kKitBadKey);
}

Status EvalKey(const CompiledKey* key, uint32_t /*record*/, const char* buffer, KeyText* out) {
    if (!key || key->field == 0) return Done(kKitBadKey);
    FileSlot* slot = SlotFor(key->table, kSlotTable);
    if (!slot) return Done(kKitNotOpen);
    const TableSlot& t = slot->table;
    if (key->field > t.fieldCount) return Done(kKitBadKey);
    // The table's own field entry, not the caller's copy of it.
    const FieldInfo& f = Fields(t)[key->field - 1];
    if (f.type == 'N') {
        if (!KIT_NUMERIC_KEYS) return Done(kKitBadKey);
        NumberTextToReal(buffer + f.offset, f.width, reinterpret_cast<uint8_t*>(out->bytes));
        out->length = kNumericKeyLength;
        return Done(kKitOk);
    }
    if (f.width > kMaxKeyLength) return Done(kKitBadKey);
    CopyBytes(out->bytes, buffer + f.offset, f.width);
    out->length = f.width;
    return Done(kKitOk);
}

// The write side of the table kit: creating the usage table and writing its
// records, header and end mark (the layout is in dbkit_internal.h).
#include "dbkit_internal.h"
#include "usage.h"

using namespace kit;

namespace {

enum : uint16_t {
    kFieldCount = 3,
    kUsageHeaderLength = kTableHead + kDescriptorSize * kFieldCount + 1,
};
static_assert(kUsageHeaderLength == 129, "the usage table's header: head, three descriptors, 0Dh");
// The part of the header an update rewrites: date, count, lengths and the
// reserved bytes up to the end of the note.
enum : uint16_t { kUpdateFrom = kUpdatedAt, kUpdateTo = kTableNoteAt + kTableNoteSize };

struct FieldSpec {
    const char* name;
    char type;
    uint8_t width;
};
const FieldSpec kUsageFields[kFieldCount] = {
    {kFileNameField, 'C', kFileNameWidth},
    {kHitsField, 'N', kHitsWidth},
    {kDateField, 'D', kDateWidth},
};

void PutDate(uint8_t* head, const TableDate& date) {
    head[kUpdatedAt] = date.year;
    head[kUpdatedAt + 1] = date.month;
    head[kUpdatedAt + 2] = date.day;
}

TableSlot* TableOf(uint16_t table) {
    FileSlot* slot = SlotFor(table, kSlotTable);
    return slot ? &slot->table : nullptr;
}

}  // namespace

Status CreateUsageTable(const char* name, const TableDate& today) {
    char path[kMaxPath];
    if (!NameWithExtension(name, ".DBF", path)) return Done(kDosPathNotFound);
    uint8_t image[kUsageHeaderLength + 1];
    FillBytes(image, 0, sizeof image);
    image[kVersionAt] = kDbase3Version;
    PutDate(image, today);
    Put32(image + kRecordCountAt, 0);
    Put16(image + kHeaderLengthAt, kUsageHeaderLength);
    Put16(image + kRecordLengthAt, kUsageRecordLength);
    for (uint16_t f = 0; f < kFieldCount; ++f) {
        uint8_t* d = image + kTableHead + kDescriptorSize * f;
        for (uint16_t i = 0; kUsageFields[f].name[i]; ++i) d[kFieldNameAt + i] = uint8_t(kUsageFields[f].name[i]);
        d[kFieldTypeAt] = uint8_t(kUsageFields[f].type);
        d[kFieldWidthAt] = kUsageFields[f].width;
    }
    image[kUsageHeaderLength - 1] = kHeaderEnd;
    image[kUsageHeaderLength] = kEndMark;

    uint16_t file = 0;
    Status status = DosCreate(path, kAttrArchive, &file);
    if (status) return Done(status);
    status = WriteAt(file, 0, image, sizeof image);
    if (status == 0) status = DosCommit(file);  // on disk before a rename makes it the table
    Status closed = DosClose(file);
    return Done(status ? status : closed);
}

Status RecordOffset(uint16_t table, uint32_t record, uint32_t* offset) {
    TableSlot* t = TableOf(table);
    if (!t) return Done(kKitNotOpen);
    if (record == 0) return Done(kKitNoRecord);
    *offset = RecordAt(*t, record);
    return Done(kKitOk);
}

Status WriteRecord(uint16_t table, uint32_t record, const char* buffer) {
    uint32_t offset = 0;
    if (Status status = RecordOffset(table, record, &offset)) return status;
    TableSlot* t = TableOf(table);
    return Done(WriteAt(t->file, offset, buffer, t->recordLength));
}

Status UpdateTableHeader(uint16_t table, uint32_t recordCount, const TableDate& updated,
                         const uint8_t* note) {
    TableSlot* t = TableOf(table);
    if (!t) return Done(kKitNotOpen);
    uint8_t head[kUpdateTo];
    uint16_t done = 0;
    Status status = ReadAt(t->file, 0, head, kUpdateTo, &done);
    if (status == 0 && done < kUpdateTo) status = kKitBadTable;
    if (status) return Done(status);
    PutDate(head, updated);
    Put32(head + kRecordCountAt, recordCount);
    if (note) CopyBytes(head + kTableNoteAt, note, kTableNoteSize);
    status = WriteAt(t->file, kUpdateFrom, head + kUpdateFrom, kUpdateTo - kUpdateFrom);
    if (status) return Done(status);
    t->recordCount = recordCount;
    t->updated = updated;
    return Done(kKitOk);
}

Status ReadTableNote(uint16_t table, uint8_t note[kTableNoteSize]) {
    TableSlot* t = TableOf(table);
    if (!t) return Done(kKitNotOpen);
    uint16_t done = 0;
    Status status = ReadAt(t->file, kTableNoteAt, note, kTableNoteSize, &done);
    if (status == 0 && done < kTableNoteSize) status = kKitBadTable;
    return Done(status);
}

Status WriteEndMark(uint16_t table) {
    TableSlot* t = TableOf(table);
    if (!t) return Done(kKitNotOpen);
    uint8_t mark = kEndMark;
    return Done(WriteAt(t->file, RecordAt(*t, t->recordCount + 1), &mark, 1));
}

Status CommitTable(uint16_t table) {
    TableSlot* t = TableOf(table);
    if (!t) return Done(kKitNotOpen);
    return Done(DosCommit(t->file));
}

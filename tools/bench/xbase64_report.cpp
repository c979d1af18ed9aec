// The Xbase64 side of the report benchmark: builds an NDX over one field of
// a table by adding every record's key in record order, as Morwinge does,
// then walks it forwards or backwards and writes a 68-column line for each
// active record.
//   xbase64_report TABLE.DBF INDEX.NDX FIELD forward|backward OUT.TXT
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <xbase64/xbase64.h>

// Debian's amd64 build reads 4 bytes into an 8-byte xbLong; these
// definitions win over the library's through the PLT.
xbLong xbXBase::GetLong(const char* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
xbULong xbXBase::GetULong(const char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s TABLE.DBF INDEX.NDX FIELD forward|backward OUT.TXT\n", argv[0]);
        return 2;
    }
    bool backward = strcmp(argv[4], "backward") == 0;
    xbXBase x;
    xbDbf table(&x);
    table.AutoLockOff();
    if (table.OpenDatabase(argv[1]) != XB_NO_ERROR) return 1;
    xbNdx index(&table);
    if (index.CreateIndex(argv[2], argv[3], 0, 1) != XB_NO_ERROR) return 1;
    xbLong n = table.NoOfRecords();
    for (xbLong i = 1; i <= n; ++i) {
        table.GetRecord(i);
        index.CreateKey(0, 0);
        index.AddKey(i);
    }
    FILE* out = fopen(argv[5], "wb");
    if (!out) return 1;
    char name[256], hits[256], date[256];
    long lines = 0;
    xbShort rc = backward ? index.GetLastKey() : index.GetFirstKey();
    while (rc == XB_NO_ERROR) {
        if (!table.RecordDeleted()) {
            table.GetField(xbShort(0), name);
            table.GetField(xbShort(1), hits);
            table.GetField(xbShort(2), date);
            fprintf(out, "%-50.50s%6.6s    %.2s-%.2s-%.2s\r\n", name, hits, date + 4, date + 6, date + 2);
            ++lines;
        }
        rc = backward ? index.GetPrevKey() : index.GetNextKey();
    }
    fclose(out);
    index.CloseIndex();
    table.CloseDatabase();
    printf("%ld lines\n", lines);
    return 0;
}

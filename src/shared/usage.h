// The usage schema every program of the family shares: the usage table's
// fields as stored, the access log's record and the names of the data files.
#pragma once

#include <stdint.h>

// The usage table DAVENOLK.DBF, a dBASE III table; its first three fields,
// in this order (the report takes them by position, key expressions by
// name; further fields after them are allowed and ignored):
//   NO. NAME      TYPE WIDTH MEANING
//     1 FILE_NAME C       50 full path, upper case, blank-padded (a longer
//                            path is its first 50 characters)
//     2 HITS      N        6 number of accesses, right-aligned digits
//     3 DATE      D        8 last access, YYYYMMDD (a C field of width 8
//                            with the same text reads the same)
// A record is the deletion mark (blank, or "*" for a deleted record) and
// the fields. The usage index DAVENOLK.NDX has the key FILE_NAME, 50
// characters, character keys, equal keys allowed.
constexpr char kFileNameField[] = "FILE_NAME";
constexpr char kHitsField[] = "HITS";
constexpr char kDateField[] = "DATE";
enum : uint16_t {
    kFileNameWidth = 50,
    kHitsWidth = 6,
    kDateWidth = 8,
    kUsageRecordLength = 1 + kFileNameWidth + kHitsWidth + kDateWidth,
};
static_assert(kUsageRecordLength == 65, "a usage record is the mark and 50 + 6 + 8 characters");

// The access log QUARVEN.DAT holds nothing but whole records, one per
// logged name, appended by the logger:
//   OFFSET SIZE MEANING
//        0   50 the name as captured: upper case, blank-padded (the usage
//               table's FILE_NAME form)
//       50    1 CR (0Dh)
//       51    1 LF (0Ah)
enum : uint16_t {
    kLogNameWidth = kFileNameWidth,
    kLogRecordSize = kLogNameWidth + 2,
};
static_assert(kLogRecordSize == 52, "a log record is 50 characters and CR LF");

// The data files, as appended to the data directory: the usage table and
// its index without their extension (the kit adds ".DBF" and ".NDX"), with
// them, and the access log.
constexpr char kUsageBaseName[] = "\\DAVENOLK";
constexpr char kUsageTableName[] = "\\DAVENOLK.DBF";
constexpr char kUsageIndexName[] = "\\DAVENOLK.NDX";
constexpr char kAccessLogName[] = "\\QUARVEN.DAT";

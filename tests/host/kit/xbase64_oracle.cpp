// Xbase64 as an independent reader of numeric-key NDX files (its character
// keys use the wrong stride on amd64) and as the benchmark's other builder.
//
//   kit_xbase64_oracle walk TABLE.DBF INDEX.NDX    record numbers in index order
//   kit_xbase64_oracle back TABLE.DBF INDEX.NDX    the same, last entry first
//   kit_xbase64_oracle seek TABLE.DBF INDEX.NDX    for each number on stdin, the
//                                                  record it finds, or "-"
//   kit_xbase64_oracle build TABLE.DBF INDEX.NDX EXPRESSION
//                                                  makes the index itself
#include <xbase64/xbase64.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "xbase64_fix.h"

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (argc != (command == "build" ? 5 : 4)) {
        std::fprintf(stderr, "usage: %s walk|back|seek|build TABLE.DBF INDEX.NDX [EXPRESSION]\n", argv[0]);
        return 2;
    }
    xbXBase xbase;
    xbDbf table(&xbase);
    if (table.OpenDatabase(argv[2]) != XB_NO_ERROR) {
        std::fprintf(stderr, "cannot open table %s\n", argv[2]);
        return 1;
    }
    xbNdx index(&table);
    if (command == "build") {
        if (index.CreateIndex(argv[3], argv[4], XB_NOT_UNIQUE, XB_OVERLAY) != XB_NO_ERROR ||
            index.ReIndex() != XB_NO_ERROR) {
            std::fprintf(stderr, "cannot build index %s\n", argv[3]);
            return 1;
        }
    } else if (index.OpenIndex(argv[3]) != XB_NO_ERROR) {
        std::fprintf(stderr, "cannot open index %s\n", argv[3]);
        return 1;
    }
    if (command == "walk" || command == "back") {
        bool forward = command == "walk";
        for (xbShort rc = forward ? index.GetFirstKey() : index.GetLastKey(); rc == XB_NO_ERROR;
             rc = forward ? index.GetNextKey() : index.GetPrevKey())
            std::printf("%lu\n", static_cast<unsigned long>(index.GetCurDbfRec()));
    } else if (command == "seek") {
        std::string line;
        while (std::getline(std::cin, line)) {
            xbShort rc = index.FindKey(std::strtod(line.c_str(), nullptr));
            if (rc == XB_FOUND)
                std::printf("%lu\n", static_cast<unsigned long>(index.GetCurDbfRec()));
            else
                std::printf("-\n");
        }
    } else if (command != "build") {
        std::fprintf(stderr, "unknown command %s\n", argv[1]);
        return 2;
    }
    index.CloseIndex();
    table.CloseDatabase();
    return 0;
}

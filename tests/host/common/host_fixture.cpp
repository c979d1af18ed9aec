// The host-machine fixture of the in-process tests.
#include "host_fixture.h"

#include <stdlib.h>

void HostMachine::SetUp() {
    tmp.MakeDir("c");
    Restart({{"DOSDRIVE_C", tmp / "c"}});
}

void HostMachine::Restart(const std::map<std::string, std::string>& env) {
    for (char l = 'A'; l <= 'Z'; ++l) unsetenv((std::string("DOSDRIVE_") + l).c_str());
    for (const char* v : {"DOSBOOT", "DOSVERSION", "DOSSCREEN", "DOSKEYS", "DOSCLOCK"}) unsetenv(v);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    HostSetExitThrows(true);
    HostReset();
}

std::vector<std::string> HostMachine::List(const char* spec, uint16_t mask) {
    FindData d;
    DosSetDta(&d);
    std::vector<std::string> names;
    uint16_t err = DosFindFirst(spec, mask);
    if (err) return {"#" + std::to_string(err)};
    while (!err) {
        names.push_back(d.name);
        err = DosFindNext();
    }
    EXPECT_EQ(err, kDosNoMoreFiles);
    return names;
}

std::string HostMachine::ReadDos(const char* path) {
    uint16_t h;
    if (uint16_t err = DosOpen(path, kOpenRead, &h)) return "#" + std::to_string(err);
    std::string s;
    char buf[256];
    uint16_t got;
    while (DosRead(h, buf, sizeof buf, &got) == 0 && got) s.append(buf, got);
    (void)DosClose(h);  // not what this checks
    return s;
}

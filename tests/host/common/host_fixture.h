// A fresh host machine for each test: a temporary directory with c/ as drive
// C:, no other DOS* variable, HostReset.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "platform.h"
#include "subprocess.h"

class HostMachine : public ::testing::Test {
protected:
    TempDir tmp;

    void SetUp() override;
    // Drops every DOS* variable, sets `env`, and resets the host machine.
    void Restart(const std::map<std::string, std::string>& env);
    // Names that Find First / Find Next give for `spec`, in their order, or
    // {"#<error>"} when Find First fails.
    std::vector<std::string> List(const char* spec, uint16_t mask);
    // Whole content of a DOS file through the handle services, or
    // "#<error>" when it cannot be opened.
    std::string ReadDos(const char* path);
};

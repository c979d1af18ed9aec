// The banner every program of the family prints after an empty line at
// start: its name, kBannerVersion and kBannerNotice, e.g.
//   Morwinge v1.08 - Copyright (c) 1994 Davenolk Software
#pragma once

constexpr char kBannerVersion[] = " v1.08 - ";
constexpr char kBannerNotice[] = "Copyright (c) 1994 Davenolk Software";

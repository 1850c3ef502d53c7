// SPDX-License-Identifier: Apache-2.0
// When the cycles run in a program that waits between them itself (the headless program): the
// regular tick once an interval after the last regular cycle ended, and in between, at once, a
// cycle for the requests renamed or moved into the request folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/cycle.h"
#include "platform/console.h"

namespace travix {

class CycleLoop {
 public:
  // `watch` may be nothing (a folder that sends no notices): the regular tick alone then serves.
  CycleLoop(CycleHost& host, platform::FolderWatch* watch, std::uint32_t interval_ms)
      : host_(host), watch_(watch), interval_ms_(interval_ms) {}

  // Runs the next cycle and tells which it was: the first call runs the regular tick at once; later
  // calls wait for the regular tick (kTimer) or for requests renamed into the folder (kFolder). A
  // cycle for renamed requests never moves the regular tick, so a file written in place is looked
  // at no more often than once an interval, however many requests arrive by rename. kExit: an exit
  // request came while waiting, and no cycle ran.
  platform::Wake Step();

 private:
  CycleHost& host_;
  platform::FolderWatch* watch_;
  std::uint32_t interval_ms_;
  bool started_ = false;
  std::uint32_t tick_due_ = 0;
  std::vector<std::string> arrived_;
  std::vector<std::string> taken_early_;  // notices read right after a cycle, for the next step
  int quiet_ticks_ = 0;                   // regular ticks in a row that did not look at the folder
};

// A folder replaced under its path (or a file system mounted over it) sends no notice to a watch
// of the one it replaced: at least one regular tick in this many looks at the folder anyway.
inline constexpr int kFullLookTicks = 10;

}  // namespace travix

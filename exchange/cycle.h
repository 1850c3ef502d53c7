// SPDX-License-Identifier: Apache-2.0
// The request cycle, run once a second: find a request file, claim it by renaming it to ".tmp",
// read its network, function and layout version, and hand it to its network client to read, send
// and answer.
#pragma once

#include <optional>
#include <cstddef>
#include <string>
#include <vector>

#include "exchange/exchange_file.h"
#include "platform/platform.h"

namespace travix {

// What the cycle needs from the program's shell.
class CycleHost {
 public:
  virtual ~CycleHost() = default;
  // The first cycle hides the main window to the tray.
  virtual void HideToTray() {}
  // Lets pending window messages run once, so the status lines show before the service call.
  virtual void ProcessMessages() {}
};

struct CycleState {
  std::string current_request;  // name (without folder) claimed in this cycle; empty between cycles
  std::string claimed_name;     // current_request with ".tmp"
  std::string network_section;  // settings section of the request's network
  bool idle = true;             // false while a cycle runs
  bool first_tick = true;       // the first cycle has still to hide the window
  // The claimed file of the last request answered in this run, as it was when claimed: only that
  // one may be replaced by the next claim. Any other claimed file found there (a request refused
  // without a response, or one travix stopped while serving) is kept first.
  std::string answered_claim;
  std::optional<platform::FileStamp> answered_stamp;
  std::optional<platform::FileStamp> claimed_stamp;  // of the request claimed in this cycle
  std::string wait_traced;  // the claimed file that could not be kept, traced once while it waits
  bool large_request = false;   // the request or its response had kLargeExchangeLines lines or more
  // The last cycle was a regular tick that found no request in the folder and no answer waiting.
  bool found_nothing = false;
};

CycleState& Cycle();

// One cycle. Never throws. Without `arrived` it is the regular tick (the timer event): it looks for
// any request in the folder. With `arrived`, the names of files just renamed or moved into the
// request folder (complete by construction), it takes only the first of them still there, at once;
// when none is, it does nothing at all, so the last request's status lines stay. A file written in
// place is thus only ever taken by the regular tick.
void RunCycle(CycleHost& host, const std::vector<std::string>* arrived = nullptr);

// A regular tick for a folder known (from its watch) to hold nothing new since the last tick, when
// that tick found nothing and nothing waits: shows and tells what such a tick does (the idle status
// line, the recorders' end of cycle) without looking at the folder again. False, having done
// nothing, when the last cycle was no such tick: a full one is due.
bool RunQuietTick();

// Looks for a request (among `arrived` when given, see RunCycle), claims and reads it, and hands
// it to its reader. True when it is to be sent.
bool CheckRequestFile(const std::vector<std::string>* arrived = nullptr);

// The name (without folder) of the first file matching the full-path pattern; empty when none.
std::string FindRequestFile(const std::string& pattern);

}  // namespace travix

// The request cycle, run once a second: find a request file, claim it by renaming it to ".tmp",
// read its network, function and layout version, and hand it to its network client to read, send
// and answer.
#pragma once

#include <string>
#include <vector>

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
};

CycleState& Cycle();

// One cycle (the timer event). Never throws.
void RunCycle(CycleHost& host);

// Looks for a request, claims and reads it, and hands it to its reader. True when it is to be sent.
bool CheckRequestFile();

// The name (without folder) of the first file matching the full-path pattern; empty when none.
std::string FindRequestFile(const std::string& pattern);

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// What the Windows window and the Linux console share: the start-up order, the first activation's
// cleanup, and the rule that the program ends only between cycles.
#pragma once

#include <memory>
#include <string>

#include "exchange/cycle.h"
#include "platform/platform.h"

namespace travix {

class Shell {
 public:
  // Start-up up to the single-instance check, in this order: the network clients, the utility
  // objects, the shared state and the configuration. Throws IniWriteError when the settings file cannot be
  // written.
  static void StartUp();
  // Takes the single-instance lock named by the title. Nothing when another copy runs.
  static std::unique_ptr<platform::InstanceLock> AcquireInstance();

  // The first activation's work, done once: leftover exchange files of both folders (every file
  // matching the request name with the extension "*.*") kept beside the trace logs and removed,
  // then the daily log cleanup.
  void FirstActivation();
  bool activated() const { return activated_; }

  // "Sair": asks the program to end. It ends only between cycles.
  void RequestExit() { exit_requested_ = true; }
  // Whether a close may go ahead now; clears the request either way, as every close attempt does.
  bool CloseAllowed();
  // The program is ending (after the last cycle): the fleet view stops, so the metrics file holds
  // the last requests too.
  void ShutDown();

 private:
  bool activated_ = false;
  bool exit_requested_ = false;
};

}  // namespace travix

// The exchange files that a run left behind. Start-up must empty the exchange folders for the
// point-of-sale program, but a claimed request may already have reached the service and a
// published response may be the only record of an authorisation: each one is first kept, under a
// dated name, in the "leftover" folder beside the trace logs, and the daily cleanup ages them out
// with the logs.
#pragma once

#include <string>

namespace travix {

// The folder the leftovers are kept in: "leftover\" in the trace log's folder.
std::string LeftoverFolder();

// Takes every file of `folder` (ending in a backslash) that matches `mask` out of it, keeping a
// copy as LeftoverFolder() + YYYYMMDD-HHMMSS-<tag>-<name> with the password field 090-003 masked.
// One trace entry ("SOBRA-AP") names each file. A file that cannot be copied is removed all the
// same and its entry carries its text; one that cannot be removed stays, without a copy.
void KeepLeftovers(const std::string& folder, const std::string& mask, const std::string& tag);

// Deletes the leftovers whose names date from more than `days` days ago.
void CleanOldLeftovers(int days);

}  // namespace travix

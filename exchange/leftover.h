// SPDX-License-Identifier: Apache-2.0
// The exchange files that a run left behind. Start-up must empty the exchange folders for the
// point-of-sale program, but a claimed request may already have reached the service and a
// published response may be the only record of an authorisation: while tracing is on, each one is
// first kept, under a dated name, in the "leftover" folder beside the trace logs, and the daily
// cleanup ages them out with the logs.
#pragma once

#include <string>

namespace travix {

// The folder the leftovers are kept in: "leftover\" in the trace log's folder.
std::string LeftoverFolder();

// Takes every file of `folder` (ending in a backslash) that matches `mask` out of it.
// With tracing off the files are deleted, nothing else is written. With tracing on a regular file
// is first copied to LeftoverFolder() + YYYYMMDD-HHMMSS-<tag>-<name> (the name shortened when the
// copy's name would be too long) with the password field 090-003 masked, and one trace entry
// ("SOBRA-AP") names it. A file that cannot be kept whole (no copy could be made, unreadable,
// larger than a request may be) stays where it is, traced. A link, pipe or the like has no content
// to keep: the entry itself is removed, never what it points to. The leftover folder is used only
// while it is a folder of its own, never through a link.
void KeepLeftovers(const std::string& folder, const std::string& mask, const std::string& tag);

// Whether `path` is a copy that KeepLeftovers made during this run.
bool KeptThisRun(const std::string& path);

}  // namespace travix

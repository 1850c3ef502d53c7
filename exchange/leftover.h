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
//
// `request_mask`, given for the request folder, is the mask requests are taken by: a file that
// could not be kept and that a cycle would otherwise take (its name matches the mask) or replace
// by a claim (a ".tmp") is set aside in place instead, renamed to a name outside the mask, traced
// and shown on the status display, so that a request the point of sale gave up on is never sent.
void KeepLeftovers(const std::string& folder, const std::string& mask, const std::string& tag,
                   const std::string& request_mask = {});

// What became of one exchange file handed to KeepLeftover.
enum class KeepResult {
  kGone,   // no longer at its place: kept (or, with tracing off, deleted), or there was nothing
  kStays,  // still at its place: it could not be kept, or not removed once kept
};

// One file, as KeepLeftovers takes each: kept in the leftover folder with a trace entry, then
// removed from its place; with tracing off, deleted. For a file that must not be deleted or
// replaced before it is kept (a claimed request not yet answered, a response not yet collected).
// A file that stays is not traced: `why` then holds its trace entry ("SOBRA-AP: ... mantido no
// lugar"), for the caller to write once however often it tries again.
KeepResult KeepLeftover(const std::string& path, const std::string& tag, std::string& why);

// Whether `path` names a request set aside at start-up that could not even be renamed: no cycle
// takes it during this run.
bool SetAsideAtStartUp(const std::string& path);

// Whether `path` is a copy that KeepLeftovers made during this run.
bool KeptThisRun(const std::string& path);

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// "travix log": the support person's view of the trace log. Lists a day's requests as a table (or
// JSON lines), and shows one request's whole exchange. Reads the logs of the settings in effect
// (Config(), loaded by the caller without writing anything), never changes them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace travix::logview {

// The usage text of the command.
const char* LogUsage();

// Runs the command with the arguments that follow "log". Writes UTF-8 to `out`, errors to `err`.
// Returns 0, 1 when the log cannot be read or the request is not found, 64 for a usage error.
int RunLog(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// XML (Windows-1252, as traced) written one element a line, indented by `indent` blanks and two
// more a level; the XML documents carried escaped inside an element's text (the payloads of network
// 05) unpacked beneath it. Tolerant of cut or broken XML.
std::string PrettyXml(const std::string& xml, int indent);

}  // namespace travix::logview

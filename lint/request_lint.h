// SPDX-License-Identifier: Apache-2.0
// `travix lint`: checks a request file as request intake and the network's reader would see it,
// against the field tables the network clients themselves read and send by. It sends nothing and
// writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/layout.h"

namespace travix::lint {

enum class Severity { kNote, kWarning, kError };

// "note", "warning", "error".
std::string_view SeverityName(Severity severity);

struct Finding {
  Severity severity;
  std::string rule;     // a stable name of the check, e.g. "unknown-key"
  std::size_t line;     // 1-based; 0 for the file as a whole
  std::string key;      // the line's key, when the finding is about one
  std::string message;
};

// What the machine's settings add to a request's own text.
struct Context {
  std::string request_name = "intpos.001";       // "Arquivo TRN": a mask of * and ?
  TVersao configured_version = TVersao::ver002;  // "Versao" of network 00's section
  bool in_request_folder = false;                // the file lies where travix looks for requests
};

// The findings for one request file: `file_name` without its folder, `content` its bytes as read.
// In line order, file-wide findings first.
std::vector<Finding> LintRequest(std::string_view file_name, std::string_view content, const Context& context);

// 0 with nothing above a note, 1 with warnings, 2 with an error.
int ExitStatusOf(const std::vector<Finding>& findings);

// Check digits of the numbers the fields carry (digits only, no punctuation).
bool CpfCheckDigitsValid(std::string_view digits);   // 11 digits
bool CnpjCheckDigitsValid(std::string_view digits);  // 14 digits
bool GtinCheckDigitValid(std::string_view digits);   // EAN-8, UPC-A (12), EAN-13, GTIN-14

}  // namespace travix::lint

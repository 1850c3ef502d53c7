// SPDX-License-Identifier: Apache-2.0
// The result convention (every outcome is a code in 009-000 and a message in 030-000, with the
// "DSV ERRO" overrides) and the publication of response files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "exchange/layout.h"

namespace travix {

// The codes travix raises itself; the services' own codes pass through unchanged.
namespace dsv {
inline constexpr const char* kRenameFailed = "-999010";
inline constexpr const char* kInvalidNetwork = "-999020";
inline constexpr const char* kNoConnection = "-999100";
inline constexpr const char* kEmptyAnswer = "-999110";
inline constexpr const char* kAnswerNotXml = "-999115";
inline constexpr const char* kInvalidRequest = "-999505";
inline constexpr const char* kUnexpected = "-999901";
}  // namespace dsv

inline constexpr std::size_t kResponseMessageLimit = 255;

// The item lines of a response are numbered with three digits: an answer with more items than
// that cannot be written without a wrong or ambiguous key, and is refused (-999901) with this text.
inline constexpr std::size_t kMaxResponseItems = 999;
inline constexpr const char* kTooManyItemsMessage =
    "Resposta com mais de 999 itens: o layout comporta no maximo 999";

// The exchange record of the request being served (reset at every claim).
TLayOutRec& LayOutRec();

// Sets 009-000 to `code`, or to "DSV ERRO CD" when that setting is not blank.
void SetDsvErrorCode(const std::string& code);
// The code last given to SetDsvErrorCode, whatever override stands in 009-000 ("?" before any):
// what the request's outcome really was, for the fleet view.
std::string& ResultCodeAsSet();
// Sets 030-000 to `message` with every line break (CR LF, lone CR, lone LF) as "|", "=" as "->"
// and NUL as "[000]", or to "DSV ERRO MSG" when that setting is not empty.
void SetDsvErrorMessage(const std::string& message);

// A refused or failed request as the cycle reports it: the result code and message, then an
// empty status line and `status_line`.
void ReportRequestError(const std::string& code, const std::string& message, const std::string& status_line);

// Deletes a file, retrying every 200 ms for up to 10 s; true when it is gone.
bool WaitDelete(const std::string& path);
// Renames a file (never over an existing target), retrying every 200 ms for up to 10 s; true when
// the source is gone or the target exists. `renamed`, when given, tells whether this call renamed
// it (the common case: the first attempt, made without looking first). `tried`: the caller has just
// made that first attempt, and it was refused.
bool WaitRename(const std::string& source, const std::string& target, bool* renamed = nullptr, bool tried = false);

// Whether the response of the current request has been written (cleared at every claim).
bool& ResponseWritten();

struct ResponseStyle {
  // Network 00 writes an empty line after its trace entry.
  bool blank_line_after_trace = false;
};

// The response writers' shared procedure: once per request, deletes stale files, traces the
// lines, saves them as a new work file (".wrk", flushed to the disk) and renames it to the response
// file, so the point-of-sale program only ever sees a complete response. When the rename cannot be
// made (the last response is still held), or the work file cannot be written (a full or failing
// disk, no right to write), the answer waits for HandlePendingResponse, which writes and publishes
// it at a later tick; the claimed request stays meanwhile. `build_lines` gives the lines in the
// network's order; a line break inside a line (in any value) is written as "|", so that every line
// stays one KEY=VALUE line. Other failures become the status lines "*** ERRO *** " and the error's
// message.
void PublishResponse(const std::string& response_path, const std::function<std::vector<std::string>()>& build_lines,
                     ResponseStyle style);

// The answer that an earlier tick could not publish (the last response was still held, or its work
// file could not be written), handled at the start of a tick before any new request is taken.
// While no newer request waits (`newer_request_waits` false) it is written and published as soon
// as it can be, with a status line while it still waits. Once a newer request waits, the
// point-of-sale program has given up on it: it is never published under that request's name but
// kept in the leftover folder with a trace line (with tracing off, deleted), and the new request is
// served. True when the tick must take no new request: an answer is still waiting, or one could not
// be kept aside.
bool HandlePendingResponse(bool newer_request_waits);
// Forgets a waiting response (tests start each case afresh).
void ForgetPendingResponse();

// A result message as it goes into a response: line breaks as "|" and "=" as "->" when `replace` is set,
// then cut to 255 characters.
std::string ResponseMessage(const std::string& message, bool replace);

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// The trace log's format, in one place: what travix writes (exchange/trace and the entries'
// writers) and what `travix log` reads back (logview/). A change here is a change to both.
#pragma once

#include <cstddef>
#include <string_view>

namespace travix::trace_format {

// A log line: "[DD/MM/YYYY HH:MM:SS] " + the entry's text. The entry's own CR LF pairs begin its
// continuation lines, which carry no time stamp.
inline constexpr std::string_view kStampOpen = "[";
inline constexpr std::string_view kStampClose = "] ";
inline constexpr std::size_t kStampSize = 22;  // "[14/12/2026 10:15:02] "
inline constexpr std::string_view kLineEnd = "\r\n";
// Continuation lines begin with three blanks by convention (a network-05 answer does not).
inline constexpr std::string_view kContinuation = "   ";
// Exchange text (request or response lines) is written on one continuation line, each line
// followed by this character in place of its CR LF.
inline constexpr char kExchangeLineEnd = '&';

// What stands in the log for a password.
inline constexpr const char* kPasswordMask = "********";

// The most characters of one entry's text that the log keeps: far above any request, response or
// envelope the services exchange, so only a runaway answer or failure text is cut. A cut entry
// ends with kCutOpen + the number of characters left out + kCutClose.
inline constexpr std::size_t kEntryLimit = std::size_t{1} << 20;
inline constexpr std::string_view kCutOpen = " [... entrada cortada: ";
inline constexpr std::string_view kCutClose = " caracteres omitidos]";

// Framing: only an entry's own CR LF pairs begin its continuation lines, and no continuation line
// begins with "[". A lone CR or LF inside a traced value is written as kEscape + kEscapedCr or
// kEscapedLf; a continuation line that would begin with "[" begins with kEscape + "["; kEscape
// itself is written twice. The reader undoes each exactly, so a service's text reads back as it
// came, and no byte of it can be taken for the start of an entry.
inline constexpr char kEscape = '\xB6';  // the pilcrow of Windows-1252
inline constexpr char kEscapedCr = 'r';
inline constexpr char kEscapedLf = 'n';

// The entries, by the text they begin with. The exchange entries go on with the time in the
// locale's long time format in parentheses and the file's path.
inline constexpr std::string_view kRequestEntry = "SOLICITA-AP: ";          // a request claimed (or refused)
inline constexpr std::string_view kResponseEntry = "RESPOSTA-AP: ";         // a response written
inline constexpr std::string_view kLeftoverEntry = "SOBRA-AP: ";            // an exchange file found at start-up
inline constexpr std::string_view kEnvelopeEntry = "SOLICITA-WS: ";         // the SOAP request sent
inline constexpr std::string_view kAnswerEntry = "RESPOSTA-WS: ";           // a service answer or call failure
inline constexpr std::string_view kSendFailureEntry = "[FNCENVIAR]: ";       // a network-05 call failure
inline constexpr std::string_view kTimeOpen = "(";
inline constexpr std::string_view kTimeClose = ") ";

// What follows the path of an exchange entry that is not the file's text.
inline constexpr std::string_view kRequestNotPlain =
    " recusado: nao e um arquivo comum (link, pasta, fila ou dispositivo)";
inline constexpr std::string_view kRequestUnclaimable = " nao pode ser reclamado";
inline constexpr std::string_view kResponsePending =
    " pendente: a resposta anterior ainda esta na pasta; publicada assim que liberada";
inline constexpr std::string_view kResponsePendingPublished = " pendente publicada";
inline constexpr std::string_view kResponsePendingRemoved = " pendente foi removida da pasta por outro programa";
// A pending response not published because a newer request waits; the path of its copy follows.
inline constexpr std::string_view kResponsePendingSetAside =
    " pendente nao publicada: ha uma nova solicitacao; guardada em ";
// A response whose work file could not be written; the work file's path and the retry note follow.
inline constexpr std::string_view kResponseUnwritable = " pendente: nao foi possivel gravar ";
inline constexpr std::string_view kLeftoverKept = " guardado em ";
inline constexpr std::string_view kLeftoverNotRemoved = " nao pode ser removido";
inline constexpr std::string_view kLeftoverNotKept = " nao pode ser guardado";
inline constexpr std::string_view kLeftoverNotPlainRemoved = " removido (nao e um arquivo comum)";
inline constexpr std::string_view kLeftoverNotPlainStays = " nao e um arquivo comum e nao pode ser removido";
inline constexpr std::string_view kLeftoverUnreadable = " nao pode ser lido por inteiro";
inline constexpr std::string_view kLeftoverStays = ": mantido no lugar";  // closes a file left where it was
// A request found at start-up that could not be kept, renamed in place (the new path follows) so
// that it is never sent; or, when even that failed, left under its name and never taken this run.
inline constexpr std::string_view kLeftoverSetAside = " nao enviado: renomeado para ";
inline constexpr std::string_view kLeftoverSetAsideHere = " nao enviado: nao pode ser renomeado; ignorado ate o reinicio";
// How such a request is renamed: this added to its name, or, where the request mask would still
// take that name, this put before it.
inline constexpr std::string_view kSetAsideSuffix = ".naoenviado";
inline constexpr std::string_view kSetAsidePrefix = "naoenviado-";
// Closes the entry of a claimed request, not answered, that must be kept before a new claim
// replaces it and cannot be: the new request waits.
inline constexpr std::string_view kClaimWaits = "; a nova solicitacao aguarda";

// Written before the first entry after entries were lost: "LOG: <n> entrada(s) perdida(s) (<why>)".
inline constexpr std::string_view kLogGapEntry = "LOG: ";
// Added to that line when the last of them was written in part (the file could not be cut back):
// the entry just before the gap line is incomplete and tells nothing.
inline constexpr std::string_view kLogGapTorn = "; a entrada anterior ficou incompleta";

}  // namespace travix::trace_format

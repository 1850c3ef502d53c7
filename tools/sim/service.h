// SPDX-License-Identifier: Apache-2.0
// What the two simulated services share: the HTTP answer of a call, the scenario's per-operation
// overrides, the reading of a SOAP request, faults, and the XML helpers.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sim/rules.h"

namespace travix::sim {

inline constexpr const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kEncNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// The HTTP answer to one call, and the summary that goes on the call's log line.
struct Reply {
  int status = 200;
  std::string content_type = "text/xml; charset=utf-8";
  std::string body;
  std::string operation;  // "-" when the request named none
  std::string summary;    // e.g. "code=00 Autorizado", "fault: ..."
  bool reset = false;     // the connection is reset instead of answered
  bool cut = false;       // the body is cut off halfway and the connection closed
};


// A scenario's override of one operation's answer. Applied in this order: the delay (or a stall),
// then the first of reset, http_status/body, fault, empty, and otherwise the normal answer, made
// with `items`, then changed by `code`/`message`, `fields` (network 00: string fields of the
// returned object) or `result` (network 05: the whole result text), and cut when `cut` says so.
struct Override {
  int delay_ms = 0;
  bool stall = false;   // wait past the client's bound (kStallMs) before answering
  bool reset = false;   // reset the connection instead of answering
  bool cut = false;     // send half of the answer, then close the connection
  std::optional<std::string> code, message;  // the answer's result code and message
  std::map<std::string, ItemOverride> items;  // by EAN
  std::optional<int> http_status;
  std::optional<std::string> body;
  std::string content_type = "text/plain; charset=utf-8";
  std::optional<std::string> fault;
  bool empty = false;
  std::map<std::string, std::string> fields;
  std::optional<std::string> result;
};

// How long a stalled answer waits: past travix's bound of a whole call (60 s).
inline constexpr int kStallMs = 65000;

// What a call is matched by: its network, operation and function codes, the holder, the items and
// every field of its message (network 00: the leaves of `in0`; network 05: the parameters and the
// leaves of the XML payloads), by element name.
struct CallFacts {
  std::string network;                       // "00" or "05"
  std::string operation;
  std::set<std::string> functions;           // the exchange function codes calling the operation
  std::string card, cpf;                     // cpf as 11 digits
  std::set<std::string> eans;
  std::multimap<std::string, std::string> fields;
};

// A rule of a scenario: a call that matches every condition given gets the next answer of the
// sequence (the last one repeats); the first rule that matches wins.
struct Rule {
  std::string name;
  std::optional<std::string> network, operation, function, card, cpf, ean;
  std::map<std::string, std::string> fields;
  std::vector<Override> sequence;
  bool Matches(const CallFacts& facts) const;
};

struct Scenario {
  std::map<std::string, Override> answers;  // by operation name
  std::optional<bool> multiref;             // network 00's answer form, when the file names it
  std::vector<Rule> rules;                  // matched in order, before `answers`
  // How many calls each rule has answered, for its sequence.
  mutable std::mutex calls_mutex;
  mutable std::vector<std::size_t> calls;
};

// Reads a scenario file (JSON) into `scenario` and the settings it changes. Throws
// std::runtime_error with a readable text when the file cannot be read or is not valid.
void LoadScenario(const std::string& path, Scenario& scenario, Settings& settings);

// The override for an operation, when the scenario has one.
const Override* OverrideOf(const Scenario& scenario, const std::string& operation);
// The answer for a call: the step of the first rule that matches it, else the operation's
// override; nothing when neither applies. `rule_name` is set to the rule's name (for the log).
const Override* AnswerFor(const Scenario& scenario, const CallFacts& facts, std::string* rule_name = nullptr);
// Waits as the override says (delay, stall), or until StopWaiting.
void Wait(const Override& o);
// Ends every wait at once: the simulator is stopping.
void StopWaiting();

// A reply made from the non-SOAP parts of an override (HTTP error, raw body, empty answer);
// nothing when the override asks for a normal or fault answer.
std::optional<Reply> RawReply(const Override& o, const std::string& operation);

// A SOAP 1.1 fault; `code` is "Client" or "Server" (qualified with the envelope's prefix).
Reply FaultReply(const std::string& operation, const std::string& code, const std::string& text);

// A parsed request envelope: its document and the first element of its Body.
struct Request {
  pugi::xml_document doc;
  pugi::xml_node body;
  pugi::xml_node operation;
};
// Parses a SOAP 1.1 request. Nothing (and `error` set) when it is not XML or not an envelope
// with a Body holding an element.
bool ParseRequest(const std::string& text, Request& request, std::string& error);

std::string_view LocalName(const char* qualified);
// The namespace URI an element's prefix stands for, from the xmlns declarations in scope.
std::string NamespaceOf(pugi::xml_node element);
pugi::xml_node Child(pugi::xml_node parent, std::string_view local);
bool IsNil(pugi::xml_node node);

// A double as Java writes one ("2.0", "12.5").
std::string JavaDouble(double value);

}  // namespace travix::sim

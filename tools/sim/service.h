// SPDX-License-Identifier: Apache-2.0
// What the two simulated services share: the HTTP answer of a call, the scenario's per-operation
// overrides, the reading of a SOAP request, faults, and the XML helpers.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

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
};

// A scenario's override of one operation's answer. Applied in this order: the delay, then the
// first of http_status/body, fault, empty, and otherwise the normal answer with `fields` (network
// 00: string fields of the returned object) or `result` (network 05: the whole result text).
struct Override {
  int delay_ms = 0;
  std::optional<int> http_status;
  std::optional<std::string> body;
  std::string content_type = "text/plain; charset=utf-8";
  std::optional<std::string> fault;
  bool empty = false;
  std::map<std::string, std::string> fields;
  std::optional<std::string> result;
};

struct Scenario {
  std::map<std::string, Override> answers;  // by operation name
  std::optional<bool> multiref;             // network 00's answer form, when the file names it
};

// Reads a scenario file (JSON) into `scenario` and the settings it changes. Throws
// std::runtime_error with a readable text when the file cannot be read or is not valid.
void LoadScenario(const std::string& path, Scenario& scenario, Settings& settings);

// The override for an operation, when the scenario has one.
const Override* OverrideOf(const Scenario& scenario, const std::string& operation);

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

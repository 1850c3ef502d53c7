// SPDX-License-Identifier: Apache-2.0
// Scenario files, SOAP request reading and faults, shared by both simulated services.
#include "tools/sim/service.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <condition_variable>
#include <thread>

namespace travix::sim {

namespace {

// Turns a JSON scenario into overrides and ordered rules, picks the override for a call, and reads
// SOAP requests and builds faults. LoadScenario fills the scenario through RuleFrom and
// OverrideFrom, which reject unknown keys, so a misspelt one stops the load instead of being
// ignored. AnswerFor tries the rules first and falls back to OverrideOf; the pointer it returns
// leads into the scenario, and Wait and RawReply act on such an override. Two pieces of state are
// shared between calls, each under its own mutex: the scenario's count of calls per rule, and the
// flag that ends the waits.
void OnlyKeys(const nlohmann::json& j, std::initializer_list<const char*> known, const std::string& where) {
  if (!j.is_object()) throw std::runtime_error(where + " is not an object");
  for (const auto& [key, value] : j.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) throw std::runtime_error("unknown key \"" + key + "\" in " + where);
  }
}

Override OverrideFrom(const nlohmann::json& j) {
  Override o;
  if (!j.is_object()) throw std::runtime_error("an answer is not an object");
  o.delay_ms = j.value("delay_ms", 0);
  o.stall = j.value("stall", false);
  o.reset = j.value("reset", false);
  o.cut = j.value("cut", false);
  if (j.contains("code")) o.code = j.at("code").get<std::string>();
  if (j.contains("message")) o.message = j.at("message").get<std::string>();
  if (j.contains("items")) {
    for (const auto& [ean, item] : j.at("items").items()) {
      OnlyKeys(item, {"refuse", "approve"}, "the item " + ean);
      ItemOverride io;
      if (item.contains("refuse")) io.refuse = item.at("refuse").get<std::string>();
      if (item.contains("approve")) io.approve = item.at("approve").get<double>();
      o.items[ean] = io;
    }
  }
  if (j.contains("http_status")) o.http_status = j.at("http_status").get<int>();
  if (j.contains("body")) o.body = j.at("body").get<std::string>();
  // The default passed in is the member's own initial value, so an absent key keeps what the
  // struct declares.
  o.content_type = j.value("content_type", o.content_type);
  if (j.contains("fault")) o.fault = j.at("fault").get<std::string>();
  o.empty = j.value("empty", false);
  if (j.contains("fields")) o.fields = j.at("fields").get<std::map<std::string, std::string>>();
  if (j.contains("result")) o.result = j.at("result").get<std::string>();
  // The keys are checked after the values are read, so a value of the wrong type is reported
  // before an unknown key. A new key has to be added to this list as well as read above.
  for (const auto& [key, value] : j.items()) {
    static const char* const known[] = {"delay_ms", "http_status", "body", "content_type", "fault", "empty",
                                        "fields", "result", "stall", "reset", "cut", "code", "message", "items"};
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) throw std::runtime_error("unknown key \"" + key + "\" in an answer");
  }
  return o;
}

Rule RuleFrom(const nlohmann::json& j, std::size_t index) {
  // Counted from one for the reader: index 0 is "rule 1", which also serves as the name of a rule
  // that gives none.
  const std::string where = "rule " + std::to_string(index + 1);
  OnlyKeys(j, {"name", "match", "answer", "sequence"}, where);
  Rule r;
  r.name = j.value("name", where);
  if (j.contains("match")) {
    const auto& m = j.at("match");
    OnlyKeys(m, {"network", "operation", "function", "card", "cpf", "ean", "fields"}, "the match of " + where);
    // An absent key leaves the optional unset, and Matches takes an unset condition as met.
    const auto text = [&](const char* key, std::optional<std::string>& into) {
      if (m.contains(key)) into = m.at(key).get<std::string>();
    };
    text("network", r.network);
    text("operation", r.operation);
    text("function", r.function);
    text("card", r.card);
    text("cpf", r.cpf);
    text("ean", r.ean);
    if (m.contains("fields")) r.fields = m.at("fields").get<std::map<std::string, std::string>>();
  }
  // The two are equal when both keys are there or neither is; exactly one is accepted.
  if (j.contains("answer") == j.contains("sequence")) {
    throw std::runtime_error(where + " needs either \"answer\" or \"sequence\"");
  }
  if (j.contains("answer")) {
    // A single answer becomes a sequence of one, which AnswerFor then repeats for every call.
    r.sequence.push_back(OverrideFrom(j.at("answer")));
  } else {
    // An empty list is refused because AnswerFor takes the sequence's size minus one, which would
    // wrap around at zero.
    if (!j.at("sequence").is_array() || j.at("sequence").empty()) {
      throw std::runtime_error("the sequence of " + where + " is not a list of answers");
    }
    for (const auto& a : j.at("sequence")) r.sequence.push_back(OverrideFrom(a));
  }
  return r;
}

}  // namespace

// Conditions are joined by "and", and the first that fails ends the check. A rule with no
// conditions matches every call, so rules placed after it are not reached.
bool Rule::Matches(const CallFacts& facts) const {
  if (network && *network != facts.network) return false;
  if (operation && *operation != facts.operation) return false;
  if (function) {
    // Only the rule's side is put in upper case, so the codes in the facts must already be upper
    // case to match.
    std::string upper = *function;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!facts.functions.count(upper)) return false;
  }
  if (card && *card != facts.card) return false;
  if (cpf && *cpf != facts.cpf) return false;
  if (ean && !facts.eans.count(*ean)) return false;
  for (const auto& [field, value] : fields) {
    bool found = false;
    // A field name can occur several times in a message; one occurrence with the wanted value is
    // enough, and a name that does not occur fails the rule.
    for (auto [at, end] = facts.fields.equal_range(field); at != end && !found; ++at) found = at->second == value;
    if (!found) return false;
  }
  return true;
}

const Override* AnswerFor(const Scenario& scenario, const CallFacts& facts, std::string* rule_name) {
  for (std::size_t i = 0; i < scenario.rules.size(); ++i) {
    const Rule& rule = scenario.rules[i];
    if (!rule.Matches(facts)) continue;
    std::size_t call;
    {
      std::lock_guard<std::mutex> lock(scenario.calls_mutex);
      // The counters are sized at first use, under the lock, because the scenario arrives const
      // and its rules are loaded without touching them.
      if (scenario.calls.size() < scenario.rules.size()) scenario.calls.resize(scenario.rules.size());
      // Reading and counting in one locked step gives two simultaneous calls different steps. Only
      // the rule that answers is counted.
      call = scenario.calls[i]++;
    }
    if (rule_name) *rule_name = rule.name + " #" + std::to_string(call + 1);
    // With a sequence of two, calls 0, 1 and 2 take steps 0, 1 and 1, while the log name goes on
    // to "#3".
    return &rule.sequence[std::min(call, rule.sequence.size() - 1)];
  }
  // On this path `rule_name` is left as the caller set it.
  return OverrideOf(scenario, facts.operation);
}

namespace {
std::mutex wait_mutex;
std::condition_variable wait_ended;
// Guarded by wait_mutex. Nothing sets it back, so once it is true every later Wait returns at
// once.
bool stopping = false;
}  // namespace

void Wait(const Override& o) {
  // A stall takes the place of delay_ms; the two are not added.
  const int ms = o.stall ? kStallMs : o.delay_ms;
  if (ms <= 0) return;
  std::unique_lock<std::mutex> lock(wait_mutex);
  // The wait releases the mutex while it sleeps, so several calls can wait side by side. The
  // predicate is tested before sleeping and after each wake-up, so a spurious wake-up does not
  // shorten the delay.
  wait_ended.wait_for(lock, std::chrono::milliseconds(ms), [] { return stopping; });
}

void StopWaiting() {
  {
    // Setting the flag under the mutex keeps it from changing between a waiter's test and its
    // sleep, where the notification would be missed.
    std::lock_guard<std::mutex> lock(wait_mutex);
    stopping = true;
  }
  wait_ended.notify_all();
}

// Each value is stored as its key is read, so an error partway leaves the earlier ones in place.
// Patients, cards, products and answers are merged by key into what is there, and rules are
// appended.
void LoadScenario(const std::string& path, Scenario& scenario, Settings& settings) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open the scenario file " + path);
  try {
    const nlohmann::json j = nlohmann::json::parse(in);
    if (!j.is_object()) throw std::runtime_error("the top level is not an object");
    for (const auto& [key, value] : j.items()) {
      if (key == "max_quantity") {
        settings.max_quantity = value.get<double>();
      } else if (key == "ms_share_percent") {
        settings.ms_share_percent = value.get<int>();
      } else if (key == "discount_percent") {
        settings.discount_percent = value.get<int>();
      } else if (key == "patients") {
        for (const auto& [cpf, name] : value.items()) settings.patients[cpf] = name.get<std::string>();
      } else if (key == "cards") {
        for (const auto& [card, name] : value.items()) settings.cards[card] = name.get<std::string>();
      } else if (key == "products") {
        for (const auto& [ean, p] : value.items()) {
          // The typed zero makes the price read as a 64-bit integer; a plain 0 would read it as an
          // int.
          settings.products[ean] = {p.value("description", ""), p.value("price", std::int64_t{0}), p.value("unit", "CX")};
        }
      } else if (key == "credentials") {
        settings.credentials = {{value.at("usuario").get<std::string>(), value.at("senha").get<std::string>()}};
      } else if (key == "multiref") {
        scenario.multiref = value.get<bool>();
      } else if (key == "answers") {
        for (const auto& [operation, o] : value.items()) scenario.answers[operation] = OverrideFrom(o);
      } else if (key == "rules") {
        if (!value.is_array()) throw std::runtime_error("\"rules\" is not a list");
        for (const auto& rule : value) scenario.rules.push_back(RuleFrom(rule, scenario.rules.size()));
      } else if (key == "name" || key == "description" || key == "rehearse") {
        // For the reader of the file, and (rehearse) what travix-pos shows for each request.
      } else {
        throw std::runtime_error("unknown key \"" + key + "\"");
      }
    }
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("scenario file " + path + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("scenario file " + path + ": " + e.what());
  }
}

const Override* OverrideOf(const Scenario& scenario, const std::string& operation) {
  const auto it = scenario.answers.find(operation);
  return it == scenario.answers.end() ? nullptr : &it->second;
}

std::optional<Reply> RawReply(const Override& o, const std::string& operation) {
  Reply r;
  r.operation = operation;
  if (o.reset) {
    r.reset = true;
    r.summary = "scenario: connection reset";
    return r;
  }
  // Either one alone is enough: a body without a status goes out with 200, a status without a body
  // goes out empty.
  if (o.http_status || o.body) {
    r.status = o.http_status.value_or(200);
    r.content_type = o.content_type;
    r.body = o.body.value_or("");
    r.cut = o.cut;
    r.summary = "scenario: HTTP " + std::to_string(r.status) + ", " + std::to_string(r.body.size()) + " bytes";
    return r;
  }
  // A fault comes before an empty answer, so with both set this falls through and the caller makes
  // the fault.
  if (o.empty && !o.fault) {
    r.body.clear();
    r.summary = "scenario: empty answer";
    return r;
  }
  return std::nullopt;
}

Reply FaultReply(const std::string& operation, const std::string& code, const std::string& text) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  auto env = doc.append_child("soapenv:Envelope");
  env.append_attribute("xmlns:soapenv") = kEnvNs;
  auto fault = env.append_child("soapenv:Body").append_child("soapenv:Fault");
  // The prefix inside this text must be the one declared on the envelope, since faultcode holds a
  // qualified name.
  fault.append_child("faultcode").text() = ("soapenv:" + code).c_str();
  fault.append_child("faultstring").text() = text.c_str();
  fault.append_child("detail");
  std::ostringstream out;
  // Raw format adds no indentation or line breaks.
  doc.save(out, "", pugi::format_raw);
  Reply r;
  // SOAP 1.1 over HTTP sends faults with status 500.
  r.status = 500;
  r.body = out.str();
  r.operation = operation.empty() ? "-" : operation;
  r.summary = "fault: " + text;
  return r;
}

// "soapenv:Body" gives "Body"; a name without a colon comes back whole. The view points into the
// caller's text and must not outlive it.
std::string_view LocalName(const char* qualified) {
  std::string_view name(qualified);
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string NamespaceOf(pugi::xml_node element) {
  const std::string_view name(element.name());
  const auto colon = name.find(':');
  const std::string attr =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  // Walks outwards from the element itself, so the nearest declaration wins: for "soapenv:Body" it
  // looks for "xmlns:soapenv" on Body, then on its parent. The document node ends the walk.
  for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
    if (auto a = n.attribute(attr.c_str())) return a.value();
  }
  return "";
}

// Prefixes are ignored, so a caller that cares about the namespace checks it with NamespaceOf. No
// match gives a null node, which tests as false.
pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  }
  return {};
}

bool IsNil(pugi::xml_node node) {
  for (pugi::xml_attribute a : node.attributes()) {
    // The first attribute with this local name decides, whatever its prefix; both XML Schema
    // spellings of true count.
    if (LocalName(a.name()) == "nil") return std::strcmp(a.value(), "true") == 0 || std::strcmp(a.value(), "1") == 0;
  }
  return false;
}

// The body and operation are handles into request.doc, so they are usable only as long as that
// document lives and is not loaded again.
bool ParseRequest(const std::string& text, Request& request, std::string& error) {
  // No entity expansion beyond the predefined ones: pugixml never expands a DTD's entities.
  const auto result = request.doc.load_buffer(text.data(), text.size(), pugi::parse_default);
  if (!result) {
    error = std::string("request is not XML: ") + result.description() + " at offset " +
            std::to_string(result.offset);
    return false;
  }
  const pugi::xml_node env = request.doc.document_element();
  // A document without a root element gives an empty name here and fails as not being an envelope.
  if (LocalName(env.name()) != "Envelope" || NamespaceOf(env) != kEnvNs) {
    error = "request is not a SOAP 1.1 envelope";
    return false;
  }
  request.body = Child(env, "Body");
  if (!request.body || NamespaceOf(request.body) != kEnvNs) {
    error = "envelope has no Body";
    return false;
  }
  // Text directly inside Body is skipped, since only an element can be the operation.
  request.operation = request.body.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  if (!request.operation) {
    error = "Body holds no operation";
    return false;
  }
  return true;
}

std::string JavaDouble(double value) {
  char text[64];
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // double.
  const auto r = std::to_chars(text, text + sizeof text, value);
  std::string s(text, r.ptr);
  // A whole number such as 2 comes out as "2" and gets ".0"; 12.5 has its point already. The "e"
  // spares exponent forms, and the "n" spares "inf" and "nan".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace travix::sim

// SPDX-License-Identifier: Apache-2.0
// Scenario files, SOAP request reading and faults, shared by both simulated services.
#include "tools/sim/service.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace travix::sim {

namespace {

Override OverrideFrom(const nlohmann::json& j) {
  Override o;
  o.delay_ms = j.value("delay_ms", 0);
  if (j.contains("http_status")) o.http_status = j.at("http_status").get<int>();
  if (j.contains("body")) o.body = j.at("body").get<std::string>();
  o.content_type = j.value("content_type", o.content_type);
  if (j.contains("fault")) o.fault = j.at("fault").get<std::string>();
  o.empty = j.value("empty", false);
  if (j.contains("fields")) o.fields = j.at("fields").get<std::map<std::string, std::string>>();
  if (j.contains("result")) o.result = j.at("result").get<std::string>();
  for (const auto& [key, value] : j.items()) {
    static const char* const known[] = {"delay_ms", "http_status", "body", "content_type",
                                        "fault", "empty", "fields", "result"};
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) throw std::runtime_error("unknown key \"" + key + "\" in an answer");
  }
  return o;
}

}  // namespace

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
          settings.products[ean] = {p.value("description", ""), p.value("price", std::int64_t{0}), p.value("unit", "CX")};
        }
      } else if (key == "credentials") {
        settings.credentials = {{value.at("usuario").get<std::string>(), value.at("senha").get<std::string>()}};
      } else if (key == "multiref") {
        scenario.multiref = value.get<bool>();
      } else if (key == "answers") {
        for (const auto& [operation, o] : value.items()) scenario.answers[operation] = OverrideFrom(o);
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
  if (o.http_status || o.body) {
    r.status = o.http_status.value_or(200);
    r.content_type = o.content_type;
    r.body = o.body.value_or("");
    r.summary = "scenario: HTTP " + std::to_string(r.status) + ", " + std::to_string(r.body.size()) + " bytes";
    return r;
  }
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
  fault.append_child("faultcode").text() = ("soapenv:" + code).c_str();
  fault.append_child("faultstring").text() = text.c_str();
  fault.append_child("detail");
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  Reply r;
  r.status = 500;
  r.body = out.str();
  r.operation = operation.empty() ? "-" : operation;
  r.summary = "fault: " + text;
  return r;
}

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
  for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
    if (auto a = n.attribute(attr.c_str())) return a.value();
  }
  return "";
}

pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  }
  return {};
}

bool IsNil(pugi::xml_node node) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (LocalName(a.name()) == "nil") return std::strcmp(a.value(), "true") == 0 || std::strcmp(a.value(), "1") == 0;
  }
  return false;
}

bool ParseRequest(const std::string& text, Request& request, std::string& error) {
  // No entity expansion beyond the predefined ones: pugixml never expands a DTD's entities.
  const auto result = request.doc.load_buffer(text.data(), text.size(), pugi::parse_default);
  if (!result) {
    error = std::string("request is not XML: ") + result.description() + " at offset " +
            std::to_string(result.offset);
    return false;
  }
  const pugi::xml_node env = request.doc.document_element();
  if (LocalName(env.name()) != "Envelope" || NamespaceOf(env) != kEnvNs) {
    error = "request is not a SOAP 1.1 envelope";
    return false;
  }
  request.body = Child(env, "Body");
  if (!request.body || NamespaceOf(request.body) != kEnvNs) {
    error = "envelope has no Body";
    return false;
  }
  request.operation = request.body.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
  if (!request.operation) {
    error = "Body holds no operation";
    return false;
  }
  return true;
}

std::string JavaDouble(double value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value);
  std::string s(text, r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace travix::sim

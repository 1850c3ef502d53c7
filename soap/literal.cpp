// SPDX-License-Identifier: Apache-2.0
// document/literal writer and reader.
#include "soap/literal.h"

#include <pugixml.hpp>

#include "platform/codepage.h"
#include "soap/envelope.h"
#include "soap/soap_error.h"

namespace travix::soap {

std::string BuildLiteralRequest(std::string_view namespace_uri, std::string_view operation,
                                const std::vector<LiteralArg>& args) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node envelope = doc.append_child("soap:Envelope");
  envelope.append_attribute("xmlns:soap") = kSoapEnvelopeNs;
  envelope.append_attribute("xmlns:xsi") = kXsiNs;
  envelope.append_attribute("xmlns:xsd") = kXsdNs;
  pugi::xml_node call = envelope.append_child("soap:Body").append_child(std::string(operation).c_str());
  call.append_attribute("xmlns") = std::string(namespace_uri).c_str();
  for (const LiteralArg& arg : args) {
    pugi::xml_node part = call.append_child(arg.name.c_str());
    if (const auto* text = std::get_if<std::string>(&arg.value)) {
      part.text().set(platform::Cp1252ToUtf8(*text).c_str());
    } else if (const auto* i32 = std::get_if<std::int32_t>(&arg.value)) {
      part.text().set(std::to_string(*i32).c_str());
    } else {
      part.text().set(std::to_string(std::get<std::int64_t>(arg.value)).c_str());
    }
  }
  return SaveEnvelope(doc);
}

std::string ReadLiteralResponse(const HttpResponse& response, std::string_view operation) {
  HttpResponse copy = response;
  return ReadLiteralResponseInPlace(copy, operation);
}

std::string ReadLiteralResponseInPlace(HttpResponse& response, std::string_view operation) {
  pugi::xml_document doc;
  const pugi::xml_node body = OpenAnswer(response, doc);
  const std::string op(operation);
  const pugi::xml_node answer = ChildByLocalName(body, op + "Response");
  if (!answer) {
    throw SoapError(SoapError::Kind::kAnswer,
                    "The service's answer holds no " + op + "Response element", response.status);
  }
  // ASP.NET leaves the Result element out when the operation returned a null string.
  const pugi::xml_node result = ChildByLocalName(answer, op + "Result");
  // Every operation returns a string: a result made of elements is an answer this client cannot
  // read, not an empty one (which would pass for a lost connection).
  for (pugi::xml_node child : result.children()) {
    if (child.type() == pugi::node_element) {
      throw SoapError(SoapError::Kind::kAnswer,
                      "The service's answer holds elements in " + op + "Result, where a text was expected",
                      response.status);
    }
  }
  return ElementText(result);
}

}  // namespace travix::soap

// SPDX-License-Identifier: Apache-2.0
// document/literal writer and reader.
#include "soap/literal.h"

#include <pugixml.hpp>

#include "platform/codepage.h"
#include "soap/envelope.h"
#include "soap/envelope_writer.h"
#include "soap/soap_error.h"

namespace travix::soap {

namespace {

// As an XML writer gives the document without indentation (see envelope_writer.h): the payloads
// of network 05 are escaped XML of up to a megabyte, written once into memory of their size.
void WriteLiteralEnvelope(EnvelopeWriter& w, std::string_view namespace_uri, std::string_view operation,
                          const std::vector<LiteralArg>& args) {
  w.Raw("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope");
  w.Attribute("xmlns:soap", kSoapEnvelopeNs);
  w.Attribute("xmlns:xsi", kXsiNs);
  w.Attribute("xmlns:xsd", kXsdNs);
  w.Raw("><soap:Body><");
  w.Raw(operation);
  w.Attribute("xmlns", namespace_uri);
  if (args.empty()) {
    w.Raw("/>");
  } else {
    w.Raw('>');
    for (const LiteralArg& arg : args) {
      w.Raw('<');
      w.Raw(arg.name);
      w.Raw('>');
      if (const auto* text = std::get_if<std::string>(&arg.value)) {
        w.EscapedCp1252(*text);
      } else if (const auto* i32 = std::get_if<std::int32_t>(&arg.value)) {
        w.Raw(std::to_string(*i32));
      } else {
        w.Raw(std::to_string(std::get<std::int64_t>(arg.value)));
      }
      w.Close(arg.name);
    }
    w.Close(operation);
  }
  w.Raw("</soap:Body></soap:Envelope>");
}

}  // namespace

std::string BuildLiteralRequest(std::string_view namespace_uri, std::string_view operation,
                                const std::vector<LiteralArg>& args) {
  return WriteToSize([&](EnvelopeWriter& w) { WriteLiteralEnvelope(w, namespace_uri, operation, args); });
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

// SPDX-License-Identifier: Apache-2.0
// What the rpc/encoded and the document/literal envelopes share: the namespaces, the first look
// at an answer (fault, HTTP status, XML), and the text forms of the XML Schema values. The
// envelopes themselves are written as text (envelope_writer.h).
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "soap/transport.h"
#include "util/tsdatas.h"

namespace travix::soap {

inline constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kEnvelopeContentType = "text/xml; charset=utf-8";

// The local part of an element's or attribute's name (after any prefix).
std::string_view LocalName(std::string_view qualified);
// The first element child with this local name; an empty node when there is none.
pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view local);
// The attribute with this local name (any prefix); an empty attribute when there is none.
pugi::xml_attribute AttributeByLocalName(pugi::xml_node node, std::string_view local);
// The element's character data (its text and CDATA, joined in order), converted to Windows-1252.
std::string ElementText(pugi::xml_node node);
// True when the element carries xsi:nil="true" (or "1").
bool IsNil(pugi::xml_node node);
// Whether a nil attribute's value says so: "true" or "1", blanks around allowed.
bool NilValue(std::string_view value);

// Parses an answer into `doc` and returns its SOAP Body. The body is read in place: `doc` points
// into it, so it must outlive `doc`, and its text is changed. Throws SoapError: kFault when the
// body holds a SOAP fault (whatever the HTTP status), kHttp for any other status outside 2xx,
// kAnswer when the answer is not XML or not a SOAP envelope.
pugi::xml_node OpenAnswer(HttpResponse& response, pugi::xml_document& doc);

// The text of an HTTP error status, e.g. "HTTP error 404 (Not Found)".
std::string HttpStatusText(const HttpResponse& response);

// XML Schema text forms. Writing a double gives the shortest text that reads back to the same
// value; writing a date gives the local time with milliseconds and the UTC offset in force now
// (from the platform clock), or "Z" when that offset is zero. The readers throw SoapError
// (kAnswer) for a text that is not of the type; blanks around the value are allowed.
std::string FormatDouble(double value);
double ParseDouble(std::string_view text);
std::int64_t ParseInteger(std::string_view text, std::int64_t min, std::int64_t max);
// Empty for a date value outside the years 1 to 9999.
std::string FormatDateTime(TDateTime value);
// The date and time as written (the offset, when there is one, is not applied). Nothing for an
// empty text.
std::optional<TDateTime> ParseDateTime(std::string_view text);

}  // namespace travix::soap

// SPDX-License-Identifier: Apache-2.0
// Shared envelope writing and answer reading.
#include "soap/envelope.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/codepage.h"
#include "platform/platform.h"
#include "soap/soap_error.h"

namespace travix::soap {
namespace {

// Only the four blanks XML knows are cut; the result is a view into the caller's text. A text of
// blanks alone comes back empty, which the number and date readers below take as "no value".
std::string_view TrimXmlBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// `text` comes from the answer as UTF-8, while error messages are in Windows-1252. `type` brings
// its own article, as in "a double". Since this never returns, callers need no path after a failed
// check.
[[noreturn]] void BadValue(std::string_view type, std::string_view text) {
  throw SoapError(SoapError::Kind::kAnswer, "The service's answer holds \"" +
                                                platform::Utf8ToCp1252(text) + "\" as " +
                                                std::string(type));
}

// Reads exactly `digits` digits.
bool Digits(std::string_view& s, std::size_t digits, int& value) {
  if (s.size() < digits) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  s.remove_prefix(digits);
  return true;
}

// Consumes the character only when it matches, so a failed try costs nothing and callers can use
// it to test for optional parts.
bool Expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

// "soap:Body" gives "Body", and a name without a colon comes back whole. Prefixes are the sender's
// choice, so elements and attributes are matched without them. The result points into `qualified`.
std::string_view LocalName(std::string_view qualified) {
  std::string_view name = qualified;
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == local) return child;
  }
  return {};
}

pugi::xml_attribute AttributeByLocalName(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (LocalName(a.name()) == local) return a;
  }
  return {};
}

std::string ElementText(pugi::xml_node node) {
  // Answers are read with the text that comes first in an element kept in the element itself
  // (see OpenAnswer); any text after a child (CDATA or element) stays a node of its own.
  // Nearly every value is one run of text: converted straight from the document.
  const pugi::xml_node first = node.first_child();
  // An element without children may still hold its text in itself. A missing node also ends here
  // and gives the empty text, which lets callers pass a failed lookup straight in.
  if (!first) return platform::Utf8ToCp1252(node.type() == pugi::node_element ? node.value() : "");
  if (!*node.value() && !first.next_sibling() &&
      (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
    return platform::Utf8ToCp1252(first.value());
  }
  // The embedded text always precedes the children, so starting with it keeps document order:
  // `<a>one<![CDATA[two]]></a>` gives "onetwo". Text inside child elements is left out.
  std::string utf8 = node.type() == pugi::node_element ? node.value() : "";
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) utf8 += child.value();
  }
  return platform::Utf8ToCp1252(utf8);
}

bool IsNil(pugi::xml_node node) {
  for (pugi::xml_attribute a : node.attributes()) {
    // The first attribute with this local name decides, whatever its prefix.
    if (LocalName(a.name()) == "nil") return NilValue(a.value());
  }
  return false;
}

bool NilValue(std::string_view value) {
  const std::string_view v = TrimXmlBlanks(value);
  return v == "true" || v == "1";
}

std::string HttpStatusText(const HttpResponse& response) {
  std::string text = "HTTP error " + std::to_string(response.status);
  if (!response.reason.empty()) text += " (" + response.reason + ")";
  return text;
}

// The order of the checks decides which error the caller sees: fault, then HTTP status, then XML,
// then envelope. The returned node is a handle into `doc`, so it is usable only while both `doc`
// and the response body live.
pugi::xml_node OpenAnswer(HttpResponse& response, pugi::xml_document& doc) {
  // An element's first run of text is kept in the element instead of a node of its own: an answer
  // of a thousand objects is mostly elements holding one text each, and this halves its tree.
  const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
      response.body.data(), response.body.size(), pugi::parse_default | pugi::parse_embed_pcdata);
  pugi::xml_node body;
  // After a failed parse `body` stays empty, even if part of a tree was built. Looking for
  // children in an empty node finds nothing, so the fault check below needs no test of its own.
  if (parsed) {
    const pugi::xml_node envelope = doc.document_element();
    if (LocalName(envelope.name()) == "Envelope") body = ChildByLocalName(envelope, "Body");
  }
  // SOAP 1.1 services send faults with status 500, so this must come before the status check, or
  // the service's own message would be lost behind a bare "HTTP error 500".
  if (const pugi::xml_node fault = ChildByLocalName(body, "Fault")) {
    std::string code = ElementText(ChildByLocalName(fault, "faultcode"));
    std::string text = ElementText(ChildByLocalName(fault, "faultstring"));
    // The error always has a text: with no faultstring and the code "soap:Server" it reads "SOAP
    // fault soap:Server".
    if (text.empty()) text = code.empty() ? "SOAP fault" : "SOAP fault " + code;
    throw SoapError(SoapError::Kind::kFault, text, response.status, code);
  }
  // Checked before the XML, because an error page is often HTML: a 404 should be reported as such
  // and not as an answer that is not XML.
  if (response.status < 200 || response.status > 299) {
    throw SoapError(SoapError::Kind::kHttp, HttpStatusText(response), response.status);
  }
  if (!parsed) {
    throw SoapError(SoapError::Kind::kAnswer,
                    std::string("The service's answer is not XML: ") + parsed.description(),
                    response.status);
  }
  if (!body) {
    throw SoapError(SoapError::Kind::kAnswer, "The service's answer is not a SOAP envelope",
                    response.status);
  }
  return body;
}

std::string FormatDouble(double value) {
  // XML Schema spells these values its own way; to_chars would write "nan" and "inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no closing NUL, so the length must come from `result.ptr`.
  return std::string(buf, result.ptr);
}

double ParseDouble(std::string_view text) {
  std::string_view s = TrimXmlBlanks(text);
  if (s.empty()) return 0;
  if (s == "INF" || s == "+INF") return std::numeric_limits<double>::infinity();
  if (s == "-INF") return -std::numeric_limits<double>::infinity();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  std::string_view digits = s;
  // from_chars takes a minus sign but no plus sign, which XML Schema allows.
  if (digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "12,5" stops at the comma and is refused. A number beyond the
  // range of a double fails through `ec`.
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
    BadValue("a double", text);
  }
  return value;
}

// An empty text counts as 0, whatever the limits are. Otherwise `min` and `max` are both allowed
// values, and a number too large even for 64 bits is refused through `ec`.
std::int64_t ParseInteger(std::string_view text, std::int64_t min, std::int64_t max) {
  std::string_view s = TrimXmlBlanks(text);
  if (s.empty()) return 0;
  if (s.front() == '+') s.remove_prefix(1);
  std::int64_t value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size() || value < min || value > max) {
    BadValue("an integer", text);
  }
  return value;
}

std::string FormatDateTime(TDateTime value) {
  int year, month, day;
  if (!TSDatas::DecodeDate(value, year, month, day)) return {};
  // As in every date value, a negative one counts its time of day forwards from its date too.
  const double fraction = std::fabs(value - std::trunc(value));
  long long ms = std::llround(fraction * 86400000.0);
  // Less than half a millisecond before midnight, rounding gives 86400000, which would print as
  // hour 24. It is held at 23:59:59.999 so the date need not change.
  if (ms > 86399999) ms = 86399999;
  const int offset = platform::Current().Now().utc_offset_minutes;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lld", year, month,
                        day, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  if (offset == 0) {
    std::snprintf(buf + n, sizeof buf - n, "Z");
  } else {
    // The sign is written apart, so hours and minutes are split from the positive amount: -210
    // gives "-03:30".
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(buf + n, sizeof buf - n, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
  }
  return buf;
}

std::optional<TDateTime> ParseDateTime(std::string_view text) {
  std::string_view s = TrimXmlBlanks(text);
  if (s.empty()) return std::nullopt;
  int y, mo, d, h, mi, sec, ms = 0;
  // The checks run left to right, so the ranges are tested only once the numbers have been read.
  // Month and day are left to EncodeDate, which knows the calendar.
  if (!Digits(s, 4, y) || !Expect(s, '-') || !Digits(s, 2, mo) || !Expect(s, '-') ||
      !Digits(s, 2, d) || !Expect(s, 'T') || !Digits(s, 2, h) || !Expect(s, ':') ||
      !Digits(s, 2, mi) || !Expect(s, ':') || !Digits(s, 2, sec) || h > 23 || mi > 59 ||
      sec > 59) {
    BadValue("a date and time", text);
  }
  if (Expect(s, '.')) {
    // `place` goes 100, 10, 1, then 0, so digits after the third are read but add nothing: ".1234"
    // gives 123 ms, cut and not rounded.
    int place = 100, digit = 0;
    if (s.empty() || s.front() < '0' || s.front() > '9') BadValue("a date and time", text);
    while (Digits(s, 1, digit)) {
      ms += digit * place;
      place /= 10;
    }
  }
  int oh = 0, om = 0;
  // The zone may be missing, "Z" or an offset like "-03:00". The offset is read only to check its
  // form and to use up the text.
  if (!s.empty() && !Expect(s, 'Z')) {
    if ((!Expect(s, '+') && !Expect(s, '-')) || !Digits(s, 2, oh) || !Expect(s, ':') ||
        !Digits(s, 2, om)) {
      BadValue("a date and time", text);
    }
  }
  TDateTime date = 0;
  if (!s.empty() || !TSDatas::EncodeDate(y, mo, d, date)) BadValue("a date and time", text);
  const double time = (h * 3600000.0 + mi * 60000.0 + sec * 1000.0 + ms) / 86400000.0;
  // The time moves away from zero on negative dates, matching FormatDateTime: 06:00 on date -1
  // gives -1.25, not -0.75.
  return date < 0 ? date - time : date + time;
}

}  // namespace travix::soap

// SPDX-License-Identifier: Apache-2.0
// rpc/encoded writer and reader.
#include "soap/encoded.h"

#include <pugixml.hpp>

#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "soap/answer_text.h"
#include "soap/envelope.h"
#include "soap/envelope_writer.h"
#include "soap/soap_error.h"

namespace travix::soap {
namespace {

using Objects = std::vector<SoapObject>;
using Date = std::optional<TDateTime>;

void WriteObject(EnvelopeWriter& w, std::string_view name, const SoapObject& object);

void WriteField(EnvelopeWriter& w, const FieldDesc& field, const SoapObject::Value& value) {
  const std::string_view name = field.name;
  switch (field.type) {
    case FieldType::kString: {
      w.TextElementCp1252(name, "xsd:string", std::get<std::string>(value));
      break;
    }
    case FieldType::kDouble: w.TextElement(name, "xsd:double", FormatDouble(std::get<double>(value))); break;
    case FieldType::kInt: w.TextElement(name, "xsd:int", std::to_string(std::get<std::int64_t>(value))); break;
    case FieldType::kLong: w.TextElement(name, "xsd:long", std::to_string(std::get<std::int64_t>(value))); break;
    case FieldType::kDateTime: {
      // A date never given a value goes as an empty element, which is what the services expect.
      const Date& date = std::get<Date>(value);
      const std::string text = date ? FormatDateTime(*date) : std::string();
      if (text.empty()) {
        w.Raw('<');
        w.Raw(name);
        w.Raw("/>");
      } else {
        w.TextElement(name, "xsd:dateTime", text);
      }
      break;
    }
    case FieldType::kObject:
      if (std::get<Objects>(value).empty()) {
        w.Raw('<');
        w.Raw(name);
        w.Attribute("xsi:nil", "true");
        w.Raw("/>");
      } else {
        WriteObject(w, name, std::get<Objects>(value).front());
      }
      break;
    case FieldType::kArray: {
      const TypeDesc& array = *field.type_desc;
      w.Raw('<');
      w.Raw(name);
      w.Attribute("xsi:type", "NS1:", array.xml_type);
      w.Raw(" SOAP-ENC:arrayType=\"");
      w.Escaped("NS1:", true);
      w.Escaped(array.element->xml_type, true);
      w.Raw('[');
      w.Raw(std::to_string(std::get<Objects>(value).size()));
      w.Raw("]\"");
      if (std::get<Objects>(value).empty()) {
        w.Raw("/>");
        break;
      }
      w.Raw('>');
      for (const SoapObject& item : std::get<Objects>(value)) WriteObject(w, "item", item);
      w.Close(name);
      break;
    }
  }
}

// Our own objects nest only as deep as their classes do, so plain recursion is safe here.
void WriteObject(EnvelopeWriter& w, std::string_view name, const SoapObject& object) {
  w.Raw('<');
  w.Raw(name);
  w.Attribute("xsi:type", "NS1:", object.type().xml_type);
  if (object.fields().empty()) {
    w.Raw("/>");
    return;
  }
  w.Raw('>');
  for (std::size_t i = 0; i < object.fields().size(); ++i) {
    WriteField(w, *object.fields()[i], object.At(i));
  }
  w.Close(name);
}

void WriteEnvelope(EnvelopeWriter& w, std::string_view namespace_uri, std::string_view operation,
                   const std::vector<RpcArg>& args) {
  w.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope");
  w.Attribute("xmlns:SOAP-ENV", kSoapEnvelopeNs);
  w.Attribute("xmlns:SOAP-ENC", kSoapEncodingNs);
  w.Attribute("xmlns:xsd", kXsdNs);
  w.Attribute("xmlns:xsi", kXsiNs);
  w.Raw("><SOAP-ENV:Body");
  w.Attribute("SOAP-ENV:encodingStyle", kSoapEncodingNs);
  w.Raw("><NS1:");
  w.Raw(operation);
  w.Attribute("xmlns:NS1", namespace_uri);
  if (args.empty()) {
    w.Raw("/>");
  } else {
    w.Raw('>');
    for (const RpcArg& arg : args) {
      if (arg.value) {
        WriteObject(w, arg.name, *arg.value);
      } else {
        w.Raw('<');
        w.Raw(arg.name);
        w.Attribute("xsi:nil", "true");
        w.Raw("/>");
      }
    }
    w.Raw("</NS1:");
    w.Raw(operation);
    w.Raw('>');
  }
  w.Raw("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

// The answer as a pugixml tree, for the reader below: every element with an id is found once,
// without recursion.
class AnswerTree {
 public:
  using Node = pugi::xml_node;
  static inline const pugi::xml_node kNone{};

  explicit AnswerTree(pugi::xml_node body) : body_(body) {
    for (pugi::xml_node node = body.first_child(); node;) {
      if (node.type() == pugi::node_element) {
        if (const pugi::xml_attribute id = node.attribute("id")) ids_.emplace(id.value(), node);
      }
      if (node.first_child()) {
        node = node.first_child();
        continue;
      }
      while (node && node != body && !node.next_sibling()) node = node.parent();
      if (!node || node == body) break;
      node = node.next_sibling();
    }
  }
  pugi::xml_node Body() const { return body_; }

  template <class F>
  void ForEachElementChild(pugi::xml_node node, F&& f) const {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      if constexpr (std::is_same_v<decltype(f(child)), bool>) {
        if (!f(child)) return;
      } else {
        f(child);
      }
    }
  }
  std::size_t CountElementChildren(pugi::xml_node node) const {
    std::size_t count = 0;
    ForEachElementChild(node, [&](pugi::xml_node) { ++count; });
    return count;
  }
  std::string_view Name(pugi::xml_node node) const { return node.name(); }
  std::optional<std::string_view> Attribute(pugi::xml_node node, const char* name) const {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return std::nullopt;
    return std::string_view(a.value());
  }
  bool IsNil(pugi::xml_node node) const { return soap::IsNil(node); }
  pugi::xml_node FindId(std::string_view id) const {
    const auto it = ids_.find(id);
    return it == ids_.end() ? pugi::xml_node() : it->second;
  }
  std::string Text(pugi::xml_node node) const { return ElementText(node); }
  std::string_view FirstText(pugi::xml_node node, std::string&) const { return node.child_value(); }

 private:
  pugi::xml_node body_;
  // Keyed by the document's own text: the answer outlives the reader.
  std::unordered_map<std::string_view, pugi::xml_node> ids_;
};

// Reading is driven by the class descriptions, which bound how deep it goes; the limits below
// also stop a hostile answer whose references form a cycle, chain without end, or fan out into
// an explosion of shared objects. The same reading runs over the answer's tree and over its text
// (answer_text.h).
constexpr int kMaxDepth = 32;
constexpr int kMaxReferenceHops = 8;
constexpr std::size_t kMaxValues = 1000000;

[[noreturn]] void Fail(const std::string& what) {
  throw SoapError(SoapError::Kind::kAnswer, "The service's answer holds " + what);
}

template <class Doc>
class Reader {
 public:
  using Node = typename Doc::Node;

  explicit Reader(const Doc& doc) : doc_(doc) {}

  // The element that holds the value: the element itself, or the one its href points at.
  Node Resolve(Node node) const {
    for (int hop = 0; hop <= kMaxReferenceHops; ++hop) {
      const auto href = doc_.Attribute(node, "href");
      if (!href) return node;
      const std::string_view ref = *href;
      if (ref.empty() || ref.front() != '#') Fail("a reference outside the answer");
      const Node target = doc_.FindId(ref.substr(1));
      if (target == Doc::kNone) Fail("a reference to a missing element");
      node = target;
    }
    Fail("a chain of references without end");
  }

  void Fill(Node node, SoapObject& object, int depth) {
    if (depth > kMaxDepth) Fail("values nested too deeply");
    const auto& fields = object.fields();
    // Answers list the fields in the class's order: the search starts after the last field found,
    // which makes it one comparison a field. Only where no two fields share a name, so that the
    // field found is still the first of that name.
    const bool ordered = object.type().FieldNamesUnique();
    std::size_t next = 0;
    doc_.ForEachElementChild(node, [&](Node child) {
      const std::string_view name = LocalName(doc_.Name(child));
      const std::size_t start = ordered && next < fields.size() ? next : 0;
      for (std::size_t n = 0; n < fields.size(); ++n) {
        const std::size_t i = (start + n) % fields.size();
        if (fields[i]->name == name) {
          ReadField(Resolve(child), *fields[i], object.At(i), depth);
          next = i + 1;
          break;
        }
      }
    });
  }

 private:
  void Count() {
    if (++values_ > kMaxValues) Fail("too many values");
  }

  void ReadField(Node node, const FieldDesc& field, SoapObject::Value& value, int depth) {
    Count();
    value = SoapObject::EmptyValue(field.type);
    if (doc_.IsNil(node)) return;
    switch (field.type) {
      case FieldType::kString: std::get<std::string>(value) = doc_.Text(node); break;
      case FieldType::kDouble: std::get<double>(value) = ParseDouble(doc_.FirstText(node, scratch_)); break;
      case FieldType::kInt:
        std::get<std::int64_t>(value) = ParseInteger(doc_.FirstText(node, scratch_), std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max());
        break;
      case FieldType::kLong:
        std::get<std::int64_t>(value) = ParseInteger(doc_.FirstText(node, scratch_), std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max());
        break;
      case FieldType::kDateTime: std::get<Date>(value) = ParseDateTime(doc_.FirstText(node, scratch_)); break;
      case FieldType::kObject:
        Fill(node, std::get<Objects>(value).emplace_back(*field.type_desc), depth + 1);
        break;
      case FieldType::kArray: {
        // The list is made once, not regrown item by item; no larger than the values still allowed
        // (each item counts as one).
        const std::size_t items = doc_.CountElementChildren(node);
        std::get<Objects>(value).reserve(std::min(items, kMaxValues - std::min(values_, kMaxValues)));
        doc_.ForEachElementChild(node, [&](Node item) {
          Count();
          SoapObject& element = std::get<Objects>(value).emplace_back(*field.type_desc->element);
          const Node target = Resolve(item);
          if (!doc_.IsNil(target)) Fill(target, element, depth + 1);
        });
        break;
      }
    }
  }

  const Doc& doc_;
  std::size_t values_ = 0;
  std::string scratch_;  // a value's text when its references had to be replaced
};

// The return element (the first child of the response element, itself the body's first element
// that is not a multi-reference value) read into a fresh object of `answer_type`.
template <class Doc>
SoapObject ReadAnswer(const Doc& doc, const TypeDesc& answer_type) {
  auto response_element = Doc::kNone;
  doc.ForEachElementChild(doc.Body(), [&](typename Doc::Node child) {
    if (doc.Attribute(child, "id")) return true;
    response_element = child;
    return false;
  });
  auto ret = Doc::kNone;
  if (response_element != Doc::kNone) {
    doc.ForEachElementChild(response_element, [&](typename Doc::Node child) {
      ret = child;
      return false;
    });
  }
  if (ret == Doc::kNone) Fail("no return element");
  Reader<Doc> reader(doc);
  ret = reader.Resolve(ret);
  if (doc.IsNil(ret)) Fail("no answer object");
  SoapObject answer(answer_type);
  reader.Fill(ret, answer, 0);
  return answer;
}

}  // namespace

std::string BuildRpcRequest(std::string_view namespace_uri, std::string_view operation,
                            const std::vector<RpcArg>& args) {
  return WriteToSize([&](EnvelopeWriter& w) { WriteEnvelope(w, namespace_uri, operation, args); });
}

SoapObject ReadRpcResponse(const HttpResponse& response, const TypeDesc& answer_type) {
  HttpResponse copy = response;
  return ReadRpcResponseInPlace(copy, answer_type);
}

SoapObject ReadRpcResponseInPlace(HttpResponse& response, const TypeDesc& answer_type) {
  if (auto answer = ReadRpcAnswerText(response, answer_type)) return std::move(*answer);
  return ReadRpcAnswerTree(response, answer_type);
}

std::optional<SoapObject> ReadRpcAnswerText(const HttpResponse& response, const TypeDesc& answer_type) {
  if (response.status < 200 || response.status > 299) return std::nullopt;
  AnswerText text;
  if (!text.Open(response.body)) return std::nullopt;
  try {
    return ReadAnswer(text, answer_type);
  } catch (const AnswerText::NotTaken&) {
  } catch (const SoapError&) {
    // the tree reader gives the same error, after its own checks of the answer
  }
  return std::nullopt;
}

SoapObject ReadRpcAnswerTree(HttpResponse& response, const TypeDesc& answer_type) {
  pugi::xml_document doc;
  return ReadAnswer(AnswerTree(OpenAnswer(response, doc)), answer_type);
}

}  // namespace travix::soap

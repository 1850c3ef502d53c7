// SPDX-License-Identifier: Apache-2.0
// rpc/encoded writer and reader.
#include "soap/encoded.h"

#include <pugixml.hpp>

#include <limits>
#include <unordered_map>

#include "platform/codepage.h"
#include "soap/envelope.h"
#include "soap/envelope_writer.h"
#include "soap/soap_error.h"
#include "util/kept_buffers.h"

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

// Reading is driven by the class descriptions, which bound how deep it goes; the limits below
// also stop a hostile answer whose references form a cycle, chain without end, or fan out into
// an explosion of shared objects.
constexpr int kMaxDepth = 32;
constexpr int kMaxReferenceHops = 8;
constexpr std::size_t kMaxValues = 1000000;

class Reader {
 public:
  explicit Reader(pugi::xml_node body) {
    // Every element that can be referred to, found without recursion.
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

  // The element that holds the value: the element itself, or the one its href points at.
  pugi::xml_node Resolve(pugi::xml_node node) const {
    for (int hop = 0; hop <= kMaxReferenceHops; ++hop) {
      const pugi::xml_attribute href = node.attribute("href");
      if (!href) return node;
      const std::string_view ref = href.value();
      if (ref.empty() || ref.front() != '#') Fail("a reference outside the answer");
      const auto it = ids_.find(ref.substr(1));
      if (it == ids_.end()) Fail("a reference to a missing element");
      node = it->second;
    }
    Fail("a chain of references without end");
  }

  void Fill(pugi::xml_node node, SoapObject& object, int depth) {
    if (depth > kMaxDepth) Fail("values nested too deeply");
    const auto& fields = object.fields();
    // Answers list the fields in the class's order: the search starts after the last field found,
    // which makes it one comparison a field. Only where no two fields share a name, so that the
    // field found is still the first of that name.
    const bool ordered = object.type().FieldNamesUnique();
    std::size_t next = 0;
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = LocalName(child.name());
      const std::size_t start = ordered && next < fields.size() ? next : 0;
      for (std::size_t n = 0; n < fields.size(); ++n) {
        const std::size_t i = (start + n) % fields.size();
        if (fields[i]->name == name) {
          ReadField(Resolve(child), *fields[i], object.At(i), depth);
          next = i + 1;
          break;
        }
      }
    }
  }

  [[noreturn]] static void Fail(const std::string& what) {
    throw SoapError(SoapError::Kind::kAnswer, "The service's answer holds " + what);
  }

 private:
  void Count() {
    if (++values_ > kMaxValues) Fail("too many values");
  }

  void ReadField(pugi::xml_node node, const FieldDesc& field, SoapObject::Value& value, int depth) {
    Count();
    value = SoapObject::EmptyValue(field.type);
    if (IsNil(node)) return;
    switch (field.type) {
      case FieldType::kString: std::get<std::string>(value) = ElementText(node); break;
      case FieldType::kDouble: std::get<double>(value) = ParseDouble(node.child_value()); break;
      case FieldType::kInt:
        std::get<std::int64_t>(value) = ParseInteger(
            node.child_value(), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
        break;
      case FieldType::kLong:
        std::get<std::int64_t>(value) = ParseInteger(
            node.child_value(), std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
        break;
      case FieldType::kDateTime: std::get<Date>(value) = ParseDateTime(node.child_value()); break;
      case FieldType::kObject:
        Fill(node, std::get<Objects>(value).emplace_back(*field.type_desc), depth + 1);
        break;
      case FieldType::kArray: {
        // The list is made once, not regrown item by item; no larger than the values still allowed
        // (each item counts as one).
        std::size_t items = 0;
        for (pugi::xml_node item : node.children()) items += item.type() == pugi::node_element;
        std::get<Objects>(value).reserve(std::min(items, kMaxValues - std::min(values_, kMaxValues)));
        for (pugi::xml_node item : node.children()) {
          if (item.type() != pugi::node_element) continue;
          Count();
          SoapObject& element = std::get<Objects>(value).emplace_back(*field.type_desc->element);
          const pugi::xml_node target = Resolve(item);
          if (!IsNil(target)) Fill(target, element, depth + 1);
        }
        break;
      }
    }
  }

  // Keyed by the document's own text: the answer outlives the reader.
  std::unordered_map<std::string_view, pugi::xml_node> ids_;
  std::size_t values_ = 0;
};

}  // namespace

std::string BuildRpcRequest(std::string_view namespace_uri, std::string_view operation,
                            const std::vector<RpcArg>& args) {
  EnvelopeWriter counter(nullptr);
  WriteEnvelope(counter, namespace_uri, operation, args);
  std::string envelope = TakeBuffer(counter.size());
  EnvelopeWriter writer(&envelope);
  WriteEnvelope(writer, namespace_uri, operation, args);
  return envelope;
}

SoapObject ReadRpcResponse(const HttpResponse& response, const TypeDesc& answer_type) {
  HttpResponse copy = response;
  return ReadRpcResponseInPlace(copy, answer_type);
}

SoapObject ReadRpcResponseInPlace(HttpResponse& response, const TypeDesc& answer_type) {
  pugi::xml_document doc;
  const pugi::xml_node body = OpenAnswer(response, doc);
  // The response element is the body's first element that is not a multi-reference value.
  pugi::xml_node response_element;
  for (pugi::xml_node child : body.children()) {
    if (child.type() == pugi::node_element && !child.attribute("id")) {
      response_element = child;
      break;
    }
  }
  pugi::xml_node ret;
  for (pugi::xml_node child : response_element.children()) {
    if (child.type() == pugi::node_element) {
      ret = child;
      break;
    }
  }
  if (!ret) Reader::Fail("no return element");
  Reader reader(body);
  ret = reader.Resolve(ret);
  if (IsNil(ret)) Reader::Fail("no answer object");
  SoapObject answer(answer_type);
  reader.Fill(ret, answer, 0);
  return answer;
}

}  // namespace travix::soap

// rpc/encoded writer and reader.
#include "soap/encoded.h"

#include <pugixml.hpp>

#include <limits>
#include <unordered_map>

#include "platform/codepage.h"
#include "soap/envelope.h"
#include "soap/soap_error.h"

namespace travix::soap {
namespace {

constexpr const char* kServicePrefix = "NS1";

std::string Qualified(const TypeDesc& type) { return std::string(kServicePrefix) + ":" + type.xml_type; }

void WriteObject(pugi::xml_node node, const SoapObject& object);

void WriteField(pugi::xml_node parent, const FieldDesc& field, const SoapObject::Value& value) {
  pugi::xml_node node = parent.append_child(field.name.c_str());
  switch (field.type) {
    case FieldType::kString:
      node.append_attribute("xsi:type") = "xsd:string";
      node.text().set(platform::Cp1252ToUtf8(value.text).c_str());
      break;
    case FieldType::kDouble:
      node.append_attribute("xsi:type") = "xsd:double";
      node.text().set(FormatDouble(value.number).c_str());
      break;
    case FieldType::kInt:
      node.append_attribute("xsi:type") = "xsd:int";
      node.text().set(std::to_string(value.integer).c_str());
      break;
    case FieldType::kLong:
      node.append_attribute("xsi:type") = "xsd:long";
      node.text().set(std::to_string(value.integer).c_str());
      break;
    case FieldType::kDateTime: {
      // A date never given a value goes as an empty element, which is what the services expect.
      const std::string text = value.date ? FormatDateTime(*value.date) : std::string();
      if (!text.empty()) {
        node.append_attribute("xsi:type") = "xsd:dateTime";
        node.text().set(text.c_str());
      }
      break;
    }
    case FieldType::kObject:
      if (value.objects.empty()) {
        node.append_attribute("xsi:nil") = "true";
      } else {
        WriteObject(node, value.objects.front());
      }
      break;
    case FieldType::kArray: {
      const TypeDesc& array = *field.type_desc;
      node.append_attribute("xsi:type") = Qualified(array).c_str();
      node.append_attribute("SOAP-ENC:arrayType") =
          (Qualified(*array.element) + "[" + std::to_string(value.objects.size()) + "]").c_str();
      for (const SoapObject& item : value.objects) WriteObject(node.append_child("item"), item);
      break;
    }
  }
}

// Our own objects nest only as deep as their classes do, so plain recursion is safe here.
void WriteObject(pugi::xml_node node, const SoapObject& object) {
  node.append_attribute("xsi:type") = Qualified(object.type()).c_str();
  for (std::size_t i = 0; i < object.fields().size(); ++i) {
    WriteField(node, *object.fields()[i], object.At(i));
  }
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
      const auto it = ids_.find(std::string(ref.substr(1)));
      if (it == ids_.end()) Fail("a reference to a missing element");
      node = it->second;
    }
    Fail("a chain of references without end");
  }

  void Fill(pugi::xml_node node, SoapObject& object, int depth) {
    if (depth > kMaxDepth) Fail("values nested too deeply");
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = LocalName(child.name());
      for (std::size_t i = 0; i < object.fields().size(); ++i) {
        if (object.fields()[i]->name == name) {
          ReadField(Resolve(child), *object.fields()[i], object.At(i), depth);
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
    value = SoapObject::Value();
    if (IsNil(node)) return;
    switch (field.type) {
      case FieldType::kString: value.text = ElementText(node); break;
      case FieldType::kDouble: value.number = ParseDouble(node.child_value()); break;
      case FieldType::kInt:
        value.integer = ParseInteger(node.child_value(), std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max());
        break;
      case FieldType::kLong:
        value.integer = ParseInteger(node.child_value(), std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max());
        break;
      case FieldType::kDateTime: value.date = ParseDateTime(node.child_value()); break;
      case FieldType::kObject:
        Fill(node, value.objects.emplace_back(*field.type_desc), depth + 1);
        break;
      case FieldType::kArray:
        for (pugi::xml_node item : node.children()) {
          if (item.type() != pugi::node_element) continue;
          Count();
          SoapObject& element = value.objects.emplace_back(*field.type_desc->element);
          const pugi::xml_node target = Resolve(item);
          if (!IsNil(target)) Fill(target, element, depth + 1);
        }
        break;
    }
  }

  std::unordered_map<std::string, pugi::xml_node> ids_;
  std::size_t values_ = 0;
};

}  // namespace

std::string BuildRpcRequest(std::string_view namespace_uri, std::string_view operation,
                            const std::vector<RpcArg>& args) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node envelope = doc.append_child("SOAP-ENV:Envelope");
  envelope.append_attribute("xmlns:SOAP-ENV") = kSoapEnvelopeNs;
  envelope.append_attribute("xmlns:SOAP-ENC") = kSoapEncodingNs;
  envelope.append_attribute("xmlns:xsd") = kXsdNs;
  envelope.append_attribute("xmlns:xsi") = kXsiNs;
  pugi::xml_node body = envelope.append_child("SOAP-ENV:Body");
  body.append_attribute("SOAP-ENV:encodingStyle") = kSoapEncodingNs;
  pugi::xml_node call = body.append_child((std::string(kServicePrefix) + ":" + std::string(operation)).c_str());
  call.append_attribute("xmlns:NS1") = std::string(namespace_uri).c_str();
  for (const RpcArg& arg : args) {
    pugi::xml_node part = call.append_child(arg.name.c_str());
    if (arg.value) {
      WriteObject(part, *arg.value);
    } else {
      part.append_attribute("xsi:nil") = "true";
    }
  }
  return SaveEnvelope(doc);
}

SoapObject ReadRpcResponse(const HttpResponse& response, const TypeDesc& answer_type) {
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

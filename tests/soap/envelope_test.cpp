// SPDX-License-Identifier: Apache-2.0
// Envelope writing and answer reading of the SOAP runtime, without a network.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "farmaciapopular/messages.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "soap/encoded.h"
#include "soap/envelope.h"
#include "soap/literal.h"
#include "soap/soap_error.h"
#include "soap/test_messages.h"
#include "util/tsdatas.h"

namespace travix::testing {
namespace {

using soap::FieldType;
using soap::SoapError;
using soap::SoapObject;

// The native platform with the clock's UTC offset of our choosing.
class OffsetClock : public platform::PlatformWrapper {
 public:
  // Registers itself as the current platform for as long as it lives, so code that asks for the
  // clock inside the same scope sees the chosen offset. The offset is in minutes and positive east
  // of UTC: -180 is written as -03:00, 330 as +05:30.
  explicit OffsetClock(int offset_minutes)
      : PlatformWrapper(platform::Native()), offset_(offset_minutes) {
    platform::SetCurrent(this);
  }
  // Hands over nullptr, not the platform that was current before, so that no pointer to the dead
  // object stays registered. Two of these must therefore not be nested: the end of the inner one
  // would not bring back the outer one.
  ~OffsetClock() override { platform::SetCurrent(nullptr); }
  // The wall clock fields come unchanged from the wrapped platform. Only the offset is replaced,
  // so the time and the offset together need not name the real instant.
  platform::LocalTime Now() override {
    auto now = target_.Now();
    now.utc_offset_minutes = offset_;
    return now;
  }

 private:
  int offset_;
};

// Whole days come from EncodeDate and the time of day is added as a fraction of the 86400000
// milliseconds in a day. 13:45:30.123 is 49530123 ms, so about 0.57327 is added. The check is an
// EXPECT because ASSERT macros return without a value and cannot stand in a function that returns
// one.
TDateTime Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TSDatas::EncodeDate(y, m, d, value));
  return value + (hh * 3600000.0 + mm * 60000.0 + ss * 1000.0 + ms) / 86400000.0;
}

// Names in document order. Text nodes are children too and have an empty name, so stray text
// between the elements would show up as an extra "" and fail the comparison. A node that was not
// found gives an empty list.
std::vector<std::string> ChildNames(pugi::xml_node node) {
  std::vector<std::string> names;
  for (pugi::xml_node c : node.children()) names.emplace_back(c.name());
  return names;
}

// Wraps a body as a successful HTTP answer, so the readers get past the transport status and the
// test is about the XML alone.
soap::HttpResponse Ok(const std::string& body) { return {200, "OK", "text/xml", body, {}}; }

// The body goes in unescaped, as markup. Fragments may use the soapenv, xsd, xsi and soapenc
// prefixes bound here. These differ from the SOAP-ENV and SOAP-ENC prefixes the request writer
// uses, so the reader is also tested against prefixes other than its own side's.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soapenv:Body>" +
         body + "</soapenv:Body></soapenv:Envelope>";
}

// Fields are set here in another order than the type describes them, and some are never set, so
// the parsed result shows that order and presence come from the type description and not from the
// calls made.
TEST(SoapRpcRequest, WritesEveryFieldInDescribedOrderWithItsType) {
  SoapObject request(kRequest);
  for (const char* code : {"789<&>\"'", "2"}) {
    // The reference is used only within its own round. The items stand in a vector, so a later
    // AddItem may move them and leave an older reference dangling.
    SoapObject& item = request.AddItem("arrItemDTO");
    item.SetString("coCodigoBarra", code);
    item.SetDouble("qtAutorizada", 2.5);
  }
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the "ca" of "car" would be read as part of \xFA.
  request.SetString("coPedido", "A\xE7\xFA" "car \x80");  // Windows-1252
  request.SetString("nuCnpj", "123");
  SoapObject user(kPharmacyUser);
  user.SetString("usuario", "u");
  user.SetString("senha", "s");

  // The arguments hold pointers, so request and user must outlive the call. The null one stands
  // for a parameter without a value and still has to appear as an element.
  const std::string text = soap::BuildRpcRequest(
      kTestNs, "executarSolicitacao", {{"in0", &request}, {"in1", &user}, {"in2", nullptr}});
  // Searching backwards from position 0 can match only at position 0, so this tests that the
  // declaration is the very start of the text.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str())) << text;
  const pugi::xml_node envelope = doc.child("SOAP-ENV:Envelope");
  EXPECT_STREQ(envelope.attribute("xmlns:SOAP-ENV").value(), soap::kSoapEnvelopeNs);
  EXPECT_STREQ(envelope.attribute("xmlns:xsi").value(), soap::kXsiNs);
  const pugi::xml_node body = envelope.child("SOAP-ENV:Body");
  EXPECT_STREQ(body.attribute("SOAP-ENV:encodingStyle").value(), soap::kSoapEncodingNs);
  const pugi::xml_node call = body.child("NS1:executarSolicitacao");
  ASSERT_TRUE(call) << text;
  EXPECT_STREQ(call.attribute("xmlns:NS1").value(), kTestNs);
  EXPECT_EQ(ChildNames(call), (std::vector<std::string>{"in0", "in1", "in2"}));

  const pugi::xml_node in0 = call.child("in0");
  EXPECT_STREQ(in0.attribute("xsi:type").value(), "NS1:PedidoDTO");
  // dtEmissao was never set and is listed all the same: every described field gets an element.
  EXPECT_EQ(ChildNames(in0),
            (std::vector<std::string>{"arrItemDTO", "coPedido", "dtEmissao", "nuCnpj"}));
  const pugi::xml_node array = in0.child("arrItemDTO");
  EXPECT_STREQ(array.attribute("xsi:type").value(), "NS1:ArrayOfItemDTO");
  // The number in brackets has to match the items actually written, here the two added above.
  EXPECT_STREQ(array.attribute("SOAP-ENC:arrayType").value(), "NS1:ItemDTO[2]");
  const pugi::xml_node first = array.first_child();
  EXPECT_STREQ(first.attribute("xsi:type").value(), "NS1:ItemDTO");
  EXPECT_EQ(ChildNames(first), (std::vector<std::string>{"coCodigoBarra", "dsUnidApresentacao",
                                                         "qtAutorizada", "vlPrecoVenda"}));
  // The parser has already resolved the references, so equality with the raw text shows that the
  // markup characters were escaped once and not twice.
  EXPECT_STREQ(first.child("coCodigoBarra").child_value(), "789<&>\"'");
  EXPECT_STREQ(first.child("coCodigoBarra").attribute("xsi:type").value(), "xsd:string");
  EXPECT_STREQ(first.child("qtAutorizada").child_value(), "2.5");
  EXPECT_STREQ(first.child("qtAutorizada").attribute("xsi:type").value(), "xsd:double");
  // Each code page byte becomes its UTF-8 sequence: E7 gives C3 A7, FA gives C3 BA, and 80, the
  // euro sign, gives the three bytes E2 82 AC.
  EXPECT_STREQ(in0.child("coPedido").child_value(), "A\xC3\xA7\xC3\xBA" "car \xE2\x82\xAC");
  // A date never set: an empty element.
  EXPECT_FALSE(in0.child("dtEmissao").first_child());
  // An unset date carries neither xsi:type nor xsi:nil, unlike a null argument such as in2 below,
  // which is marked nil.
  EXPECT_FALSE(in0.child("dtEmissao").first_attribute());

  const pugi::xml_node in1 = call.child("in1");
  EXPECT_STREQ(in1.attribute("xsi:type").value(), "NS1:UsuarioFarmaciaDTO");
  // usuario was set first, yet senha is written first, as the type describes them.
  EXPECT_EQ(ChildNames(in1), (std::vector<std::string>{"senha", "usuario"}));
  EXPECT_STREQ(call.child("in2").attribute("xsi:nil").value(), "true");
}

TEST(SoapRpcRequest, EveryCodePageCharacterArrivesAsItsUnicodeCharacter) {
  // NUL cannot stand in XML; every other byte must reach the peer as the right character, the
  // carriage return included (a raw one would be read as a line feed).
  std::string all;
  // The counter is an int because a char could not reach 256 to end the loop.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  SoapObject user(kUser);
  user.SetString("usuario", all);
  const std::string text = soap::BuildRpcRequest(kTestNs, "op", {{"in1", &user}});
  // Looks at the raw text before parsing, since the parser would turn a bare carriage return into
  // a line feed and hide where the change happened.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node usuario =
      doc.first_element_by_path("SOAP-ENV:Envelope/SOAP-ENV:Body/NS1:op/in1/usuario");
  EXPECT_EQ(usuario.child_value(), platform::Cp1252ToUtf8(all));
}

// The reference for the envelope text: the same envelope built as a pugixml tree and saved
// without indentation, carriage returns in text then written as character references. The
// request writer must give these bytes exactly, whatever the values hold.
namespace reference {

// pugixml may hand over the document in several pieces, so write appends each one to what is
// already there.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// The document as the tree writer gives it without indentation, each raw carriage return (one of
// text: attribute values are escaped already) as a reference.
std::string Save(const pugi::xml_document& doc) {
  StringWriter writer;
  // format_raw leaves out indentation and line breaks, which would otherwise add bytes. The
  // builders below add their own declaration node, which keeps pugixml from writing a default one.
  doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  std::string out;
  for (const char c : writer.out) {
    // Working byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so 0x0D is always a real carriage return.
    if (c == '\r') {
      out += "&#13;";
    } else {
      out += c;
    }
  }
  return out;
}

// NS1 is bound to the service namespace on the call element in BuildRpcRequest, so the name
// resolves only inside that element. ItemDTO becomes NS1:ItemDTO.
std::string Qualified(const soap::TypeDesc& type) { return "NS1:" + type.xml_type; }

// Declared ahead because the two writers call each other: an object writes its fields, and an
// object or array field writes objects again.
void WriteObject(pugi::xml_node node, const SoapObject& object);

// Appends exactly one element whatever the value is. Since the output is compared as bytes, the
// order in which attributes are appended matters as much as their values.
void WriteField(pugi::xml_node parent, const soap::FieldDesc& field, const SoapObject::Value& value) {
  pugi::xml_node node = parent.append_child(field.name.c_str());
  // The described type decides, not the alternative held by the value, because kInt and kLong
  // share a 64-bit integer and kObject and kArray share a vector. A value that does not fit its
  // description makes std::get throw.
  switch (field.type) {
    case FieldType::kString:
      node.append_attribute("xsi:type") = "xsd:string";
      // Passing c_str() ends the text at its first NUL byte, so "before\0after" is written as
      // "before". Setting an empty text still leaves a text node, which gives a start and an end
      // tag and not a self-closed element.
      node.text().set(platform::Cp1252ToUtf8(std::get<std::string>(value)).c_str());
      break;
    case FieldType::kDouble:
      node.append_attribute("xsi:type") = "xsd:double";
      node.text().set(soap::FormatDouble(std::get<double>(value)).c_str());
      break;
    case FieldType::kInt:
      node.append_attribute("xsi:type") = "xsd:int";
      node.text().set(std::to_string(std::get<std::int64_t>(value)).c_str());
      break;
    case FieldType::kLong:
      node.append_attribute("xsi:type") = "xsd:long";
      node.text().set(std::to_string(std::get<std::int64_t>(value)).c_str());
      break;
    case FieldType::kDateTime: {
      const std::optional<TDateTime>& date = std::get<std::optional<TDateTime>>(value);
      const std::string text = date ? soap::FormatDateTime(*date) : std::string();
      // Two cases end here without text: no date at all, and a date the formatter answers with an
      // empty string. Both leave the element bare, with no type and no text node.
      if (!text.empty()) {
        node.append_attribute("xsi:type") = "xsd:dateTime";
        node.text().set(text.c_str());
      }
      break;
    }
    case FieldType::kObject:
      // A nested object is kept as a vector that is empty when the object is absent. The nil
      // element gets no xsi:type, since that is added by WriteObject, which is not called for it.
      if (std::get<std::vector<SoapObject>>(value).empty()) {
        node.append_attribute("xsi:nil") = "true";
      } else {
        WriteObject(node, std::get<std::vector<SoapObject>>(value).front());
      }
      break;
    case FieldType::kArray: {
      const soap::TypeDesc& array = *field.type_desc;
      node.append_attribute("xsi:type") = Qualified(array).c_str();
      // The array's own type comes first and the element type with the count second. An array of
      // two ItemDTO gives NS1:ItemDTO[2]. An empty one gives [0] and no item elements, and is not
      // marked nil.
      node.append_attribute("SOAP-ENC:arrayType") =
          (Qualified(*array.element) + "[" + std::to_string(std::get<std::vector<SoapObject>>(value).size()) + "]").c_str();
      for (const SoapObject& item : std::get<std::vector<SoapObject>>(value)) WriteObject(node.append_child("item"), item);
      break;
    }
  }
}

// The type attribute goes on first, then the fields in described order, with index i pairing each
// description with its value. Objects hold their children by value, so the recursion ends. A class
// without fields leaves an element with nothing but its type.
void WriteObject(pugi::xml_node node, const SoapObject& object) {
  node.append_attribute("xsi:type") = Qualified(object.type()).c_str();
  for (std::size_t i = 0; i < object.fields().size(); ++i) WriteField(node, *object.fields()[i], object.At(i));
}

// Builds the tree in the order in which the text is expected. Moving a namespace declaration
// changes no meaning in XML but does change the bytes, so the order here is part of what is
// compared.
std::string BuildRpcRequest(const std::string& namespace_uri, const std::string& operation,
                            const std::vector<soap::RpcArg>& args) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node envelope = doc.append_child("SOAP-ENV:Envelope");
  envelope.append_attribute("xmlns:SOAP-ENV") = soap::kSoapEnvelopeNs;
  envelope.append_attribute("xmlns:SOAP-ENC") = soap::kSoapEncodingNs;
  envelope.append_attribute("xmlns:xsd") = soap::kXsdNs;
  envelope.append_attribute("xmlns:xsi") = soap::kXsiNs;
  pugi::xml_node body = envelope.append_child("SOAP-ENV:Body");
  body.append_attribute("SOAP-ENV:encodingStyle") = soap::kSoapEncodingNs;
  pugi::xml_node call = body.append_child(("NS1:" + operation).c_str());
  call.append_attribute("xmlns:NS1") = namespace_uri.c_str();
  for (const soap::RpcArg& arg : args) {
    pugi::xml_node part = call.append_child(arg.name.c_str());
    // A null pointer is a parameter without a value: its element is kept and marked nil. Without
    // any arguments the call element has no children and closes itself.
    if (arg.value) {
      WriteObject(part, *arg.value);
    } else {
      part.append_attribute("xsi:nil") = "true";
    }
  }
  return Save(doc);
}

// Differs from the RPC form in small ways that show in the bytes: the encoding name is in lower
// case, the prefix is soap, xsi is declared before xsd, and the parameters carry no types.
std::string BuildLiteralRequest(const std::string& namespace_uri, const std::string& operation,
                                const std::vector<soap::LiteralArg>& args) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node envelope = doc.append_child("soap:Envelope");
  envelope.append_attribute("xmlns:soap") = soap::kSoapEnvelopeNs;
  envelope.append_attribute("xmlns:xsi") = soap::kXsiNs;
  envelope.append_attribute("xmlns:xsd") = soap::kXsdNs;
  pugi::xml_node call = envelope.append_child("soap:Body").append_child(operation.c_str());
  // Set as the default namespace, so the parameter elements below belong to the service namespace
  // without a prefix.
  call.append_attribute("xmlns") = namespace_uri.c_str();
  for (const soap::LiteralArg& arg : args) {
    pugi::xml_node part = call.append_child(arg.name.c_str());
    // The alternatives are tried in turn, and what is neither a string nor a 32-bit integer must
    // be the 64-bit one. An empty string still sets a text node and so gives a start and an end
    // tag.
    if (const auto* text = std::get_if<std::string>(&arg.value)) {
      part.text().set(platform::Cp1252ToUtf8(*text).c_str());
    } else if (const auto* i32 = std::get_if<std::int32_t>(&arg.value)) {
      part.text().set(std::to_string(*i32).c_str());
    } else {
      part.text().set(std::to_string(std::get<std::int64_t>(arg.value)).c_str());
    }
  }
  return Save(doc);
}

}  // namespace reference

TEST(SoapRpcRequest, TextIsByteForByteWhatTheXmlTreeWriterGives) {
  std::string every_byte;
  for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
  // The length of 12 is given because a bare literal would end at the NUL: six letters, the NUL
  // and five more. The long run of x places characters that need conversion far into a text.
  const std::string texts[] = {"",
                               "7891234567890",
                               every_byte,
                               "<senha>&amp;</senha> \"quoted\" 'single' > ]]>",
                               "line\r\nbreaks\rlone\nand\ttab",
                               std::string("before\0after", 12),
                               std::string(5000, 'x') + "\xE7\xE3\x80"};
  const double numbers[] = {0.0, -0.0, 2.5, 1.0 / 3.0, 1e300, std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::nan("")};
  const std::optional<TDateTime> dates[] = {std::nullopt, Date(2010, 3, 15, 13, 45, 30, 123), Date(1, 1, 1),
                                            -700000.0 /* before year 1: written as no date */};
  // Namespaces are written as attribute values, where other characters are escaped than in text,
  // hence the mix of quotes, brackets, line ends and control characters.
  const std::string namespaces[] = {kTestNs, "", "urn:a\"b<c>d&e'f\r\n\tg\x01\x7F\xE7"};
  struct Clock {
    int offset;
  } clocks[] = {{-180}, {0}};

  // The offset goes into every written date. -180 gives the signed form and 0 gives Z, so both
  // shapes are compared.
  for (const Clock& c : clocks) {
    // Built anew in each round and destroyed at its end, so the two clocks are never registered at
    // the same time.
    OffsetClock clock(c.offset);
    for (std::size_t k = 0; k < std::size(texts); ++k) {
      // Each round fills every field type with another of the values above.
      const std::string& text = texts[k];
      // k stops at 6, so this reaches positive infinity at the furthest. Negative infinity and
      // NaN, at indexes 7 and 8, come in through the shifted indexes used for the items below.
      const double number = numbers[k % std::size(numbers)];
      const std::optional<TDateTime> date = dates[k % std::size(dates)];
      SoapObject request(kRequest);
      // k % 3 gives arrays of zero, one and two items, so the empty array is compared too.
      for (std::size_t i = 0; i < k % 3; ++i) {
        SoapObject& item = request.AddItem("arrItemDTO");
        item.SetString("coCodigoBarra", text);
        item.SetString("dsUnidApresentacao", texts[(k + i + 1) % std::size(texts)]);
        item.SetDouble("qtAutorizada", number);
        item.SetDouble("vlPrecoVenda", numbers[(k + i + 3) % std::size(numbers)]);
      }
      request.SetString("coPedido", text);
      request.SetDateTime("dtEmissao", date);
      SoapObject answer(kAnswer);
      answer.SetString("descMensagemErro", text);
      answer.SetDateTime("dtResposta", dates[(k + 1) % std::size(dates)]);
      // The 32-bit limits alternate with k. The 64-bit field below takes its maximum on odd rounds
      // and -k on even ones, which covers zero and small negative numbers.
      answer.SetInt("qtItens", k % 2 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max());
      answer.SetLong("nuSequencia", k % 2 ? std::numeric_limits<std::int64_t>::max() : -static_cast<std::int64_t>(k));
      answer.AddItem("arrItemDTO").SetString("coCodigoBarra", text);
      SoapObject user(kPharmacyUser);
      user.SetString("senha", text);
      user.SetString("usuario", "u");
      SoapObject chain(kNode);  // an object in an object, and a nil one at the end
      chain.SetString("nome", text);
      // Gives three objects in a row. The middle one has no nome set, and the proximo of the last
      // is absent, so empty text, nesting and nil are met in one value.
      chain.SetObject("proximo").SetObject("proximo").SetString("nome", "last");
      static const soap::TypeDesc kEmpty{"VazioDTO", "VazioDTO", {}};
      const SoapObject empty_class(kEmpty);
      // The network-00 request as the client sends it.
      SoapObject solicitacao(fp::kSolicitacaoDTO);
      for (std::size_t i = 0; i < 3; ++i) {
        SoapObject& m = solicitacao.AddItem("arrMedicamentoDTO");
        m.SetString("coCodigoBarra", texts[(k + i) % std::size(texts)]);
        m.SetDouble("qtPrescrita", numbers[(k + i) % std::size(numbers)]);
        m.SetDouble("vlPrecoVenda", 125.5);
      }
      solicitacao.SetDateTime("dtEmissaoReceita", date);
      solicitacao.SetString("nuCpf", text);
      SoapObject credentials(fp::kUsuarioFarmaciaDTO);
      credentials.SetString("senha", text);

      // Holds pointers to the objects of this round, so it has to be built after them and go
      // before they do. The last entry is a call without parameters.
      const std::vector<std::vector<soap::RpcArg>> calls = {
          {{"in0", &request}, {"in1", &user}},
          {{"in0", &answer}, {"in1", nullptr}, {"in2", &chain}, {"in3", &empty_class}},
          {{"in0", &solicitacao}, {"in1", &credentials}},
          {}};
      // Each round compares all four calls under all three namespaces: with seven texts and two
      // clocks that makes 168 comparisons.
      for (const std::string& ns : namespaces) {
        for (const auto& args : calls) {
          // Both texts are built under the same registered clock. Otherwise their dates could
          // carry different offsets.
          const std::string expected = reference::BuildRpcRequest(ns, "executarSolicitacao", args);
          EXPECT_EQ(soap::BuildRpcRequest(ns, "executarSolicitacao", args), expected)
              << "value " << k << ", " << args.size() << " parts, offset " << c.offset;
        }
      }
    }
  }
}

TEST(SoapXsdValues, DoublesReadBackBitForBit) {
  const double cases[] = {0.0,
                          -0.0,
                          2.5,
                          0.1,
                          1.0 / 3.0,
                          -1234567.891,
                          1e20,
                          1e-300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::lowest(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (const double value : cases) {
    const std::string text = soap::FormatDouble(value);
    const double back = soap::ParseDouble(text);
    // The bytes are compared because == takes 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&value, &back, sizeof value), 0) << text;
  }
  // NaN is kept apart from the cases above: it is not equal to itself, and only its being NaN is
  // required here, not its exact bits.
  EXPECT_TRUE(std::isnan(soap::ParseDouble(soap::FormatDouble(std::nan("")))));
}

// Surrounding blanks, an exponent and a leading plus are accepted, and an empty text reads as
// zero. Anything left over after the number is an error, as is a decimal comma.
TEST(SoapXsdValues, ReadsTheLexicalFormsPeersSend) {
  EXPECT_EQ(soap::ParseDouble(" 1.5E3 "), 1500.0);
  EXPECT_EQ(soap::ParseDouble("+2"), 2.0);
  EXPECT_EQ(soap::ParseDouble(""), 0.0);
  EXPECT_EQ(soap::ParseDouble("-INF"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(soap::ParseInteger(" -42 ", -100, 100), -42);
  for (const char* bad : {"abc", "1,5", "2.5x", "--1"}) {
    EXPECT_THROW(soap::ParseDouble(bad), SoapError) << bad;
  }
  // One above the 32-bit maximum. The limits are passed by the caller, so the same parser can
  // serve both integer widths, and a value outside them is refused, not wrapped.
  EXPECT_THROW(soap::ParseInteger("2147483648", -2147483648LL, 2147483647LL), SoapError);
}

// The value is taken as local time and never shifted: the same midnight stays 00:00:00 under -180
// and under -120, and only the suffix changes. An offset of 330 minutes is 5 hours and 30 minutes,
// so +05:30.
TEST(SoapXsdValues, DateTimeIsLocalTimeWithTheOffsetInForceWhenWritten) {
  struct Case {
    int offset;
    TDateTime value;
    const char* text;
  } cases[] = {
      {-180, Date(2010, 3, 15), "2010-03-15T00:00:00.000-03:00"},
      {-120, Date(2010, 3, 15), "2010-03-15T00:00:00.000-02:00"},
      {0, Date(1999, 12, 31, 23, 59, 59, 999), "1999-12-31T23:59:59.999Z"},
      {330, Date(2024, 2, 29, 13, 45, 30, 123), "2024-02-29T13:45:30.123+05:30"},
  };
  for (const Case& c : cases) {
    OffsetClock clock(c.offset);
    EXPECT_EQ(soap::FormatDateTime(c.value), c.text);
  }
}

// The offset is checked for its form but not applied: 13:45:30.123-03:00 reads as 13:45:30.123,
// and a time with Z or with no offset keeps its clock time as well. The result thus does not
// depend on the offset of the machine running the test.
TEST(SoapXsdValues, ReadsDateTimeAsWritten) {
  EXPECT_DOUBLE_EQ(*soap::ParseDateTime("2010-03-15T13:45:30.123-03:00"),
                   Date(2010, 3, 15, 13, 45, 30, 123));
  EXPECT_DOUBLE_EQ(*soap::ParseDateTime("2010-03-15T00:00:00Z"), Date(2010, 3, 15));
  EXPECT_DOUBLE_EQ(*soap::ParseDateTime("2010-03-15T08:00:00.5"), Date(2010, 3, 15, 8, 0, 0, 500));
  // Blank text is a missing date and not an error, which matches the empty element written for
  // one.
  EXPECT_FALSE(soap::ParseDateTime("  ").has_value());
  // In turn: no time part, a day that February lacks, an hour out of range, an incomplete offset,
  // and a day-first date.
  for (const char* bad : {"2010-03-15", "2010-02-30T00:00:00", "2010-03-15T25:00:00",
                          "2010-03-15T00:00:00+3", "15/03/2010 00:00:00"}) {
    EXPECT_THROW(soap::ParseDateTime(bad), SoapError) << bad;
  }
}

// Fields are found by name, so their order is free, unknown elements are skipped and those left
// out keep their defaults. Values come here with and without xsi:type, since the type description
// says how to read each one.
TEST(SoapRpcResponse, ReadsInlineValuesByElementName) {
  const std::string body = Envelope(
      "<ns1:opResponse xmlns:ns1=\"http://travix.local/teste/\">"
      "<opReturn xsi:type=\"ns1:RespostaDTO\">"
      "<nuAutorizacao xsi:type=\"xsd:string\">42</nuAutorizacao>"  // out of order on purpose
      "<desconhecido>ignored</desconhecido>"
      "<arrItemDTO soapenc:arrayType=\"ns1:ItemDTO[2]\">"
      "<item><coCodigoBarra>789</coCodigoBarra><qtAutorizada>2.5</qtAutorizada></item>"
      "<item><dsUnidApresentacao><![CDATA[caixa <10>]]></dsUnidApresentacao></item>"
      "</arrItemDTO>"
      "<descMensagemErro xsi:nil=\"true\"/>"
      "<inResultado>Usu\xC3\xA1rio ok</inResultado>"
      "<dtResposta>2010-03-15T10:00:00.000-03:00</dtResposta>"
      "<qtItens>2</qtItens><nuSequencia>9000000000</nuSequencia>"
      "</opReturn></ns1:opResponse>");
  const SoapObject answer = soap::ReadRpcResponse(Ok(body), kAnswer);
  EXPECT_EQ(answer.String("nuAutorizacao"), "42");
  // A nil string reads as the empty string, so a caller cannot tell it from an empty one.
  EXPECT_EQ(answer.String("descMensagemErro"), "");
  EXPECT_EQ(answer.String("inResultado"), "Usu\xE1rio ok");
  EXPECT_DOUBLE_EQ(*answer.DateTime("dtResposta"), Date(2010, 3, 15, 10));
  EXPECT_EQ(answer.Int("qtItens"), 2);
  // Larger than 32 bits can hold, so it would fail if the field were read as an int.
  EXPECT_EQ(answer.Long("nuSequencia"), 9000000000LL);
  // An ASSERT, because the lines below index the array and must not run if it is shorter.
  ASSERT_EQ(answer.Array("arrItemDTO").size(), 2u);
  EXPECT_EQ(answer.Array("arrItemDTO")[0].String("coCodigoBarra"), "789");
  EXPECT_EQ(answer.Array("arrItemDTO")[0].Double("qtAutorizada"), 2.5);
  EXPECT_EQ(answer.Array("arrItemDTO")[1].String("dsUnidApresentacao"), "caixa <10>");
  // The second item has no qtAutorizada element, so the field reads as zero.
  EXPECT_EQ(answer.Array("arrItemDTO")[1].Double("qtAutorizada"), 0.0);
}

// The reader has to follow opReturn to id0, its array to id3, and the items from there to id1 and
// id2. Simple values may be references as well: vlPrecoVenda of id2 leads to id4 and so to 10.25.
TEST(SoapRpcResponse, ReadsMultiReferenceValues) {
  // The shape Java stacks send by default: the return, the array and its elements all stand as
  // multiRef elements beside the response element, in any order.
  const std::string body = Envelope(
      "<ns1:opResponse soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:ns1=\"http://travix.local/teste/\"><opReturn href=\"#id0\"/></ns1:opResponse>"
      "<multiRef id=\"id2\" soapenc:root=\"0\" xsi:type=\"ns1:ItemDTO\" "
      "xmlns:ns1=\"http://travix.local/teste/\"><coCodigoBarra>B</coCodigoBarra>"
      "<vlPrecoVenda href=\"#id4\"/></multiRef>"
      "<multiRef id=\"id0\" soapenc:root=\"0\" xsi:type=\"ns1:RespostaDTO\" "
      "xmlns:ns1=\"http://travix.local/teste/\">"
      "<arrItemDTO href=\"#id3\"/><inResultado href=\"#id5\"/><nuAutorizacao>7</nuAutorizacao>"
      "</multiRef>"
      "<multiRef id=\"id3\" soapenc:root=\"0\" soapenc:arrayType=\"ns1:ItemDTO[3]\" "
      "xmlns:ns1=\"http://travix.local/teste/\">"
      "<item href=\"#id1\"/><item href=\"#id2\"/><item xsi:nil=\"true\"/></multiRef>"
      "<multiRef id=\"id1\" soapenc:root=\"0\"><coCodigoBarra>A</coCodigoBarra></multiRef>"
      "<multiRef id=\"id4\" soapenc:root=\"0\" xsi:type=\"xsd:double\">10.25</multiRef>"
      "<multiRef id=\"id5\" soapenc:root=\"0\" xsi:type=\"xsd:string\">00</multiRef>");
  const SoapObject answer = soap::ReadRpcResponse(Ok(body), kAnswer);
  EXPECT_EQ(answer.String("nuAutorizacao"), "7");
  EXPECT_EQ(answer.String("inResultado"), "00");
  const auto& items = answer.Array("arrItemDTO");
  ASSERT_EQ(items.size(), 3u);
  // The order of the references counts, not that of the multiRef elements: id1 stands after id2 in
  // the body but is the first item. It also has no xsi:type, so its class comes from the described
  // array.
  EXPECT_EQ(items[0].String("coCodigoBarra"), "A");
  EXPECT_EQ(items[1].String("coCodigoBarra"), "B");
  EXPECT_EQ(items[1].Double("vlPrecoVenda"), 10.25);
  EXPECT_EQ(items[2].String("coCodigoBarra"), "");  // a nil element still counts
}

// Two guards are told apart here. A ring of bare references never reaches a value, while an object
// that refers to itself yields a new nested object at each step and is stopped by depth. The last
// case has neither and is stopped by the number of values.
TEST(SoapRpcResponse, RefusesAnswersItCannotRead) {
  // A thousand references to one array of two thousand references: two million values read
  // from a body of a few dozen kilobytes.
  std::string many = "<multiRef id=\"arr\">";
  for (int i = 0; i < 2000; ++i) many += "<item href=\"#it\"/>";
  many += "</multiRef>";
  std::string outer;
  for (int i = 0; i < 1000; ++i) outer += "<arrItemDTO href=\"#arr\"/>";
  // what labels the case in failure messages, and text is a part of the error message that shows
  // which check refused the body.
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  } cases[] = {
      {"no return element", Envelope("<opResponse/>"), "no return element"},
      {"nil return", Envelope("<opResponse><opReturn xsi:nil=\"true\"/></opResponse>"),
       "no answer object"},
      {"bad double",
       Envelope("<opResponse><r><arrItemDTO><item><qtAutorizada>x</qtAutorizada></item>"
                "</arrItemDTO></r></opResponse>"),
       "\"x\" as a double"},
      {"dangling reference",
       Envelope("<opResponse><r><nuAutorizacao href=\"#nowhere\"/></r></opResponse>"),
       "missing element"},
      {"references in a ring",
       Envelope("<opResponse><r href=\"#a\"/></opResponse><multiRef id=\"a\" href=\"#b\"/>"
                "<multiRef id=\"b\" href=\"#a\"/>"),
       "without end"},
      {"object holding itself",
       Envelope("<opResponse><r href=\"#n\"/></opResponse>"
                "<multiRef id=\"n\"><nome>x</nome><proximo href=\"#n\"/></multiRef>"),
       "nested too deeply"},
      {"shared references fanning out",
       Envelope("<opResponse><r>" + outer +
                "</r></opResponse>" + many + "<multiRef id=\"it\"><coCodigoBarra>1</coCodigoBarra></multiRef>"),
       "too many values"},
  };
  for (const Case& c : cases) {
    // The label also picks the type: only kNode has the proximo field that lets an object hold
    // itself. Renaming that case without changing this comparison would read it as the wrong type.
    const TypeDesc& type = std::string(c.what) == "object holding itself" ? kNode : kAnswer;
    try {
      // Caught by hand and not with EXPECT_THROW, because both the kind and the message are
      // examined. An error of the right kind from another check would otherwise pass.
      soap::ReadRpcResponse(Ok(c.body), type);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const SoapError& e) {
      EXPECT_EQ(e.kind(), SoapError::Kind::kAnswer) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// The integer types are spelled out in braces because they choose the alternative the argument
// holds. 12345678901 does not fit in 32 bits and so needs the 64-bit one.
TEST(SoapLiteralRequest, HoldsOneChildPerParameterInTheServiceNamespace) {
  const std::string text = soap::BuildLiteralRequest(
      "http://travix.local/concentrador/", "WS_Fech_Transac",
      {{"cIdentifica", std::string("<a>\xE9</a>")}, {"nCPF", std::int64_t{12345678901}},
       {"nNSU_host", std::int32_t{-7}}});
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str())) << text;
  const pugi::xml_node call = doc.first_element_by_path("soap:Envelope/soap:Body/WS_Fech_Transac");
  ASSERT_TRUE(call) << text;
  EXPECT_STREQ(call.attribute("xmlns").value(), "http://travix.local/concentrador/");
  EXPECT_EQ(ChildNames(call), (std::vector<std::string>{"cIdentifica", "nCPF", "nNSU_host"}));
  // Markup inside a string is sent as text, not as elements, so it comes back whole after parsing,
  // with E9 turned into C3 A9.
  EXPECT_STREQ(call.child("cIdentifica").child_value(), "<a>\xC3\xA9</a>");
  EXPECT_STREQ(call.child("nCPF").child_value(), "12345678901");
  EXPECT_STREQ(call.child("nNSU_host").child_value(), "-7");
}

// The exact text the services have always received: escapes in text and in the namespace, code
// page conversion, a text cut at a NUL byte, an empty text, integers, an operation without
// parameters.
TEST(SoapLiteralRequest, TextIsByteForByteWhatTheXmlTreeWriterGives) {
  std::string every_byte;
  for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
  // The last text puts a run of characters to escape and a control character right after a long
  // plain stretch and the converted bytes, so changes between copying, converting and escaping are
  // compared.
  const std::string texts[] = {"", every_byte, "&lt;Produto&gt; <a b=\"c\">d & e</a> ]]>",
                               "line\r\nbreaks\rlone\nand\ttab", std::string("before\0after", 12),
                               std::string(5000, 'x') + "\xE7\xE3\x80" + std::string(17, '<') + "\x01"};
  const std::string namespaces[] = {"http://tempuri.org/", "", "urn:a\"b<c>d&e'f\r\n\tg\x01\x7F\xE7"};
  for (const std::string& ns : namespaces) {
    // Without parameters the operation element has no children, which gives another closing form
    // than an element with an empty text.
    EXPECT_EQ(soap::BuildLiteralRequest(ns, "WS_Sonda", {}), reference::BuildLiteralRequest(ns, "WS_Sonda", {}));
    for (std::size_t k = 0; k < std::size(texts); ++k) {
      // The second string is the next text in the list, wrapping at the end, so each text is
      // written in both places. The 64-bit number starts at 0 and falls with k, while the 32-bit
      // one goes from 7 down to 2.
      const std::vector<soap::LiteralArg> args = {{"cIdentifica", texts[k]},
                                                  {"cProdutos", texts[(k + 1) % std::size(texts)]},
                                                  {"nCPF", std::int64_t{-12345678901} * static_cast<std::int64_t>(k)},
                                                  {"nNSU_host", std::int32_t{7} - static_cast<std::int32_t>(k)}};
      EXPECT_EQ(soap::BuildLiteralRequest(ns, "WS_Efet_Transac", args),
                reference::BuildLiteralRequest(ns, "WS_Efet_Transac", args))
          << k;
    }
  }
}

// Compares with text spelled out by hand and not with the tree writer, so a change in pugixml's
// own output that both sides shared would still be noticed here.
TEST(SoapLiteralRequest, IsWrittenExactly) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
  const std::string tail = "</soap:Body></soap:Envelope>";
  // Text and attribute values differ: in text > becomes &gt; while quotes, tab and line feed stay
  // as they are; in the namespace > stays while the double quote and the tab become references.
  // The carriage return and \x01 are references in text. The length of 28 takes in the NUL, at
  // which the output stops, so "cut" does not appear.
  EXPECT_EQ(soap::BuildLiteralRequest(
                "http://x/?a=1&b=\"<2>\"\t'", "WS_Op",
                {{"cTexto", std::string("a&b<c>d\"e'f\tg\nh\ri\x01j\xE9k\x80l\x81" "\0cut", 28)},
                 {"cVazio", std::string()},
                 {"nCPF", std::int64_t{-12345678901}},
                 {"nNSU", std::int32_t{7}}}),
            head +
                "<WS_Op xmlns=\"http://x/?a=1&amp;b=&quot;&lt;2>&quot;&#09;'\">"
                "<cTexto>a&amp;b&lt;c&gt;d\"e'f\tg\nh&#13;i&#01;j\xC3\xA9k\xE2\x82\xACl\xC2\x81</cTexto>"
                "<cVazio></cVazio><nCPF>-12345678901</nCPF><nNSU>7</nNSU></WS_Op>" +
                tail);
  // No parameters: the operation closes itself, whereas cVazio above has a start and an end tag
  // around its empty text.
  EXPECT_EQ(soap::BuildLiteralRequest("http://x/", "WS_Sonda", {}), head + "<WS_Sonda xmlns=\"http://x/\"/>" + tail);
}

TEST(SoapLiteralResponse, IsTheTextOfTheResultElement) {
  // The reader gets the bare operation name and looks for the elements named after it with
  // Response and Result added.
  const auto read = [](const std::string& inner) {
    return soap::ReadLiteralResponse(Ok(Envelope(inner)), "WS_Busc_Projetos");
  };
  // One level of escaping is removed and the text goes back to the code page, so C3 A9 becomes E9.
  // The XML inside is returned as a string and not parsed further.
  EXPECT_EQ(read("<WS_Busc_ProjetosResponse xmlns=\"http://travix.local/concentrador/\">"
                 "<WS_Busc_ProjetosResult>&lt;R&gt;Jos\xC3\xA9&lt;/R&gt;</WS_Busc_ProjetosResult>"
                 "</WS_Busc_ProjetosResponse>"),
            "<R>Jos\xE9</R>");
  EXPECT_EQ(read("<WS_Busc_ProjetosResponse><WS_Busc_ProjetosResult><![CDATA[<R/>]]>"
                 "</WS_Busc_ProjetosResult></WS_Busc_ProjetosResponse>"),
            "<R/>");
  // Text, CDATA and text again: joined in their order.
  EXPECT_EQ(read("<WS_Busc_ProjetosResponse><WS_Busc_ProjetosResult>&lt;R&gt;<![CDATA[<a/>]]>&lt;/R&gt;"
                 "</WS_Busc_ProjetosResult></WS_Busc_ProjetosResponse>"),
            "<R><a/></R>");
  // A null string: ASP.NET leaves the Result out.
  EXPECT_EQ(read("<WS_Busc_ProjetosResponse/>"), "");
  // A missing Result is an empty answer, but a missing Response element is an error, and its
  // message must name the element that was expected.
  try {
    read("<WS_Sonda_Response/>");
    ADD_FAILURE() << "no error";
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kAnswer);
    EXPECT_NE(std::string(e.what()).find("WS_Busc_ProjetosResponse"), std::string::npos);
  }
}

}  // namespace
}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// The answer read from its text reads what the tree reader reads, and leaves every form it does not
// take to the tree reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "farmaciapopular/messages.h"
#include "soap/describe.h"
#include "soap/encoded.h"
#include "soap/soap_error.h"
#include "soap/test_messages.h"

namespace travix::testing {
namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soapenv:Body>";
const std::string kTail = "</soapenv:Body></soapenv:Envelope>";

std::string Envelope(const std::string& body) { return kHead + body + kTail; }
std::string Answer(const std::string& ret) { return Envelope("<ns1:opResponse xmlns:ns1=\"urn:t\">" + ret + "</ns1:opResponse>"); }

// What the tree reader makes of the answer: the object, or the error.
std::string ByTree(const std::string& body, int status = 200) {
  soap::HttpResponse response{status, "", "text/xml", body, {}};
  try {
    return Describe(soap::ReadRpcAnswerTree(response, kAnswer));
  } catch (const soap::SoapError& e) {
    return std::string("error: ") + e.what();
  }
}

std::string SeedFile(const std::string& name) {
  std::ifstream in(std::string(TRAVIX_SOURCE_DIR) + "/fuzz/corpus/soap_answer/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SoapAnswerText, ReadsThePlainFormsAsTheTreeReaderDoes) {
  const std::string item = "<coCodigoBarra>789</coCodigoBarra><qtAutorizada>2.5</qtAutorizada>";
  const struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"inline values, out of order, unknown elements",
       Answer("<r><nuAutorizacao>42</nuAutorizacao><desconhecido><a>b</a></desconhecido>"
              "<arrItemDTO><item>" + item + "</item><item/></arrItemDTO><qtItens> 7 </qtItens>"
              "<nuSequencia>9000000000</nuSequencia><dtResposta>2010-03-15T10:00:00.000-03:00</dtResposta></r>")},
      {"multi-reference values, the shared one twice, ids first come first served",
       Envelope("<ns1:opResponse xmlns:ns1=\"urn:t\"><r href=\"#id0\"/></ns1:opResponse>"
                "<multiRef id=\"id0\"><arrItemDTO href=\"#id1\"/><inResultado href=\"#s\"/></multiRef>"
                "<multiRef id=\"id1\"><item href=\"#i\"/><item href=\"#i\"/><item xsi:nil=\"true\"/></multiRef>"
                "<multiRef id=\"i\"><coCodigoBarra><x id=\"s\">inner</x>A</coCodigoBarra></multiRef>"
                "<multiRef id=\"s\">second</multiRef>")},
      {"the five references, in text and in attributes",
       Answer("<r><inResultado>&lt;a&gt; &amp; &apos;b&apos; &quot;c&quot;</inResultado>"
              "<nuAutorizacao xsi:nil=\"&apos;true&apos;\" a='&quot;'>x&amp;y</nuAutorizacao></r>")},
      {"blank runs, mixed text, text after a child",
       Answer("<r>\n  <inResultado>  a <b>skipped</b> \n <c/>c  </inResultado>\n"
              "<nuAutorizacao>\n\t</nuAutorizacao><descMensagemErro><i/> after</descMensagemErro></r>")},
      {"nil: any prefix, blanks, tab, 1, false, only the first one counts",
       Answer("<r><inResultado a:nil=\" true \">x</inResultado><nuAutorizacao nil=\"\ttrue\n\">x</nuAutorizacao>"
              "<descMensagemErro xsi:nil=\"1\">x</descMensagemErro><qtItens xsi:nil=\"false\" nil=\"true\">3</qtItens></r>")},
      {"quotes of both kinds, blanks around the equals sign, > in a value",
       Answer("<r ><inResultado   id = 'x\"y'  b=\">\" >v</inResultado ><nuAutorizacao\n/></r >")},
      {"text in UTF-8, names beyond ASCII",
       Answer("<r><inResultado>Jos\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80</inResultado><n\xC3\xA3o>x</n\xC3\xA3o></r>")},
      {"no declaration, blanks before the envelope",
       "\n  " + Answer("<r><nuAutorizacao>1</nuAutorizacao></r>").substr(38)},
      {"a nil answer object", Answer("<r xsi:nil=\"true\"/>")},
      {"the network-00 seeds", SeedFile("AUT-multiref.xml")},
  };
  for (const Case& c : cases) {
    soap::HttpResponse response{200, "", "text/xml", c.body, {}};
    const auto text = soap::ReadRpcAnswerText(response, kAnswer);
    const std::string tree = ByTree(c.body);
    if (std::string(c.what) == "a nil answer object") {
      EXPECT_FALSE(text) << c.what;  // an error: left to the tree reader, which gives it
      EXPECT_NE(tree.find("no answer object"), std::string::npos) << tree;
      continue;
    }
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(Describe(*text), tree) << c.what;
  }
  // The seeds as the answers of network 00 they are.
  for (const char* seed : {"AUT-multiref.xml", "CNC-inline.xml", "PAT-multiref.xml"}) {
    const std::string body = SeedFile(seed);
    ASSERT_FALSE(body.empty()) << seed;
    for (const auto* type : {&fp::kAutorizacaoDTO, &fp::kRetornoPesquisaDTO, &fp::kConfirmacaoEstornoDTO}) {
      soap::HttpResponse response{200, "", "text/xml", body, {}};
      soap::HttpResponse copy = response;
      const auto text = soap::ReadRpcAnswerText(response, *type);
      ASSERT_TRUE(text) << seed;
      EXPECT_EQ(Describe(*text), Describe(soap::ReadRpcAnswerTree(copy, *type))) << seed;
    }
  }
}

TEST(SoapAnswerText, LeavesEveryOtherFormToTheTreeReader) {
  const std::string value = "<r><inResultado>v</inResultado></r>";
  const struct Case {
    const char* what;
    std::string body;
    int status;
  } cases[] = {
      {"CDATA", Answer("<r><inResultado><![CDATA[<v>]]></inResultado></r>"), 200},
      {"a comment", Answer("<r><!-- c --><inResultado>v</inResultado></r>"), 200},
      {"an instruction", Answer("<r><?pi x?>" + value.substr(3)), 200},
      {"a document type", "<!DOCTYPE x>" + Envelope(value), 200},
      {"a character reference", Answer("<r><inResultado>a&#10;b&#x41;</inResultado></r>"), 200},
      {"another reference", Answer("<r><inResultado>a &copy; b &amp c</inResultado></r>"), 200},
      {"a carriage return", Answer("<r><inResultado>a\r\nb</inResultado></r>"), 200},
      {"a NUL byte", Answer(value) + std::string(1, '\0'), 200},
      {"a byte order mark", "\xEF\xBB\xBF" + Answer(value), 200},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Answer(value).substr(38), 200},
      {"a second top-level element", Answer(value) + "<x/>", 200},
      {"text after the envelope", Answer(value) + " x", 200},
      {"a < in an attribute", Answer("<r a=\"<\">" + value.substr(3)), 200},
      {"an id with a reference in it", Answer(value) + "", 200},
      {"a fault", Envelope("<soapenv:Fault><faultcode>c</faultcode><faultstring>s</faultstring></soapenv:Fault>"), 500},
      {"a fault with status 200", Envelope("<soapenv:Fault><faultstring>s</faultstring></soapenv:Fault>"), 200},
      {"an HTTP error", Answer(value), 500},
      {"tags that do not match", Answer("<r><inResultado>v</inResultadx></r>"), 200},
      {"an element left open", kHead + "<ns1:opResponse><r>", 200},
      {"no envelope", "<x>" + value + "</x>", 200},
      {"not XML", "Service Unavailable", 200},
      {"no return element", Envelope("<ns1:opResponse/>"), 200},
      {"a reference to nothing", Answer("<r href=\"#none\"/>"), 200},
      {"a value that is no number", Answer("<r><qtItens>x</qtItens></r>"), 200},
  };
  for (const Case& c : cases) {
    std::string body = c.body;
    if (std::string(c.what) == "an id with a reference in it") {
      body = Envelope("<ns1:opResponse><r href=\"#a&amp;b\"/></ns1:opResponse><multiRef id=\"a&amp;b\">"
                      "<inResultado>v</inResultado></multiRef>");
    }
    soap::HttpResponse response{c.status, "", "text/xml", body, {}};
    EXPECT_FALSE(soap::ReadRpcAnswerText(response, kAnswer)) << c.what;
    // Read (or refused) as the tree reader reads it.
    std::string read;
    try {
      read = Describe(soap::ReadRpcResponse(response, kAnswer));
    } catch (const soap::SoapError& e) {
      read = std::string("error: ") + e.what();
    }
    EXPECT_EQ(read, ByTree(body, c.status)) << c.what;
  }
}

}  // namespace
}  // namespace travix::testing

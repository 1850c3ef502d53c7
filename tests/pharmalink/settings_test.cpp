// SPDX-License-Identifier: Apache-2.0
// The ConcentradorSoap declarations against the service's WSDL, the connection settings read for
// each call, and the password masking.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "pharmalink/concentrador.h"
#include "pharmalink/host_settings.h"
#include "pharmalink/password_mask.h"
#include "pl_support.h"

namespace travix::testing {
namespace {

using pl::ParamType;
using pl::TDadosHost;

// ---- the port type ------------------------------------------------------------------------------

std::string SchemaType(ParamType type) {
  // The s: prefix is compared as plain text, so it has to be the one the WSDL itself uses. A
  // ParamType outside the three cases gives "?", which equals neither a real schema type nor an
  // empty one, so the comparison fails.
  switch (type) {
    case ParamType::kString: return "s:string";
    case ParamType::kInt64: return "s:long";
    case ParamType::kInt32: return "s:int";
  }
  return "?";
}

// Checks the operation table against the WSDL on disk: names and order against the port type,
// parameters against the schema elements, and the SOAPAction against the binding. An operation
// added to one side only makes the name lists differ.
TEST(ConcentradorSoap, DeclaresTheSeventeenOperationsOfTheWsdl) {
  pugi::xml_document wsdl;
  ASSERT_TRUE(wsdl.load_file((std::string(TRAVIX_WSDL_DIR) + "/Concentrador.wsdl").c_str()));
  const pugi::xml_node root = wsdl.document_element();
  EXPECT_STREQ(root.attribute("targetNamespace").value(), pl::kDefaultNamespace);
  // pugixml matches names as written, prefix included, and a child that isn't found is an empty
  // node whose attributes read as "". A WSDL with other prefixes therefore shows up as failed
  // comparisons, not as a crash.
  const pugi::xml_node schema = root.child("wsdl:types").child("s:schema");
  const pugi::xml_node binding = root.child("wsdl:binding");

  std::vector<std::string> port_type;
  for (pugi::xml_node op : root.child("wsdl:portType").children("wsdl:operation")) {
    port_type.push_back(op.attribute("name").value());
  }
  std::vector<std::string> declared;
  for (const pl::OperationDesc& op : pl::ConcentradorOperations()) declared.push_back(op.name);
  EXPECT_EQ(declared, port_type);  // all seventeen, in the same order

  for (const pl::OperationDesc& op : pl::ConcentradorOperations()) {
    const pugi::xml_node element = schema.find_child_by_attribute("s:element", "name", op.name);
    // Asserted because an empty node would give an empty parameter list, which an operation
    // declared without parameters would match.
    ASSERT_TRUE(element) << op.name;
    std::vector<std::string> expected, described;
    for (pugi::xml_node e : element.child("s:complexType").child("s:sequence").children("s:element")) {
      expected.push_back(std::string(e.attribute("name").value()) + " " + e.attribute("type").value());
    }
    for (const pl::ParamDesc& p : op.params) described.push_back(std::string(p.name) + " " + SchemaType(p.type));
    EXPECT_EQ(described, expected) << op.name;
    // The binding's SOAPAction is what the client sends: namespace + operation.
    const pugi::xml_node bound = binding.find_child_by_attribute("wsdl:operation", "name", op.name);
    EXPECT_EQ(std::string(bound.child("soap:operation").attribute("soapAction").value()),
              std::string(pl::kDefaultNamespace) + op.name);
    EXPECT_STREQ(bound.child("soap:operation").attribute("style").value(), "document");
  }
  const pugi::xml_node port = root.child("wsdl:service").child("wsdl:port");
  EXPECT_STREQ(root.child("wsdl:service").attribute("name").value(), "Concentrador");
  EXPECT_STREQ(port.attribute("name").value(), "ConcentradorSoap");
  EXPECT_TRUE(std::string(port.child("soap:address").attribute("location").value()).ends_with(pl::kDefaultServicePath));
}

// The exception type tells how far a call got: std::logic_error for arguments that don't fit the
// declaration, soap::SoapError once it was attempted over the network. The closed loopback port
// makes that attempt fail without a server.
TEST(ConcentradorSoap, ACallThatDoesNotMatchItsDeclarationIsRefused) {
  soap::SoapClient client(pl::ConcentradorBinding(pl::kDefaultNamespace));
  client.SetUrl("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  pl::ConcentradorSoap service(client);
  EXPECT_THROW(service.Call(pl::ConcentradorOp::WS_Sonda, {std::string("a")}), std::logic_error);
  // The text "1" isn't converted to the declared number: the argument's C++ type has to match, as
  // the std::int32_t in the next call does.
  EXPECT_THROW(service.Call(pl::ConcentradorOp::WS_RemoveSonda, {std::string("1"), std::string("c")}),
               std::logic_error);
  EXPECT_THROW(service.Call(pl::ConcentradorOp::WS_RemoveSonda, {std::int32_t{1}, std::string("c")}),
               soap::SoapError);  // declared right: it goes out (and finds no one)
}

// ---- host settings ----------------------------------------------------------------------------------

class HostSettingsTest : public PharmaLinkTest {
 protected:
  TDadosHost Load() {
    TDadosHost host;
    pl::prcCarregarHost(host);
    return host;
  }
};

TEST_F(HostSettingsTest, FreshFileGetsTheDefaultsWrittenBackInReadingOrder) {
  SetSetting(kSection, "URL", "");  // an empty value counts as missing
  const TDadosHost host = Load();
  EXPECT_EQ(host.URL, "http://concentrador.pharmalink.invalid/");
  EXPECT_EQ(host.Servico, "concentrador/concentrador.asmx");
  EXPECT_EQ(host.Porta, "");
  EXPECT_EQ(host.TipoConexao, "ftpDirect");
  EXPECT_EQ(host.Timeout, 25000);
  EXPECT_EQ(host.Usuario, "");
  EXPECT_EQ(host.Acesso, "");
  // Porta is written back though its default is empty, while the timeout, which also fell back to
  // a default, gets no key.
  EXPECT_EQ(SectionKeys(kSection), (std::vector<std::string>{"URL", "Porta", "Servico", "Tipo de Conexao"}));
  EXPECT_TRUE(Contains(Ini(), "URL=http://concentrador.pharmalink.invalid/\r\n")) << Ini();
  // With the defaults the call goes straight to the service path on the default host.
  const pl::Endpoint endpoint = pl::EndpointOf(host);
  EXPECT_EQ(endpoint.url, "http://concentrador.pharmalink.invalid/concentrador/concentrador.asmx");
  EXPECT_EQ(endpoint.wsdl_location, "");
  EXPECT_EQ(endpoint.proxy, "");
}

TEST_F(HostSettingsTest, StoredValuesWinAndAreKeptAsWritten) {
  SetSetting(kSection, "URL", "https://pl.example.test/");
  SetSetting(kSection, "Servico", "outro/caminho.asmx");
  SetSetting(kSection, "Porta", "P1");
  SetSetting(kSection, "Tipo de Conexao", "ftpProxy");
  SetSetting(kSection, "Proxy", "proxy.lan");
  SetSetting(kSection, "Proxy Porta", "3128");
  SetSetting(kSection, "Proxy Usuario", "pu");
  SetSetting(kSection, "Proxy Acesso", "pa");
  SetSetting(kSection, "Proxy Conexao", "pc");
  SetSetting(kSection, "Host Timeout", "3000");
  // Taken after the last SetSetting and compared as a whole after the load, so a rewrite with the
  // same values in another order or spacing would fail too.
  const std::string before = Ini();
  const TDadosHost host = Load();
  EXPECT_EQ(host.URL, "https://pl.example.test/");
  EXPECT_EQ(host.Servico, "outro/caminho.asmx");
  EXPECT_EQ(host.Porta, "P1");
  EXPECT_EQ(host.TipoConexao, "ftpProxy");
  EXPECT_EQ(host.Proxy, "proxy.lan");
  EXPECT_EQ(host.ProxyPorta, "3128");
  EXPECT_EQ(host.ProxyUsuario, "pu");
  EXPECT_EQ(host.ProxyAcesso, "pa");
  EXPECT_EQ(host.ProxyConexao, "pc");
  EXPECT_EQ(host.Timeout, 3000);
  EXPECT_EQ(Ini(), before);
}

TEST_F(HostSettingsTest, HostTimeoutFallsBackTo25000) {
  // The rows share one settings file: the row without a key has to come first, because a stored
  // value stays until a later row replaces it. Zero, negative and non-numeric values give 25000,
  // while " 40 " loses its blanks and counts as 40.
  const struct {
    const char* stored;  // nullptr: no key
    int timeout;
  } cases[] = {{nullptr, 25000}, {"0", 25000}, {"-5", 25000}, {"abc", 25000}, {" 40 ", 40}};
  for (const auto& c : cases) {
    if (c.stored) SetSetting(kSection, "Host Timeout", c.stored);
    EXPECT_EQ(Load().Timeout, c.timeout) << (c.stored ? c.stored : "(none)");
  }
}

TEST_F(HostSettingsTest, NamespaceIsReadButNeverWritten) {
  EXPECT_EQ(pl::ServiceNamespace(), "http://tempuri.org/");
  // Has to be checked before the next line puts the key there itself.
  EXPECT_FALSE(Contains(Ini(), "Namespace"));
  SetSetting(kSection, "Namespace", "http://outro.exemplo/");
  EXPECT_EQ(pl::ServiceNamespace(), "http://outro.exemplo/");
}

TEST(PharmaLinkEndpoint, WsdlModeDirectModeAndProxy) {
  const struct {
    const char* url;
    const char* proxy;
    const char* proxy_port;
    pl::Endpoint expected;
  } cases[] = {
      {"http://h/", "", "", {"http://h/svc.asmx", "", "", "", ""}},
      {"http://h/svc.asmx?WSDL", "", "", {"", "http://h/svc.asmx?WSDL", "Svc", "Port", ""}},
      {"http://h/Wsdl/x", "", "", {"", "http://h/Wsdl/x", "Svc", "Port", ""}},
      {"http://h/", "proxy.lan", "", {"http://h/svc.asmx", "", "", "", "proxy.lan"}},
      {"http://h/", "proxy.lan", "3128", {"http://h/svc.asmx", "", "", "", "proxy.lan:3128"}},
  };
  for (const auto& c : cases) {
    TDadosHost host;
    host.URL = c.url;
    // Servico plays two parts: the service's name in WSDL mode, the path after the URL in direct
    // mode. An empty expected url marks the WSDL rows.
    host.Servico = c.expected.url.empty() ? "Svc" : "svc.asmx";
    host.Porta = "Port";
    host.Proxy = c.proxy;
    // The port is joined to the proxy with a colon only when there is one: "proxy.lan" and "3128"
    // give "proxy.lan:3128", an empty port gives "proxy.lan" alone.
    host.ProxyPorta = c.proxy_port;
    const pl::Endpoint e = pl::EndpointOf(host);
    EXPECT_EQ(e.url, c.expected.url) << c.url;
    EXPECT_EQ(e.wsdl_location, c.expected.wsdl_location) << c.url;
    EXPECT_EQ(e.wsdl_service, c.expected.wsdl_service) << c.url;
    EXPECT_EQ(e.wsdl_port, c.expected.wsdl_port) << c.url;
    EXPECT_EQ(e.proxy, c.expected.proxy) << c.url;
  }
}

// ---- masking ------------------------------------------------------------------------------------

TEST(PharmaLinkMasking, HidesPassUserInEveryFormItTravels) {
  // The element is found plain, escaped once or escaped twice, in upper or lower case and with a
  // namespace prefix, but a longer name such as pass_users is left alone. The mask is eight
  // asterisks whatever the value's length, so "1" and "pw" look alike afterwards. An element that
  // isn't closed is masked to the end of the text, since a message cut short can still hold the
  // password.
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"<identifica><pass_user>pw</pass_user></identifica>", "<identifica><pass_user>********</pass_user></identifica>"},
      {"<cIdentifica>&lt;usuario&gt;u&lt;/usuario&gt;&lt;pass_user&gt;p&amp;amp;w&lt;/pass_user&gt;&lt;/identifica&gt;</cIdentifica>",
       "<cIdentifica>&lt;usuario&gt;u&lt;/usuario&gt;&lt;pass_user&gt;********&lt;/pass_user&gt;&lt;/identifica&gt;</cIdentifica>"},
      {"&amp;lt;PASS_USER&amp;gt;x&amp;amp;lt;y&amp;lt;/PASS_USER&amp;gt;", "&amp;lt;PASS_USER&amp;gt;********&amp;lt;/PASS_USER&amp;gt;"},
      // The value's own markup stands one level deeper: it never ends the element early.
      {"&lt;pass_user&gt;a&amp;lt;/pass_user&amp;gt;b&lt;/pass_user&gt;", "&lt;pass_user&gt;********&lt;/pass_user&gt;"},
      {"<x:pass_user>1</x:pass_user><pass_users>ok</pass_users>", "<x:pass_user>********</x:pass_user><pass_users>ok</pass_users>"},
      {"<pass_user/>", "<pass_user/>"},
      {"cut off: <pass_user>pw and the rest", "cut off: <pass_user>********"},
      {"no markup", "no markup"},
  };
  for (const auto& c : cases) EXPECT_EQ(pl::MaskPassUser(c.text), c.masked) << c.text;
  // The password is given unescaped and hidden in three forms: S&<1 itself, S&amp;&lt;1 escaped
  // once, and S&amp;amp;&amp;lt;1 escaped twice.
  EXPECT_EQ(pl::MaskPassword("senha S&<1 recusada; S&amp;&lt;1; S&amp;amp;&amp;lt;1", "S&<1"),
            "senha ******** recusada; ********; ********");
  // An empty password would be found at every position of a text, so it has to mean that there is
  // nothing to mask.
  EXPECT_EQ(pl::MaskPassword("nothing to hide", ""), "nothing to hide");
}

}  // namespace
}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// The network-00 message descriptions against the service's WSDL, the password masking, and the
// connection settings read for each call.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "exchange/cycle.h"
#include "exchange/result.h"
#include "farmaciapopular/host_settings.h"
#include "farmaciapopular/messages.h"
#include "farmaciapopular/password_mask.h"
#include "fp_support.h"

namespace travix::testing {
namespace {

using fp::TDadosHost;

// ---- messages -----------------------------------------------------------------------------------

std::string SchemaType(const soap::FieldDesc& field) {
  // Gives the type name the WSDL would show for a field, so described and declared fields can be
  // compared as plain text. Arrays and objects both go by their own xml_type, which means
  // type_desc must be set for those two kinds. A kind without a mapping yields "?", which equals
  // no WSDL type and so fails the comparison.
  switch (field.type) {
    case soap::FieldType::kString: return "xsd:string";
    case soap::FieldType::kDouble: return "xsd:double";
    case soap::FieldType::kDateTime: return "xsd:dateTime";
    case soap::FieldType::kArray:
    case soap::FieldType::kObject: return "tns:" + field.type_desc->xml_type;
    default: return "?";
  }
}

TEST(FarmaciaPopularMessages, MatchTheServiceWsdl) {
  pugi::xml_document wsdl;
  // An assertion rather than an expectation: pugixml answers lookups in an empty document with
  // null nodes, so going on without the file would bury the real cause under many mismatches.
  ASSERT_TRUE(wsdl.load_file((std::string(TRAVIX_WSDL_DIR) + "/ServicoSolicitacaoWS.wsdl").c_str()));
  EXPECT_STREQ(wsdl.document_element().attribute("targetNamespace").value(), fp::kDefaultNamespace);
  // pugixml compares names literally, prefix included, and resolves no namespaces. "wsdl:types"
  // and the bare "schema" therefore have to be spelled exactly as the WSDL spells them.
  const pugi::xml_node schema = wsdl.document_element().child("wsdl:types").child("schema");
  const auto complex_type = [&](const std::string& name) {
    return schema.find_child_by_attribute("complexType", "name", name.c_str());
  };
  // Only classes listed here are compared field by field, so a new message class needs an entry.
  // The order of the entries doesn't matter.
  const soap::TypeDesc* const classes[] = {
      &fp::kMedicamentoDTO,  &fp::kSolicitacaoDTO,           &fp::kAutorizacaoDTO,
      &fp::kUsuarioDTO,      &fp::kConfirmacaoDTO,           &fp::kConfirmacaoAutorizacaoDTO,
      &fp::kRecebimentoDTO,  &fp::kConfirmacaoRecebimentoDTO, &fp::kPesquisaDTO,
      &fp::kItemPesquisaDTO, &fp::kRetornoPesquisaDTO,       &fp::kEstornoDTO,
      &fp::kConfirmacaoEstornoDTO};
  for (const soap::TypeDesc* type : classes) {
    EXPECT_EQ(type->class_name, type->xml_type);
    const pugi::xml_node node = complex_type(type->xml_type);
    // Stops at a class the WSDL doesn't declare; its null node would otherwise read as a type with
    // no elements.
    ASSERT_TRUE(node) << type->xml_type;
    std::vector<std::string> expected, described;
    // Both sides become "name type" strings, for instance "x xsd:string" for a string field called
    // x. Comparing whole vectors catches a missing, extra or renamed field and also a changed
    // order.
    for (pugi::xml_node e : node.child("sequence").children("element")) {
      expected.push_back(std::string(e.attribute("name").value()) + " " + e.attribute("type").value());
    }
    for (const soap::FieldDesc& f : type->fields) described.push_back(f.name + " " + SchemaType(f));
    EXPECT_EQ(described, expected) << type->xml_type;
  }
  // The credentials sent as in1 derive from UsuarioDTO and add nothing.
  EXPECT_EQ(fp::kUsuarioFarmaciaDTO.base, &fp::kUsuarioDTO);
  EXPECT_TRUE(fp::kUsuarioFarmaciaDTO.fields.empty());
  EXPECT_STREQ(complex_type("UsuarioFarmaciaDTO").child("complexContent").child("extension").attribute("base").value(),
               "tns:UsuarioDTO");
  // The two array types and their element classes.
  for (const soap::TypeDesc* array : {&fp::kArrayOfMedicamentoDTO, &fp::kArrayOfItemPesquisaDTO}) {
    // Here the array's element type stands in an attribute of the restriction, not in a sequence,
    // so the loop above can't cover these two types. An element class with xml_type X must appear
    // as "tns:X[]".
    const pugi::xml_node restriction = complex_type(array->xml_type).child("complexContent").child("restriction");
    ASSERT_TRUE(restriction) << array->xml_type;
    EXPECT_EQ(std::string(restriction.child("attribute").attribute("wsdl:arrayType").value()),
              "tns:" + array->element->xml_type + "[]");
  }
}

// ---- masking ------------------------------------------------------------------------------------

TEST(FarmaciaPopularMasking, HidesEverySenhaElement) {
  // The mask is eight asterisks whatever it replaces, so neither the 2 characters of "pw" nor the
  // 7 of "p&amp;w" show their length. Prefixes, attributes, letter case and escaped markup don't
  // stop the match, while the longer name "senhas" does. Elements without content stay as they
  // are, and an element never closed is masked to the end of the text.
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"<in1><senha xsi:type=\"xsd:string\">pw</senha><usuario>u</usuario></in1>",
       "<in1><senha xsi:type=\"xsd:string\">********</senha><usuario>u</usuario></in1>"},
      {"<a:senha>pw</a:senha><senhas>ok</senhas>", "<a:senha>********</a:senha><senhas>ok</senhas>"},
      {"<SENHA>p&amp;w</SENHA>", "<SENHA>********</SENHA>"},
      {"<senha/><senha xsi:nil=\"true\"/>", "<senha/><senha xsi:nil=\"true\"/>"},
      {"quoted: &lt;senha xsi:type=&quot;xsd:string&quot;&gt;pw&lt;/senha&gt; end",
       "quoted: &lt;senha xsi:type=&quot;xsd:string&quot;&gt;********&lt;/senha&gt; end"},
      {"<senha>p1</senha><senha>p2</senha>", "<senha>********</senha><senha>********</senha>"},
      {"cut off: <senha>pw and the rest", "cut off: <senha>********"},
      {"no markup at all", "no markup at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(fp::MaskPasswordElements(c.text), c.masked) << c.text;
  // MaskPassword is also given the password itself and hides it outside any element. The element's
  // content still ends up as one mask, not as a mask of a mask.
  EXPECT_EQ(fp::MaskPassword("senha pw recusada, <senha>pw</senha>", "pw"),
            "senha ******** recusada, <senha>********</senha>");
  // An empty password must leave the text alone; an empty search string would match at every
  // position.
  EXPECT_EQ(fp::MaskPassword("nothing to hide", ""), "nothing to hide");
}

// ---- LoadHostSettings ---------------------------------------------------------------------------

class HostSettingsTest : public FarmaciaPopularTest {
 protected:
  // The state intake leaves before the client runs.
  void Request(const std::string& function) {
    // The record is shared: what is set here is what LoadHostSettings sees, and the tests read its
    // changes back through LayOutRec() afterwards. Clearing it first keeps values of an earlier
    // Load out of the next one.
    TLayOutRec& rec = LayOutRec();
    ClearLayout(rec);
    rec[TLayOut::lay000_000] = "00";
    rec[TLayOut::lay000_001] = function;
    // Recognisable values, so a test can tell whether the credentials were replaced or left alone.
    rec[TLayOut::lay090_002] = "user-from-request";
    rec[TLayOut::lay090_003] = "password-from-request";
    Cycle().network_section = kSection;
  }
  // Each call refills the record and starts from a new TDadosHost, but the settings file is kept.
  // A second Load in the same test therefore sees the keys the first one wrote.
  TDadosHost Load(TVersao version, const std::string& function) {
    Request(function);
    TDadosHost host;
    fp::LoadHostSettings(version, host);
    return host;
  }
};

TEST_F(HostSettingsTest, FreshFileGetsTheDefaultsWrittenBack) {
  SetSetting(kSection, "URL", "");  // an empty value counts as missing
  const TDadosHost host = Load(TVersao::ver002, "AUT");
  EXPECT_EQ(host.URL, fp::DefaultBaseUrl(TVersao::ver002));
  EXPECT_EQ(host.Servico, "farmaciapopular/services/ServicoSolicitacaoWS");
  EXPECT_EQ(host.TipoConexao, "ftpDirect");
  // This default is applied without being stored: "Host Timeout" is absent from the key list
  // below.
  EXPECT_EQ(host.Timeout, 25000);
  EXPECT_EQ(host.Usuario, "");
  EXPECT_EQ(host.Acesso, "");
  // Only the RW keys are written, in reading order; "Namespace" and the R keys never are.
  EXPECT_EQ(SectionKeys(kSection),
            (std::vector<std::string>{"URL", "Usuario", "Acesso", "Tipo de Conexao", "Servico 00_AUT"}));
  // The blank URL line gets its value in place; the key list above holds URL just once.
  EXPECT_NE(Ini().find("URL=" + fp::DefaultBaseUrl(TVersao::ver002)), std::string::npos);
  // The configured credentials replace the request's.
  EXPECT_EQ(LayOutRec()[TLayOut::lay090_002], "");
  EXPECT_EQ(LayOutRec()[TLayOut::lay090_003], "");
}

TEST_F(HostSettingsTest, DefaultBaseUrlsAreHttpsOnPort9443OnTwoHosts) {
  const std::string v1 = fp::DefaultBaseUrl(TVersao::ver001), v2 = fp::DefaultBaseUrl(TVersao::ver002);
  for (const std::string& url : {v1, v2}) {
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(url.ends_with(":9443/")) << url;
  }
  // Both addresses share the scheme and the ":9443/" ending, so a difference can only lie in the
  // host between them.
  EXPECT_NE(v1, v2);
}

TEST_F(HostSettingsTest, StoredValuesWinAndCredentialsReachTheRecord) {
  Configure("https://fp.example.test:9443/");
  // The proxy keys aren't created by a load, as the fresh-file test shows, so they are stored by
  // hand here.
  SetSetting(kSection, "Tipo de Conexao", "ftpProxy");
  SetSetting(kSection, "Proxy", "proxy.lan");
  SetSetting(kSection, "Proxy Porta", "3128");
  SetSetting(kSection, "Proxy Usuario", "pu");
  SetSetting(kSection, "Proxy Acesso", "pa");
  SetSetting(kSection, "Proxy Conexao", "pc");
  SetSetting(kSection, "Servico 00_AUT", "outro/caminho");
  const TDadosHost aut = Load(TVersao::ver002, "AUT");
  EXPECT_EQ(aut.URL, "https://fp.example.test:9443/");
  EXPECT_EQ(aut.Usuario, kUser);
  EXPECT_EQ(aut.Acesso, kPassword);
  EXPECT_EQ(aut.TipoConexao, "ftpProxy");
  EXPECT_EQ(aut.Proxy, "proxy.lan");
  EXPECT_EQ(aut.ProxyPorta, "3128");
  EXPECT_EQ(aut.ProxyUsuario, "pu");
  EXPECT_EQ(aut.ProxyAcesso, "pa");
  EXPECT_EQ(aut.ProxyConexao, "pc");
  EXPECT_EQ(aut.Servico, "outro/caminho");
  EXPECT_EQ(LayOutRec()[TLayOut::lay090_002], kUser);
  EXPECT_EQ(LayOutRec()[TLayOut::lay090_003], kPassword);
  // A service key stored for AUT only: CNF keeps the default path and writes its own key.
  const TDadosHost cnf = Load(TVersao::ver002, "CNF");
  EXPECT_EQ(cnf.Servico, "farmaciapopular/services/ServicoSolicitacaoWS");
  EXPECT_NE(Ini().find("Servico 00_CNF=farmaciapopular/services/ServicoSolicitacaoWS"), std::string::npos);
}

TEST_F(HostSettingsTest, HostTimeoutFallsBackTo25000) {
  // The rows run in order against one settings file. The row without a key has to come first,
  // because later rows overwrite the key but nothing removes it. Zero, negative and non-numeric
  // values all count as unset.
  const struct {
    const char* stored;  // nullptr: no key
    int timeout;
  } cases[] = {{nullptr, 25000}, {"0", 25000}, {"-5", 25000}, {"abc", 25000}, {"3000", 3000}};
  for (const auto& c : cases) {
    if (c.stored) SetSetting(kSection, "Host Timeout", c.stored);
    EXPECT_EQ(Load(TVersao::ver002, "AUT").Timeout, c.timeout) << (c.stored ? c.stored : "(none)");
  }
}

TEST_F(HostSettingsTest, Version001TouchesNothingForFunctionsItDoesNotServe) {
  // Differs from the built-in address, so the check in the loop can tell a default from a value
  // that was read.
  SetSetting(kSection, "URL", "http://127.0.0.1:1/");
  const std::string before = Ini();
  for (const char* function : {"CFR", "PAT", "ELE", "XYZ"}) {
    const TDadosHost host = Load(TVersao::ver001, function);
    EXPECT_EQ(host.URL, fp::DefaultBaseUrl(TVersao::ver001)) << function;  // not read
    EXPECT_EQ(host.Servico, "") << function;
    // Zero, not the 25000 fallback: the timeout isn't even looked up for these functions.
    EXPECT_EQ(host.Timeout, 0) << function;
    EXPECT_EQ(LayOutRec()[TLayOut::lay090_003], "password-from-request") << function;
  }
  // Compares the whole file text, so a key written by any of the four loads would show.
  EXPECT_EQ(Ini(), before);
  // Version 002 reads and writes for any function, an unknown one included.
  EXPECT_EQ(Load(TVersao::ver002, "XYZ").URL, "http://127.0.0.1:1/");
  EXPECT_NE(Ini().find("Servico 00_XYZ="), std::string::npos);
}

TEST_F(HostSettingsTest, NamespaceIsReadButNeverWritten) {
  // ServiceNamespace takes no arguments, so the settings section has to be in the shared cycle
  // state before it is called.
  Request("AUT");
  EXPECT_EQ(fp::ServiceNamespace(), "http://service.datasus.org/");
  EXPECT_EQ(Ini().find("Namespace"), std::string::npos);
  SetSetting(kSection, "Namespace", "http://outro.exemplo/");
  // The second call sees the new value, so the first result must not be kept between calls.
  EXPECT_EQ(fp::ServiceNamespace(), "http://outro.exemplo/");
}

}  // namespace
}  // namespace travix::testing

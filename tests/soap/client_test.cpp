// SPDX-License-Identifier: Apache-2.0
// The SOAP client end to end against loopback peers: both envelope styles, the hook, faults and
// HTTP errors, transport failures and bounds, WSDL mode, a proxy, and certificate verification.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/codepage.h"
#include "soap/loopback_peer.h"
#include "soap/soap_client.h"
#include "soap/test_messages.h"
#include "support/temp_root.h"
#include "util/kept_buffers.h"

namespace travix::testing {
namespace {

using soap::SoapClient;
using soap::SoapError;
using soap::SoapObject;
using soap::SoapStyle;

namespace fs = std::filesystem;

constexpr const char* kConcentradorNs = "http://tempuri.org/";

SoapClient RpcClient(const std::string& url) {
  SoapClient client({kTestNs, SoapStyle::kRpcEncoded, ""});
  client.SetUrl(url);
  return client;
}

SoapClient LiteralClient(const std::string& url) {
  SoapClient client({kConcentradorNs, SoapStyle::kDocumentLiteral,
                     std::string(kConcentradorNs) + "%operationName%"});
  client.SetUrl(url);
  return client;
}

// Text for an XML element, with every character a parser would alter written as a reference.
std::string Esc(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (u < 0x20 && c != '\t' && c != '\n') out += "&#" + std::to_string(u) + ";";
    else out += c;
  }
  return out;
}

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soapenv:Body>" +
         body + "</soapenv:Body></soapenv:Envelope>";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string LiteralAnswer(const std::string& operation, const std::string& result_utf8) {
  return Envelope("<" + operation + "Response xmlns=\"" + kConcentradorNs + "\"><" + operation +
                  "Result>" + Esc(result_utf8) + "</" + operation + "Result></" + operation +
                  "Response>");
}

// A network-00-like peer: answers with the request's values, in the multi-reference form.
void EchoRpc(const httplib::Request& req, httplib::Response& res) {
  pugi::xml_document doc;
  doc.load_string(req.body.c_str());
  const pugi::xml_node call = doc.first_element_by_path("SOAP-ENV:Envelope/SOAP-ENV:Body").first_child();
  const pugi::xml_node in0 = call.child("in0");
  std::string items;
  for (pugi::xml_node item : in0.child("arrItemDTO").children()) {
    items += "<item><coCodigoBarra>" + Esc(item.child_value("coCodigoBarra")) +
             "</coCodigoBarra><qtAutorizada>" + item.child_value("qtAutorizada") +
             "</qtAutorizada></item>";
  }
  std::string response = call.name();
  response = "ns1:" + response.substr(response.find(':') + 1) + "Response";
  res.set_content(
      Envelope("<" + response + " xmlns:ns1=\"" + kTestNs + "\"><r href=\"#id0\"/></" + response + ">"
               "<multiRef id=\"id0\"><arrItemDTO href=\"#id1\"/><nuAutorizacao>" +
               Esc(in0.child_value("coPedido")) + "</nuAutorizacao><inResultado>" +
               Esc(call.child("in1").child_value("usuario")) + "</inResultado></multiRef>"
               "<multiRef id=\"id1\">" + items + "</multiRef>"),
      "text/xml; charset=utf-8");
}

TEST(SoapClient, RpcEncodedCallRoundTrip) {
  LoopbackPeer peer(EchoRpc);
  SoapClient client = RpcClient(peer.Url("/farmaciapopular/services/ServicoSolicitacaoWS"));
  std::string hooked;
  client.before_execute = [&](const std::string& envelope) { hooked = envelope; };

  std::string all;  // every Windows-1252 character but NUL
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const double amounts[] = {0.1, 1.0 / 3.0, 12345678.901, 5e-324, -0.0};
  SoapObject request(kRequest);
  request.SetString("coPedido", "Pedido \"n\xBA 1\" <&>");
  for (const double q : amounts) request.AddItem("arrItemDTO").SetDouble("qtAutorizada", q);
  SoapObject user(kPharmacyUser);
  user.SetString("usuario", all);

  const SoapObject answer =
      client.Invoke("executarSolicitacao", {{"in0", &request}, {"in1", &user}}, kAnswer);

  const auto received = peer.Requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].path, "/farmaciapopular/services/ServicoSolicitacaoWS");
  EXPECT_EQ(received[0].Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(received[0].Header("SOAPAction"), "\"\"");
  EXPECT_EQ(received[0].body, hooked);

  EXPECT_EQ(answer.String("nuAutorizacao"), "Pedido \"n\xBA 1\" <&>");
  EXPECT_EQ(answer.String("inResultado"), all);
  const auto& items = answer.Array("arrItemDTO");
  ASSERT_EQ(items.size(), std::size(amounts));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double back = items[i].Double("qtAutorizada");
    EXPECT_EQ(std::memcmp(&back, &amounts[i], sizeof back), 0) << amounts[i];
  }
}

TEST(SoapClient, DocumentLiteralCallRoundTrip) {
  LoopbackPeer peer([](const httplib::Request& req, httplib::Response& res) {
    pugi::xml_document doc;
    doc.load_string(req.body.c_str());
    const pugi::xml_node call = doc.first_element_by_path("soap:Envelope/soap:Body/WS_Busc_Projetos");
    res.set_content(LiteralAnswer("WS_Busc_Projetos", std::string("<projetos><p>") +
                                                          call.child_value("cIdentifica") +
                                                          "</p></projetos>"),
                    "text/xml; charset=utf-8");
  });
  SoapClient client = LiteralClient(peer.Url("/concentrador/concentrador.asmx"));
  std::string hooked;
  client.before_execute = [&](const std::string& envelope) { hooked = envelope; };

  const std::string result =
      client.InvokeLiteral("WS_Busc_Projetos", {{"cIdentifica", std::string("Jo\xE3o & <cia>")}});

  EXPECT_EQ(result, "<projetos><p>Jo\xE3o & <cia></p></projetos>");
  const auto received = peer.Requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Header("SOAPAction"), "\"http://tempuri.org/WS_Busc_Projetos\"");
  EXPECT_EQ(received[0].Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(received[0].body, hooked);
}

// Runs `xmllint --schema` on an element with the schema of a WSDL's types section.
int ValidateAgainstWsdl(const std::string& wsdl_file, const std::string& element_xml) {
  pugi::xml_document wsdl;
  EXPECT_TRUE(wsdl.load_file(wsdl_file.c_str()));
  pugi::xml_document xsd;
  pugi::xml_node schema = xsd.append_copy(wsdl.document_element().child("wsdl:types").first_child());
  // The schema leans on prefixes that the WSDL's root declares.
  for (pugi::xml_attribute a : wsdl.document_element().attributes()) {
    if (std::strncmp(a.name(), "xmlns:", 6) == 0 && !schema.attribute(a.name())) {
      schema.append_attribute(a.name()) = a.value();
    }
  }
  TempRoot scratch;
  const std::string xsd_file = scratch.root() + "/types.xsd";
  const std::string xml_file = scratch.root() + "/element.xml";
  EXPECT_TRUE(xsd.save_file(xsd_file.c_str()));
  std::ofstream(xml_file, std::ios::binary) << element_xml;
  const std::string command = "xmllint --noout --nonet --schema '" + xsd_file + "' '" + xml_file +
                              "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

std::string OperationElement(const std::string& envelope) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(envelope.c_str()));
  pugi::xml_document element;
  element.append_copy(doc.first_element_by_path("soap:Envelope/soap:Body").first_child());
  std::ostringstream out;
  element.save(out, "", pugi::format_raw);
  return out.str();
}

TEST(SoapClient, SentOperationElementsMatchTheConcentradorSchema) {
#ifdef _WIN32
  GTEST_SKIP() << "xmllint is a tool of the Linux host; the envelopes come from the same code in "
                  "both builds and are checked against the schema on Linux";
#endif
  LoopbackPeer peer(LoopbackPeer::Answer(200, "text/xml", LiteralAnswer("x", "")));
  const std::string wsdl = std::string(TRAVIX_WSDL_DIR) + "/Concentrador.wsdl";
  const std::vector<soap::LiteralArg> common = {
      {"cIdentifica", std::string("<host><pass_user>x</pass_user></host>")},
      {"cProjeto", std::string("01")}, {"cTimestamp", std::string("20240101120000")},
      {"cCartao", std::string("6000123")}, {"nCPF", std::int64_t{12345678901}},
      {"nNSU_host", std::int32_t{17}}};
  struct Case {
    const char* operation;
    std::vector<soap::LiteralArg> args;
  } cases[] = {
      {"WS_Fech_Transac", common},
      {"WS_Eleg_Portador", {common[0], common[1], common[2], common[3], common[4],
                            {"cCanal", std::string("POS")}}},
      {"WS_RemoveSonda", {{"NSU", std::int32_t{5}}, {"CNPJ", std::string("123")}}},
  };
  cases[0].args.push_back({"nDocFiscal", std::int32_t{991}});
  cases[0].args.push_back({"cDadosComplemen", std::string("<c/>")});
  for (const Case& c : cases) {
    SoapClient client = LiteralClient(peer.Url("/concentrador/concentrador.asmx"));
    std::string sent;
    client.before_execute = [&](const std::string& envelope) { sent = envelope; };
    try {
      client.InvokeLiteral(c.operation, c.args);
    } catch (const SoapError&) {
      // The canned answer is for another operation; only what went out matters here.
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(ValidateAgainstWsdl(wsdl, OperationElement(sent)), 0) << sent;
  }
  // The check does catch a parameter out of order.
  std::vector<soap::LiteralArg> swapped = {common[1], common[0], common[2], common[3], common[4],
                                           common[5]};
  EXPECT_NE(ValidateAgainstWsdl(wsdl, OperationElement(soap::BuildLiteralRequest(
                                          kConcentradorNs, "WS_Cons_Transac", swapped))),
            0);
}

TEST(SoapClient, FaultsAndHttpErrorsBecomeSoapErrors) {
  const std::string fault = Envelope(
      "<soapenv:Fault><faultcode>soapenv:Server.userException</faultcode>"
      "<faultstring>Usu\xC3\xA1rio inv\xC3\xA1lido</faultstring><detail/></soapenv:Fault>");
  struct Case {
    int status;
    const char* content_type;
    std::string body;
    SoapError::Kind kind;
    const char* text;
  } cases[] = {
      {500, "text/xml; charset=utf-8", fault, SoapError::Kind::kFault, "Usu\xE1rio inv\xE1lido"},
      {200, "text/xml; charset=utf-8", fault, SoapError::Kind::kFault, "Usu\xE1rio inv\xE1lido"},
      {404, "text/html", "<html><body>Not Found</body></html>", SoapError::Kind::kHttp,
       "HTTP error 404 (Not Found)"},
      {503, "text/plain", "busy", SoapError::Kind::kHttp, "HTTP error 503"},
      {200, "text/plain", "Servi\xC3\xA7o fora do ar", SoapError::Kind::kAnswer, "not XML"},
      {200, "text/xml", "<html><body/></html>", SoapError::Kind::kAnswer, "not a SOAP envelope"},
  };
  for (const Case& c : cases) {
    LoopbackPeer peer(LoopbackPeer::Answer(c.status, c.content_type, c.body));
    for (const SoapStyle style : {SoapStyle::kRpcEncoded, SoapStyle::kDocumentLiteral}) {
      const std::string url = peer.Url("/service");
      try {
        if (style == SoapStyle::kRpcEncoded) {
          RpcClient(url).Invoke("executarSolicitacao", {}, kAnswer);
        } else {
          LiteralClient(url).InvokeLiteral("WS_Sonda", {});
        }
        ADD_FAILURE() << c.status << " " << c.body << ": no error";
      } catch (const SoapError& e) {
        EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body;
        EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        EXPECT_EQ(e.http_status(), c.status);
      }
    }
  }
}

// The transport failure of a call to `url`, or a test failure when the call succeeds.
SoapError TransportFailure(SoapClient client) {
  try {
    client.InvokeLiteral("WS_Sonda", {});
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kTransport) << e.what();
    return e;
  }
  ADD_FAILURE() << "the call succeeded";
  return SoapError(SoapError::Kind::kAnswer, "");
}

TEST(SoapClient, TransportFailuresAreBoundedAndReadable) {
  {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/svc";
    const SoapError e = TransportFailure(LiteralClient(url));
    EXPECT_NE(std::string(e.what()).find(url), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("onnect"), std::string::npos) << e.what();
  }
  {
    RawPeer silent(RawPeer::Mode::kSilent);
    SoapClient client = LiteralClient("http://127.0.0.1:" + std::to_string(silent.port()) + "/svc");
    client.options().call_timeout = std::chrono::milliseconds(300);
    const SoapError e = TransportFailure(std::move(client));
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  {
    // A peer that hangs up on the request: the call fails, and the request went out once only.
    RawPeer rude(RawPeer::Mode::kHangUp);
    TransportFailure(LiteralClient("http://127.0.0.1:" + std::to_string(rude.port()) + "/svc"));
    EXPECT_EQ(rude.connections(), 1);
  }
  {
    const SoapError e = TransportFailure(LiteralClient("ftp://127.0.0.1/svc"));
    EXPECT_NE(std::string(e.what()).find("ftp://127.0.0.1/svc"), std::string::npos) << e.what();
  }
}

// Each class of failure that can stop a call has one Portuguese text for the pharmacy's staff,
// while what() keeps the technical detail for the trace log.
TEST(SoapClient, EachFailureClassHasOneTextForTheStaff) {
  RawPeer silent(RawPeer::Mode::kSilent);
  RawPeer rude(RawPeer::Mode::kHangUp);
  LoopbackPeer unavailable(LoopbackPeer::Answer(503, "text/plain", "busy"));
  LoopbackPeer proxy_refusing(LoopbackPeer::Answer(407, "text/html", "<html>auth</html>"));
  LoopbackPeer large(LoopbackPeer::Answer(200, "text/xml", std::string(2000, 'x')));
  LoopbackPeer not_soap(LoopbackPeer::Answer(200, "text/xml", "<html><body/></html>"));
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/svc";
  const struct {
    const char* what;
    std::string url;
    std::string proxy;
    SoapError::Failure failure;
    const char* message;
    const char* detail;  // a part of what()
    bool short_bound = false;  // a call bound of 300 ms, for the peer that never answers
  } cases[] = {
      {"name not resolved", "http://servico-inexistente.travix.invalid/svc", "", SoapError::Failure::kNameNotResolved,
       "Servidor nao encontrado: o nome do servidor nao foi resolvido (verifique a URL e a rede)", "resolve"},
      {"connection refused", closed, "", SoapError::Failure::kConnectionRefused,
       "Conexao recusada pelo servidor (servico fora do ar ou porta errada)", "onnect"},
      {"time-out", "http://127.0.0.1:" + std::to_string(silent.port()) + "/svc", "", SoapError::Failure::kTimeout,
       "Tempo esgotado: o servidor nao respondeu a tempo", "timed out", true},
      {"connection lost", "http://127.0.0.1:" + std::to_string(rude.port()) + "/svc", "",
       SoapError::Failure::kConnectionLost, "Conexao interrompida pelo servidor antes da resposta", "HTTP request to"},
      {"not http", "ftp://127.0.0.1/svc", "", SoapError::Failure::kBadUrl,
       "URL do servico invalida (verifique a configuracao)", "ftp://127.0.0.1/svc"},
      {"HTTP status", unavailable.Url("/svc"), "", SoapError::Failure::kUnspecified,
       "Servidor respondeu com erro HTTP 503", "HTTP error 503"},
      {"the proxy wants credentials", "http://servico.travix.invalid/svc", "127.0.0.1:" + std::to_string(proxy_refusing.port()),
       SoapError::Failure::kUnspecified, "Proxy recusou o acesso (erro HTTP 407): verifique Proxy Usuario e Proxy Acesso",
       "HTTP error 407"},
      {"answer too large", large.Url("/svc"), "", SoapError::Failure::kAnswerTooLarge,
       "Resposta do servidor maior que o limite de 0 KB: recusada", "Resposta do servidor maior"},
      {"answer unreadable", not_soap.Url("/svc"), "", SoapError::Failure::kUnspecified,
       "Resposta do servidor ilegivel: nao e a resposta esperada do servico", "not a SOAP envelope"},
  };
  for (const auto& c : cases) {
    SoapClient client = LiteralClient(c.url);
    client.options().proxy = c.proxy;
    if (c.short_bound) client.options().call_timeout = std::chrono::milliseconds(300);
    client.options().max_answer_bytes = 1000;
    try {
      client.InvokeLiteral("WS_Sonda", {});
      ADD_FAILURE() << c.what << ": the call succeeded";
    } catch (const SoapError& e) {
      EXPECT_EQ(e.failure(), c.failure) << c.what << ": " << e.what();
      EXPECT_EQ(soap::StaffMessage(e), c.message) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << c.what << ": " << e.what();
      const soap::FailureReport report = soap::ReportOf(e);
      EXPECT_EQ(report.message, c.message) << c.what;
      EXPECT_EQ(report.detail.empty(), std::string(e.what()) == c.message) << c.what;
    }
  }
  // A SOAP fault is the service's own word and passes as it is; so does any other error.
  const SoapError fault(SoapError::Kind::kFault, "Usuario invalido", 500, "soap:Server");
  EXPECT_EQ(soap::StaffMessage(fault), "Usuario invalido");
  EXPECT_TRUE(soap::ReportOf(fault).detail.empty());
  EXPECT_EQ(soap::ReportOf(std::runtime_error("outro")).message, "outro");
}

TEST(SoapClient, AnswersBeyondTheLimitAreRefusedUnread) {
  EXPECT_EQ(LiteralClient("http://127.0.0.1/").options().max_answer_bytes, std::size_t{8} << 20);
  const std::size_t limit = 1000;
  const std::string too_large(limit + 1, 'x');
  const struct {
    const char* what;
    std::size_t size;
    bool chunked;  // no Content-Length: the size shows only while the body arrives
  } cases[] = {{"sized", limit + 1, false}, {"chunked", limit + 1, true}, {"chunked, far beyond", 50 * limit, true},
               {"at the limit", limit, false}};
  for (const auto& c : cases) {
    const std::string body(c.size, 'x');
    LoopbackPeer peer([&](const httplib::Request&, httplib::Response& res) {
      if (!c.chunked) return res.set_content(body, "text/xml");
      res.set_chunked_content_provider("text/xml", [&body](std::size_t, httplib::DataSink& sink) {
        for (std::size_t at = 0; at < body.size(); at += 100) sink.write(body.data() + at, std::min<std::size_t>(100, body.size() - at));
        sink.done();
        return true;
      });
    });
    SoapClient client = LiteralClient(peer.Url("/svc"));
    client.options().max_answer_bytes = limit;
    try {
      client.InvokeLiteral("WS_Sonda", {});
      ADD_FAILURE() << c.what << ": the call succeeded";
    } catch (const SoapError& e) {
      const bool refused = std::string(e.what()) == "Resposta do servidor maior que o limite de 0 KB: recusada";
      EXPECT_EQ(refused, c.size > limit) << c.what << ": " << e.what();
      EXPECT_EQ(e.kind() == SoapError::Kind::kTransport, c.size > limit) << c.what << ": " << e.what();
    }
  }
}

TEST(SoapClient, WsdlModeCallsTheAddressOfThePort) {
  const std::string wsdl = ReadText(std::string(TRAVIX_WSDL_DIR) + "/Concentrador.wsdl");
  std::unique_ptr<LoopbackPeer> peer;
  peer = std::make_unique<LoopbackPeer>([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") {
      std::string text = wsdl;
      const std::string placeholder = "http://localhost/concentrador/concentrador.asmx";
      text.replace(text.find(placeholder), placeholder.size(), peer->Url("/real/endpoint.asmx"));
      res.set_content(text, "text/xml");
    } else {
      res.set_content(LiteralAnswer("WS_Busc_Projetos", "ok"), "text/xml");
    }
  });
  const std::string location = peer->Url("/concentrador/concentrador.asmx?WSDL");
  for (const auto& [service, port] : {std::pair<std::string, std::string>{"Concentrador", "ConcentradorSoap"},
                                      {"", ""}}) {
    SoapClient client = LiteralClient("");
    client.SetWsdl(location, service, port);
    EXPECT_EQ(client.InvokeLiteral("WS_Busc_Projetos", {}), "ok");
  }
  const auto received = peer->Requests();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/concentrador/concentrador.asmx?WSDL");
  EXPECT_EQ(received[1].method, "POST");
  EXPECT_EQ(received[1].path, "/real/endpoint.asmx");

  SoapClient wrong = LiteralClient("");
  wrong.SetWsdl(location, "Concentrador", "ConcentradorSoap12");
  try {
    wrong.InvokeLiteral("WS_Busc_Projetos", {});
    ADD_FAILURE() << "no error";
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kAnswer);
    EXPECT_NE(std::string(e.what()).find("no port ConcentradorSoap12"), std::string::npos) << e.what();
  }
}

TEST(SoapClient, GoesThroughTheConfiguredProxyOnly) {
  LoopbackPeer proxy(LoopbackPeer::Answer(200, "text/xml", LiteralAnswer("WS_Sonda", "via proxy")));
  SoapClient client = LiteralClient("http://service.travix.invalid:8080/concentrador/concentrador.asmx");
  client.options().proxy = "127.0.0.1:" + std::to_string(proxy.port());
  client.options().proxy_user = "proxyuser";
  client.options().proxy_password = "p@ss";
  EXPECT_EQ(client.InvokeLiteral("WS_Sonda", {}), "via proxy");
  auto received = proxy.Requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "http://service.travix.invalid:8080/concentrador/concentrador.asmx");
  EXPECT_EQ(received[0].Header("Proxy-Authorization"), "Basic cHJveHl1c2VyOnBAc3M=");

  // A proxy named by the environment is not used: the call goes straight to the peer.
  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
  ScopedEnv http_proxy("http_proxy", dead.c_str());
  ScopedEnv all_proxy("ALL_PROXY", dead.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  EXPECT_EQ(LiteralClient(proxy.Url("/direct")).InvokeLiteral("WS_Sonda", {}), "via proxy");
  received = proxy.Requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].target, "/direct");
  // Nothing of the first call's settings reaches the second: no proxy credentials.
  EXPECT_EQ(received[1].Header("Proxy-Authorization"), "");
}

// Every call has a connection of its own, even to a peer that would keep one open for more.
TEST(SoapClient, EachCallHasAConnectionOfItsOwn) {
  LoopbackPeer peer(LoopbackPeer::Answer(200, "text/xml", LiteralAnswer("WS_Sonda", "ok")));
  SoapClient client = LiteralClient(peer.Url("/concentrador/concentrador.asmx"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.InvokeLiteral("WS_Sonda", {}), "ok");
  EXPECT_EQ(LiteralClient(peer.Url("/other")).InvokeLiteral("WS_Sonda", {}), "ok");
  std::set<int> ports;
  for (const ReceivedRequest& r : peer.Requests()) ports.insert(r.remote_port);
  EXPECT_EQ(ports.size(), 4u);
}

#ifndef _WIN32
// A large answer announces its size: its body goes into the kept buffer that holds it (the last
// answer's), not into a smaller one grown to its size. The Windows transport reads answers in parts
// into a text of their own.
TEST(SoapClient, AnAnswerOfAnnouncedSizeIsWrittenIntoTheKeptBufferThatHoldsIt) {
  ReleaseKeptBuffers();
  const std::string body(300 * 1024, 'x');
  LoopbackPeer peer(LoopbackPeer::Answer(200, "text/xml", body));
  const auto transport = soap::MakeDefaultTransport();
  soap::HttpRequest get;
  get.method = soap::HttpRequest::Method::kGet;
  get.url = peer.Url("/answer");
  soap::HttpResponse first = transport->Send(get, {});
  ASSERT_EQ(first.body, body);
  const char* memory = first.body.data();
  GiveBackBuffer(std::move(first.body));
  GiveBackBuffer(std::string(100 * 1024, 'y'));  // a smaller one beside it, as a trace entry's
  soap::HttpResponse second = transport->Send(get, {});
  EXPECT_EQ(second.body, body);
  EXPECT_EQ(static_cast<const void*>(second.body.data()), static_cast<const void*>(memory));
  ReleaseKeptBuffers();
}
#endif

// HTTPS peers need OpenSSL, which the Windows build of the tests does not have; there the
// certificate check is tested against a peer outside Wine (tests/wine/).
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
TEST(SoapClient, HttpsVerifiesTheServerCertificate) {
  TestCa ca;
  std::string good_key, wrong_key;
  const std::string good = ca.IssueServer("good", "DNS:localhost,IP:127.0.0.1", good_key);
  const std::string wrong = ca.IssueServer("wrong", "DNS:other.travix.invalid", wrong_key);
  const auto answer = LoopbackPeer::Answer(200, "text/xml", LiteralAnswer("WS_Sonda", "seguro"));
  LoopbackPeer good_peer(answer, good, good_key);
  LoopbackPeer wrong_peer(answer, wrong, wrong_key);
  std::string expired_key;
  const std::string expired = ca.IssueExpiredServer("expired", "DNS:localhost,IP:127.0.0.1", expired_key);
  LoopbackPeer expired_peer(answer, expired, expired_key);
  struct Case {
    const char* what;
    const LoopbackPeer& peer;
    const char* cert_file;
    const char* cert_dir;
    const char* failure;  // nullptr: the call succeeds
    SoapError::Failure failure_class = SoapError::Failure::kUnspecified;
    const char* staff_message = "";
  } cases[] = {
      {"trusted through SSL_CERT_FILE", good_peer, ca.ca_file().c_str(), nullptr, nullptr},
      {"trusted through SSL_CERT_DIR", good_peer, nullptr, ca.ca_dir().c_str(), nullptr},
      {"system store only", good_peer, nullptr, nullptr, "certificate",
       SoapError::Failure::kCertificateUntrusted,
       "Certificado do servidor nao confiavel (autoridade certificadora desconhecida)"},
      {"certificate for another host", wrong_peer, ca.ca_file().c_str(), nullptr, "host name",
       SoapError::Failure::kCertificateWrongName, "Certificado do servidor emitido para outro nome"},
      {"an expired certificate", expired_peer, ca.ca_file().c_str(), nullptr, "expired",
       SoapError::Failure::kCertificateExpired, "Certificado do servidor vencido ou ainda nao valido"},
  };
  for (const Case& c : cases) {
    ScopedEnv file("SSL_CERT_FILE", c.cert_file);
    ScopedEnv dir("SSL_CERT_DIR", c.cert_dir);
    SoapClient client = LiteralClient(c.peer.Url("/svc", "localhost"));
    if (!c.failure) {
      EXPECT_EQ(client.InvokeLiteral("WS_Sonda", {}), "seguro") << c.what;
      continue;
    }
    const SoapError e = TransportFailure(std::move(client));
    EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << c.what << ": " << e.what();
    EXPECT_EQ(e.failure(), c.failure_class) << c.what;
    EXPECT_EQ(soap::StaffMessage(e), c.staff_message) << c.what;
  }
  EXPECT_EQ(wrong_peer.Requests().size(), 0u);
}
#endif

}  // namespace
}  // namespace travix::testing

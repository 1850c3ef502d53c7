// SPDX-License-Identifier: Apache-2.0
// Shared machinery of the network-05 tests.
#include "pl_support.h"

#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "pharmalink/pharmalink.h"
#include "platform/codepage.h"
#include "support/texts.h"

namespace travix::testing {

// ---- reading a call ---------------------------------------------------------------------------

std::string LiteralCall::Arg(const std::string& name) const {
  // The first argument of that name wins. A name not found fails the test but does not stop it:
  // the caller gets an empty string and carries on.
  for (const auto& [n, v] : args) {
    if (n == name) return v;
  }
  ADD_FAILURE() << operation << " has no argument " << name;
  return {};
}

namespace {

// Drops a namespace prefix, so "soap:Body" gives "Body" and an unprefixed name comes back whole.
// The result is a view into the caller's text and must be copied before that text, or the XML
// document that owns it, goes away.
std::string_view Local(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// pugixml does not resolve namespaces, so this looks for the declaration by hand: "soap:Body"
// needs the attribute xmlns:soap, an unprefixed name needs xmlns. The nearest declaration wins,
// going from the node itself up through its ancestors, and the result is empty if there is none.
std::string NamespaceOf(pugi::xml_node node) {
  const std::string name = node.name();
  const auto colon = name.find(':');
  const std::string attr = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  for (; node; node = node.parent()) {
    // Tests that the attribute exists, not that it has a value, so xmlns="" ends the walk with an
    // empty namespace instead of falling back to an outer one.
    if (const pugi::xml_attribute a = node.attribute(attr.c_str())) return a.value();
  }
  return {};
}

}  // namespace

// Malformed XML is recorded as a test failure without stopping: pugixml's null nodes then leave
// the operation empty and the argument list with no entries.
LiteralCall ReadLiteralCall(const ReceivedRequest& request) {
  LiteralCall call;
  call.soap_action = request.Header("SOAPAction");
  call.path = request.path;
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_buffer(request.body.data(), request.body.size())) << request.body;
  pugi::xml_node body;
  for (pugi::xml_node c : doc.document_element().children()) {
    if (Local(c.name()) == "Body") body = c;
  }
  // pugixml's default parse drops comments and whitespace-only text, so the first child is the
  // operation element even in an indented body.
  const pugi::xml_node op = body.first_child();
  call.operation = Local(op.name());
  call.ns = NamespaceOf(op);
  for (pugi::xml_node arg : op.children()) {
    if (arg.type() != pugi::node_element) continue;
    // An argument passes whether it inherits the operation's namespace or declares the same one
    // again; one with another namespace, or none, fails.
    EXPECT_EQ(NamespaceOf(arg), call.ns) << arg.name();
    // Values are turned from the parser's UTF-8 into Windows-1252, so tests compare them with
    // single-byte literals. Arguments keep the order they had in the call.
    call.args.emplace_back(std::string(Local(arg.name())), platform::Utf8ToCp1252(arg.child_value()));
  }
  return call;
}

// ---- answers ----------------------------------------------------------------------------------

namespace {

// Opens the Envelope and Body that kTail closes, and declares the soap prefix that FaultEnvelope
// relies on. The two must be used as a pair.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
constexpr const char* kTail = "</soap:Body></soap:Envelope>";

// Read in binary so that the bytes are passed on unchanged. A file that cannot be opened gives an
// empty string.
std::string ReadWsdl() {
  std::ifstream in(std::string(TRAVIX_WSDL_DIR) + "/Concentrador.wsdl", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// The result document is carried as the text of a single element, not as child elements, so a
// client has to parse twice: the envelope, then the text. For WS_Efet_Transac the elements are
// WS_Efet_TransacResponse and WS_Efet_TransacResult.
std::string ResultEnvelope(const std::string& operation, const std::string& result) {
  return std::string(kHead) + "<" + operation + "Response xmlns=\"" + kNs + "\"><" + operation + "Result>" +
         XmlText(result) + "</" + operation + "Result></" + operation + "Response>" + kTail;
}

// The Result element is left out altogether, which is different from an empty one.
std::string NullResultEnvelope(const std::string& operation) {
  return std::string(kHead) + "<" + operation + "Response xmlns=\"" + kNs + "\" />" + kTail;
}

// Builds only the body; the HTTP status that goes with the fault is chosen separately through
// SetEnvelope.
std::string FaultEnvelope(const std::string& fault_string) {
  return std::string(kHead) + "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" +
         XmlText(fault_string) + "</faultstring><detail /></soap:Fault>" + kTail;
}

// ---- the fake concentrator ----------------------------------------------------------------------

FakeConcentrador::FakeConcentrador() : peer_(std::make_unique<LoopbackPeer>(Handler())) {}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
FakeConcentrador::FakeConcentrador(const std::string& cert_file, const std::string& key_file)
    : peer_(std::make_unique<LoopbackPeer>(Handler(), cert_file, key_file)) {}
#endif

// Called while peer_ is still being constructed, so the handler captures this and looks at peer_
// only once a request arrives. The object must therefore stay at the same address for as long as
// the peer serves.
LoopbackPeer::Handler FakeConcentrador::Handler() {
  return [this](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET") {
      if (!serve_wsdl) {
        res.status = 404;
        return;
      }
      std::string wsdl = ReadWsdl();
      const std::string placeholder = "http://localhost/concentrador/concentrador.asmx";
      // Points the service address in the WSDL back at this peer, so a client that follows it does
      // not leave the test. The placeholder must be present in the WSDL, because replace throws
      // when given a position that was not found.
      wsdl.replace(wsdl.find(placeholder), placeholder.size(), peer_->Url("/wsdl/endpoint.asmx"));
      res.set_content(wsdl, "text/xml; charset=utf-8");
      return;
    }
    pugi::xml_document doc;
    std::string operation;
    if (doc.load_buffer(req.body.data(), req.body.size())) {
      for (pugi::xml_node c : doc.document_element().children()) {
        if (Local(c.name()) == "Body") operation = Local(c.first_child().name());
      }
    }
    // Used when no answer was set for the operation, and also for a body that cannot be parsed,
    // where the operation stays empty.
    std::pair<int, std::string> answer{500, FaultEnvelope("Servidor sem resposta para " + operation)};
    {
      // Requests can be served while the test thread sets answers. The lock covers only the lookup
      // and the copy, so nothing is sent while it is held.
      std::lock_guard lock(mutex_);
      if (const auto it = answers_.find(operation); it != answers_.end()) answer = it->second;
    }
    res.status = answer.first;
    res.set_content(answer.second, "text/xml; charset=utf-8");
  };
}

void FakeConcentrador::SetResult(const std::string& operation, std::string result) {
  SetEnvelope(operation, ResultEnvelope(operation, result));
}

void FakeConcentrador::SetEnvelope(const std::string& operation, std::string envelope, int status) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier answer for the operation and stays in force for repeated calls until the
  // next one is set.
  answers_[operation] = {status, std::move(envelope)};
}

std::vector<LiteralCall> FakeConcentrador::Calls() const {
  std::vector<LiteralCall> calls;
  for (const ReceivedRequest& r : Requests()) {
    // Leaves out the GET requests that fetch the WSDL.
    if (r.method == "POST") calls.push_back(ReadLiteralCall(r));
  }
  return calls;
}

// ---- fixture ----------------------------------------------------------------------------------

PharmaLinkTest::PharmaLinkTest() {
  // These objects outlive a single test, so they are cleared before anything else runs; otherwise
  // one test would start from the state the last one left.
  Cycle() = CycleState{};
  ResponseWritten() = false;
  ClearLayout(LayOutRec());
  ClearStatus();
  LoadConfiguration();
  // Each request is written whole before its cycle runs: no writer to wait for, and the clock's
  // record of pauses holds only the client's own.
  Config().settle_ms = 0;
  RegisterPharmaLinkClients();
}

// Takes the client registered by the constructor out again, so that it does not remain in place
// for later tests.
PharmaLinkTest::~PharmaLinkTest() { RegisterClient(TCodigodaRede::cdr05, std::nullopt, nullptr); }

void PharmaLinkTest::SetSetting(const std::string& section, const std::string& key, const std::string& value) {
  // A failed write ends only this function, not the test that called it. The value goes to the ini
  // file, and the Config() already loaded is not changed here.
  ASSERT_TRUE(platform::Current().IniWrite(Config().ini_file, section, key, value));
}

void PharmaLinkTest::Configure(const std::string& base_url) { SetSetting(kSection, "URL", base_url); }

// Runs one whole exchange synchronously: write the request, run a cycle with a fresh host, read
// the response and delete it. An empty string means that no response was written.
std::string PharmaLinkTest::Serve(const std::vector<std::string>& request) {
  const std::string response = Config().response_folder + "intpos.001";
  root.Write(Config().request_folder + "intpos.001", JoinExchangeLines(request));
  CycleHost host;
  RunCycle(host);
  if (!root.Exists(response)) return {};
  std::string text = root.Read(response);
  // Collected, as the point-of-sale program does, so the next request starts afresh.
  std::remove(root.Native(response).c_str());
  return text;
}

std::vector<std::string> PharmaLinkTest::ResponseLines(const std::vector<std::string>& request) {
  return SplitExchangeLines(Serve(request));
}

std::string PharmaLinkTest::Ini() const { return root.Read(Config().ini_file); }
// Returns the raw bytes, with CR LF line ends and single-byte characters still in place.
std::string PharmaLinkTest::TraceLog() const { return root.Read(Config().log_file); }

// The qualifier is needed: an unqualified StatusText() would find this member and call itself
// without end.
std::string PharmaLinkTest::StatusText() const { return testing::StatusText(); }

std::vector<std::string> PharmaLinkTest::SectionKeys(const std::string& section) const {
  return testing::SectionKeys(Ini(), section);
}

// Adding "=" to the key stops it from matching a longer one. "(none)" tells an absent line from
// one that is present but empty, which gives an empty string.
std::string ValueOf(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "(none)";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace travix::testing

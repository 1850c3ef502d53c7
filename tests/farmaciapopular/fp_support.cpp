// SPDX-License-Identifier: Apache-2.0
// Shared machinery of the network-00 tests.
#include "fp_support.h"

#include <cstdio>
#include <sstream>

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/exchange_file.h"
#include "exchange/status.h"
#include "farmaciapopular/farmacia_popular.h"
#include "platform/codepage.h"
#include "support/texts.h"

namespace travix::testing {

// ---- clock ----------------------------------------------------------------------------------

FixedClock::FixedClock(platform::Platform& target) : PlatformWrapper(target) { platform::SetCurrent(this); }
// Puts the wrapped platform back as the current one, so platform::Current() is not left pointing
// at a destroyed clock. The fixture declares `clock` after `root`, so the clock goes first, while
// its target still exists.
FixedClock::~FixedClock() { platform::SetCurrent(&target_); }

// Answers the same instant on each call, and Sleep does not move it. Times, request ids and
// elapsed seconds in the log can therefore be compared as literal text, such as "10:15:02 +0s".
platform::LocalTime FixedClock::Now() {
  platform::LocalTime t;
  t.year = 2024, t.month = 3, t.day = 14, t.hour = 10, t.minute = 15, t.second = 2;
  t.utc_offset_minutes = -180;
  return t;
}

// Notes the pause before passing it on, so `sleeps` keeps the order in which pauses were asked
// for. Whether real time passes is left to the wrapped platform.
void FixedClock::Sleep(std::uint32_t ms) {
  sleeps.push_back(ms);
  target_.Sleep(ms);
}

// ---- answers --------------------------------------------------------------------------------

namespace {

constexpr const char* kEnvelopeHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:ns=\"http://service.datasus.org/\"><soapenv:Body>";
constexpr const char* kEnvelopeTail = "</soapenv:Body></soapenv:Envelope>";

// Writes the values in the order of the vector and without xsi:type. Only the values go through
// XmlText; names are written as they stand, so they must be valid element names.
std::string Leaves(const Obj& o) {
  std::string s;
  for (const auto& [name, value] : o.values) s += "<" + name + ">" + XmlText(value) + "</" + name + ">";
  return s;
}

// Takes the first item's type for the whole array, so items should share one type. An empty
// "arrMedicamentoDTO" loses its first three characters and gives "ns:MedicamentoDTO[0]"; with an
// empty array, a name shorter than three characters makes substr throw.
std::string ArrayType(const std::vector<Obj>& items, const std::string& array_name) {
  // The element type: that of the items, or guessed from the array's name when it is empty.
  const std::string type = items.empty() ? array_name.substr(3) : items.front().type;
  return "ns:" + type + "[" + std::to_string(items.size()) + "]";
}

// Nests the whole object in place, calling itself for each array item under the name "item".
// Arrays are written before the leaf values, the same order Reference uses, so both forms carry
// the same content.
std::string Inline(const std::string& name, const Obj& o) {
  std::string s = "<" + name + " xsi:type=\"ns:" + o.type + "\">";
  for (const auto& [array, items] : o.arrays) {
    s += "<" + array + " xsi:type=\"soapenc:Array\" soapenc:arrayType=\"" + ArrayType(items, array) + "\">";
    for (const Obj& item : items) s += Inline("item", item);
    s += "</" + array + ">";
  }
  return s + Leaves(o) + "</" + name + ">";
}

// The element as a reference; the values go to `refs` as multiRef elements.
std::string Reference(const std::string& name, const Obj& o, std::string& refs, int& next_id) {
  // The number is taken before the children take theirs, and the counter is shared through the
  // whole recursion, so ids are unique in the envelope. A result with one array of one item gets
  // id0, the array id1 and the item id2.
  const std::string id = "id" + std::to_string(next_id++);
  std::string body = "<multiRef id=\"" + id + "\" soapenc:root=\"0\" xsi:type=\"ns:" + o.type + "\">";
  for (const auto& [array, items] : o.arrays) {
    const std::string array_id = "id" + std::to_string(next_id++);
    body += "<" + array + " href=\"#" + array_id + "\"/>";
    std::string array_body = "<multiRef id=\"" + array_id + "\" soapenc:root=\"0\" xsi:type=\"soapenc:Array\" " +
                             "soapenc:arrayType=\"" + ArrayType(items, array) + "\">";
    for (const Obj& item : items) array_body += Reference("item", item, refs, next_id);
    // The array is appended after its items and before the object that owns it. In the example
    // above `refs` holds id2, id1, id0, so a reader has to find values by id and cannot rely on
    // their position.
    refs += array_body + "</multiRef>";
  }
  refs += body + Leaves(o) + "</multiRef>";
  return "<" + name + " href=\"#" + id + "\"/>";
}

}  // namespace

// `ret` is built in a statement of its own because Reference fills `refs` as a side effect, and
// `refs` must be complete before it is appended. The multiRef elements follow the Response element
// as its siblings inside the Body. In the inline form `refs` stays empty, so the same expression
// serves both forms.
std::string AnswerEnvelope(const std::string& operation, const Obj& result, Form form) {
  std::string refs;
  int next_id = 0;
  const std::string ret = form == Form::kInline ? Inline(operation + "Return", result)
                                                : Reference(operation + "Return", result, refs, next_id);
  return std::string(kEnvelopeHead) + "<ns1:" + operation +
         "Response soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
         "xmlns:ns1=\"http://service.datasus.org/\">" +
         ret + "</ns1:" + operation + "Response>" + refs + kEnvelopeTail;
}

// Builds only the body. The HTTP status is given separately to FakeService::Set, whose default is
// 200, so a test that wants a fault with status 500 must pass it.
std::string FaultEnvelope(const std::string& fault_string) {
  return std::string(kEnvelopeHead) + "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>" +
         XmlText(fault_string) + "</faultstring></soapenv:Fault>" + kEnvelopeTail;
}

// ---- the fake service -----------------------------------------------------------------------

namespace {

// The local name of the body's first element.
std::string OperationName(const std::string& envelope) {
  pugi::xml_document doc;
  if (!doc.load_buffer(envelope.data(), envelope.size())) return {};
  pugi::xml_node body;
  for (pugi::xml_node c : doc.document_element().children()) {
    // Compares the end of the name because the prefix is the sender's choice: "soapenv:Body" and
    // "SOAP-ENV:Body" both match.
    if (std::string_view(c.name()).ends_with("Body")) body = c;
  }
  const std::string name = body.first_child().name();
  // Without a colon find returns npos, and npos + 1 wraps to 0, so an unprefixed name is returned
  // whole. A missing body gives a null node and so an empty name.
  return name.substr(name.find(':') + 1);
}

}  // namespace

// The handler given to the peer uses `mutex_` and `answers_`. `peer_` is declared after them, so
// they exist before the peer starts and outlive it; keep that order of members.
FakeService::FakeService() : peer_(std::make_unique<LoopbackPeer>(Handler())) {}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
FakeService::FakeService(const std::string& cert_file, const std::string& key_file)
    : peer_(std::make_unique<LoopbackPeer>(Handler(), cert_file, key_file)) {}
#endif

// Captures `this`, so the service must stay at one address while the peer lives. The answer is
// copied under the lock and sent after it is released, so Set can replace the stored text without
// touching a response being written.
LoopbackPeer::Handler FakeService::Handler() {
  return [this](const httplib::Request& req, httplib::Response& res) {
    std::pair<int, std::string> answer{500, FaultEnvelope("no answer set for this operation")};
    {
      std::lock_guard lock(mutex_);
      // An operation without an entry keeps the 500 fault prepared above, which makes a forgotten
      // Set show up as a failed call.
      if (const auto it = answers_.find(OperationName(req.body)); it != answers_.end()) answer = it->second;
    }
    res.status = answer.first;
    res.set_content(answer.second, "text/xml; charset=utf-8");
  };
}

// A second call for the same operation replaces the first answer. Tests use this to give
// successive requests different outcomes from one service.
void FakeService::Set(const std::string& operation, std::string envelope, int status) {
  std::lock_guard lock(mutex_);
  answers_[operation] = {status, std::move(envelope)};
}

// ---- reading a call -------------------------------------------------------------------------

namespace {

// Climbs from the node towards the root, so the nearest declaration wins, as XML scoping demands.
// An empty prefix looks for the default "xmlns"; a prefix declared nowhere gives an empty string.
std::string NamespaceOf(pugi::xml_node node, const std::string& prefix) {
  const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (; node; node = node.parent()) {
    if (const pugi::xml_attribute a = node.attribute(attr.c_str())) return a.value();
  }
  return {};
}

// A QName text resolved at `node`: "fp:" for the service namespace, "xsd:" for XML Schema.
std::string Resolve(pugi::xml_node node, const std::string& qname) {
  // An element without a type attribute keeps an empty type column instead of showing "{}".
  if (qname.empty()) return {};
  const auto colon = qname.find(':');
  const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
  const std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
  const std::string ns = NamespaceOf(node, prefix);
  if (ns == kServiceNs) return "fp:" + local;
  if (ns == "http://www.w3.org/2001/XMLSchema") return "xsd:" + local;
  return "{" + ns + "}" + local;
}

// Finds an attribute by local name under whatever prefix, so the prefix bound to the
// schema-instance namespace does not matter. The first match wins, and none gives an empty string.
std::string Attr(pugi::xml_node node, const char* local) {
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string name = a.name();
    if (name == local || name.ends_with(std::string(":") + local)) return a.value();
  }
  return {};
}

// Walks depth first and lists a parent before its children. Under "in0", an element "a" of type
// xsd:string with text 5 gives "in0/a|xsd:string|5".
void Flatten(pugi::xml_node node, const std::string& path, std::vector<std::string>& out) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string here = path + "/" + c.name();
    std::string line = here + "|" + Resolve(c, Attr(c, "type"));
    const std::string array_type = Attr(c, "arrayType");
    if (!array_type.empty()) line += "|" + Resolve(c, array_type);
    const bool compound = c.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    // An empty array has no child elements, but its arrayType still marks it as compound, so it
    // gets no text column.
    if (compound || !array_type.empty()) {
      out.push_back(line);
      Flatten(c, here, out);
    } else {
      out.push_back(line + "|" + c.child_value());
    }
  }
}

}  // namespace

ReceivedCall ReadCall(const std::string& envelope) {
  ReceivedCall call;
  pugi::xml_document doc;
  // A fatal ASSERT cannot be used in a function that returns a value. After a parse failure the
  // reading goes on, since null pugixml nodes just give empty names and texts.
  EXPECT_TRUE(doc.load_buffer(envelope.data(), envelope.size())) << envelope;
  pugi::xml_node body;
  for (pugi::xml_node c : doc.document_element().children()) {
    if (std::string_view(c.name()).ends_with("Body")) body = c;
  }
  const pugi::xml_node op = body.first_child();
  std::string name = op.name();
  const auto colon = name.find(':');
  call.operation = "{" + NamespaceOf(op, colon == std::string::npos ? "" : name.substr(0, colon)) + "}" +
                   name.substr(colon == std::string::npos ? 0 : colon + 1);
  for (const char* part : {"in0", "in1"}) {
    std::vector<std::string>& out = part[2] == '0' ? call.in0 : call.in1;
    const pugi::xml_node node = op.child(part);
    // The part itself comes first, with its type only; Flatten adds what lies beneath. A missing
    // part still leaves a line, "in0|" or "in1|".
    out.push_back(std::string(part) + "|" + Resolve(node, Attr(node, "type")));
    Flatten(node, part, out);
  }
  return call;
}

// Gives 16 lines, the object and its 15 fields. A key in `values` that is not in the table is
// ignored, so a misspelt field name shows up as a default value.
std::vector<std::string> MedicineLines(const std::string& path, const std::map<std::string, std::string>& values) {
  static const char* const kFields[][2] = {
      {"coCodigoBarra", "xsd:string"},        {"dsUnidApresentacao", "xsd:string"},
      {"inAutorizacaoEstorno", "xsd:string"}, {"inAutorizacaoMedicamento", "xsd:string"},
      {"qtAutorizada", "xsd:double"},         {"qtDevolvida", "xsd:double"},
      {"qtEstornada", "xsd:double"},          {"qtPrescrita", "xsd:double"},
      {"qtSolicitada", "xsd:double"},         {"vlPrecoSubsidiadoMS", "xsd:double"},
      {"vlPrecoSubsidiadoPaciente", "xsd:double"},
      {"vlPrecoSubsidiadoPacientePosEstorno", "xsd:double"},
      {"vlPrecoVenda", "xsd:double"},         {"vlrSubsidiadoMSPosEstorno", "xsd:double"},
      {"vlrTotalVendaPosEstorno", "xsd:double"}};
  std::vector<std::string> lines = {path + "|fp:MedicamentoDTO"};
  for (const auto& [name, type] : kFields) {
    const auto it = values.find(name);
    const std::string value = it != values.end() ? it->second : std::string_view(type) == "xsd:string" ? "" : "0";
    lines.push_back(path + "/" + name + "|" + type + "|" + value);
  }
  return lines;
}

// ---- fixture ----------------------------------------------------------------------------------

namespace {
struct QuietHost : CycleHost {};
}  // namespace

// `root` and `clock` are built before this body, so the configuration is loaded with the fixed
// clock already installed as the current platform.
FarmaciaPopularTest::FarmaciaPopularTest() {
  LoadConfiguration();
  // Each request is written whole before its cycle runs: no writer to wait for, and the clock's
  // record of pauses holds only the client's own.
  Config().settle_ms = 0;
  RegisterFarmaciaPopularClients();
}

FarmaciaPopularTest::~FarmaciaPopularTest() = default;

// Writes the INI file and does not reload the configuration taken in by the constructor. A failed
// ASSERT leaves only this method; the caller carries on.
void FarmaciaPopularTest::SetSetting(const std::string& section, const std::string& key, const std::string& value) {
  ASSERT_TRUE(platform::Current().IniWrite(Config().ini_file, section, key, value));
}

void FarmaciaPopularTest::Configure(const std::string& base_url, const std::string& version) {
  SetSetting(kSection, "URL", base_url);
  SetSetting(kSection, "Usuario", kUser);
  SetSetting(kSection, "Acesso", kPassword);
  SetSetting(kSection, "Versao", version);
}

std::string FarmaciaPopularTest::Serve(const std::vector<std::string>& request) {
  const std::string response = Config().response_folder + "intpos.001";
  root.Write(Config().request_folder + "intpos.001", JoinExchangeLines(request));
  QuietHost host;
  RunCycle(host);
  // An empty result means that no response was written, as well as a response without content.
  if (!root.Exists(response)) return {};
  std::string text = root.Read(response);
  // Collected, as the point-of-sale program does: a response left there would be kept aside as
  // never collected when the next one is written.
  std::remove(root.Native(response).c_str());
  return text;
}

std::vector<std::string> FarmaciaPopularTest::ResponseLines(const std::vector<std::string>& request) {
  return SplitExchangeLines(Serve(request));
}

std::string FarmaciaPopularTest::Ini() const { return root.Read(Config().ini_file); }
std::string FarmaciaPopularTest::TraceLog() const { return root.Read(Config().log_file); }

// The qualification is needed: inside the class the plain name finds this member, which would call
// itself without end.
std::string FarmaciaPopularTest::StatusText() const { return testing::StatusText(); }

std::vector<std::string> FarmaciaPopularTest::SectionKeys(const std::string& section) const {
  return testing::SectionKeys(Ini(), section);
}

}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// ServicoSolicitacaoWS as the simulator serves it: the request read with pugixml (values inline
// or as multi-reference elements), the business rules applied, and the answer object written back
// in SOAP section-5 encoding.
#include "tools/sim/fp_service.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include <thread>

namespace travix::sim {
namespace {

// ---- the answer's value model -----------------------------------------------------------------

struct Obj;
// Answers SOAP calls against a shared set of rules and stored authorisations. Handle parses the
// envelope, checks namespace and operation, lets a scenario replace or adjust the answer, and runs
// the operation under the rules' lock. Reader resolves references on the way in; each operation
// builds an Obj tree whose field order is the output order, and Writer turns that tree into XML,
// nested or as multiRef elements. Result fields start as nil and are filled in on success, so a
// refusal keeps the same shape. An authorisation goes from AUTORIZADA to CONFIRMADA to RECEBIDA,
// and to ESTORNADA once fully reversed.
struct Val {
  enum Kind { kStr, kNum, kDate, kArr } kind = kStr;
  // Defined once Obj is complete: a vector of an incomplete type may not be built or destroyed yet.
  Val();
  Val(Kind k, std::string t);
  // The value as it will stand in the XML, numbers and dates included; arrays leave it empty.
  std::string text;
  // Written as xsi:nil with the type of the kind still stated, and the text is then ignored.
  // Writer does not look at it for arrays.
  bool nil = false;
  // Needed apart from the items, because an empty array must still name its element type, as in
  // "MedicamentoDTO[0]".
  std::string item_type;
  std::vector<Obj> items;
};
struct Obj {
  // Without a namespace prefix; Writer puts ns1 or ns2 in front, depending on its mode.
  std::string type;
  // A list rather than a map, since Writer emits the fields in the order they were added.
  std::vector<std::pair<std::string, Val>> fields;
  void Str(const std::string& name, const std::string& text) { fields.push_back({name, {Val::kStr, text}}); }
  void Nil(const std::string& name, Val::Kind kind = Val::kStr) {
    Val v;
    v.kind = kind;
    v.nil = true;
    fields.push_back({name, v});
  }
  void Num(const std::string& name, double value) { fields.push_back({name, {Val::kNum, JavaDouble(value)}}); }
  void Date(const std::string& name, const std::string& text) {
    // An empty string is no valid xsd:dateTime, so a missing date is sent as nil. Str, by
    // contrast, writes an empty element.
    if (text.empty()) return Nil(name, Val::kDate);
    fields.push_back({name, {Val::kDate, text}});
  }
  void Arr(const std::string& name, const std::string& item_type, std::vector<Obj> items) {
    Val v;
    v.kind = Val::kArr;
    v.item_type = item_type;
    v.items = std::move(items);
    fields.push_back({name, std::move(v)});
  }
  // The pointer goes stale when another field is added, as the vector may move. An unknown name
  // gives null, so callers that dereference at once rely on the operation having added that field
  // beforehand.
  Val* Find(const std::string& name) {
    for (auto& [n, v] : fields) {
      if (n == name) return &v;
    }
    return nullptr;
  }
};
Val::Val() = default;
// Leaves nil at false. Assigning {Val::kStr, text} to a field found through Find therefore also
// turns a nil field into one with a value.
Val::Val(Kind k, std::string t) : kind(k), text(std::move(t)) {}

// Meant for one answer per object: the id counter, the Body handle and the queue belong to a
// single envelope.
class Writer {
 public:
  Writer(std::string ns, bool multiref) : ns_(std::move(ns)), multiref_(multiref) {}

  // The queue holds pointers into result, so the tree must stay unchanged until this returns.
  std::string Envelope(const std::string& operation, const Obj& result) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto env = doc.append_child("soapenv:Envelope");
    env.append_attribute("xmlns:soapenv") = kEnvNs;
    env.append_attribute("xmlns:xsd") = kXsdNs;
    env.append_attribute("xmlns:xsi") = kXsiNs;
    // Kept as a member because multiRef elements are added next to the response element, not
    // inside it.
    body_ = env.append_child("soapenv:Body");
    auto response = body_.append_child(("ns1:" + operation + "Response").c_str());
    response.append_attribute("soapenv:encodingStyle") = kEncNs;
    response.append_attribute("xmlns:ns1") = ns_.c_str();
    auto ret = response.append_child((operation + "Return").c_str());
    if (multiref_) {
      // In this mode the return element is nothing but a link to "#id0"; the result itself follows
      // as the first multiRef.
      ret.append_attribute("href") = Reference(result).c_str();
      // Each referenced object becomes a multiRef element of its own, in the order referenced.
      while (!pending_.empty()) {
        // Taken out by value before pop_front. Fields adds the nested objects to the same queue,
        // so the loop goes on until the deepest level is written: the result is id0, its items
        // id1, id2 and so on.
        auto [obj, id] = pending_.front();
        pending_.pop_front();
        auto m = body_.append_child("multiRef");
        m.append_attribute("id") = id.c_str();
        // Tells a section-5 reader that this element is not the root of the message but something
        // referred to.
        m.append_attribute("soapenc:root") = "0";
        m.append_attribute("soapenv:encodingStyle") = kEncNs;
        m.append_attribute("xsi:type") = ("ns2:" + obj->type).c_str();
        // A multiRef is a sibling of the response and inherits none of its prefixes, so it
        // declares soapenc and ns2 itself.
        m.append_attribute("xmlns:soapenc") = kEncNs;
        m.append_attribute("xmlns:ns2") = ns_.c_str();
        Fields(m, *obj, "ns2");
      }
    } else {
      ret.append_attribute("xsi:type") = ("ns1:" + result.type).c_str();
      Fields(ret, result, "ns1");
    }
    std::ostringstream out;
    // Raw format adds no indentation, so no blank text appears between the elements.
    doc.save(out, "", pugi::format_raw);
    return out.str();
  }

 private:
  std::string Reference(const Obj& obj) {
    const std::string id = "id" + std::to_string(next_id_++);
    pending_.push_back({&obj, id});
    return "#" + id;
  }

  // The prefix must already be declared on an enclosing element. Nested objects are written by
  // recursion in inline mode and queued in multiRef mode.
  void Fields(pugi::xml_node parent, const Obj& obj, const std::string& prefix) {
    for (const auto& [name, v] : obj.fields) {
      auto e = parent.append_child(name.c_str());
      if (v.kind == Val::kArr) {
        e.append_attribute("xsi:type") = "soapenc:Array";
        // Type and count together, for example "ns1:MedicamentoDTO[2]".
        e.append_attribute("soapenc:arrayType") =
            (prefix + ":" + v.item_type + "[" + std::to_string(v.items.size()) + "]").c_str();
        // In multiRef mode the enclosing element has declared the prefix already. Adding it after
        // the attributes that use it is valid, as a declaration covers its whole start tag.
        if (!multiref_) e.append_attribute("xmlns:soapenc") = kEncNs;
        for (const Obj& item : v.items) {
          auto i = e.append_child("item");
          if (multiref_) {
            i.append_attribute("href") = Reference(item).c_str();
          } else {
            i.append_attribute("xsi:type") = (prefix + ":" + item.type).c_str();
            Fields(i, item, prefix);
          }
        }
        continue;
      }
      // Arrays have left the loop body by now, so the last case can be nothing but a date.
      e.append_attribute("xsi:type") = v.kind == Val::kStr   ? "xsd:string"
                                       : v.kind == Val::kNum ? "xsd:double"
                                                             : "xsd:dateTime";
      if (v.nil) {
        e.append_attribute("xsi:nil") = "true";
      } else {
        e.text() = v.text.c_str();
      }
    }
  }

  std::string ns_;
  bool multiref_;
  pugi::xml_node body_;
  int next_id_ = 0;
  std::deque<std::pair<const Obj*, std::string>> pending_;
};

// ---- reading the request ----------------------------------------------------------------------

// Values may stand inline or be references (href="#id") to elements anywhere in the Body.
class Reader {
 public:
  // The whole Body is indexed before the first lookup, because a reference may point to an element
  // further on.
  explicit Reader(pugi::xml_node body) { Index(body); }
  pugi::xml_node Deref(pugi::xml_node n, int depth = 0) const {
    const char* href = n.attribute("href").value();
    // An element without a reference is returned as it is, so callers need not know which form was
    // sent. The depth limit ends a chain that leads back to itself after nine hops.
    if (*href != '#' || depth > 8) return n;
    const auto it = ids_.find(href + 1);
    // A reference to an unknown id gives a null node, which Str and Items treat like an absent
    // element.
    return it == ids_.end() ? pugi::xml_node() : Deref(it->second, depth + 1);
  }
  std::string Str(pugi::xml_node parent, const char* field) const {
    const pugi::xml_node n = Deref(Child(parent, field));
    // Absent, nil and empty elements all give an empty string, so callers cannot tell them apart.
    return !n || IsNil(n) ? std::string() : std::string(n.child_value());
  }
  double Num(pugi::xml_node parent, const char* field) const {
    const std::string text = Str(parent, field);
    // Missing text counts as 0, and so does text that does not begin with a number.
    return text.empty() ? 0 : std::strtod(text.c_str(), nullptr);
  }
  std::vector<pugi::xml_node> Items(pugi::xml_node parent, const char* field) const {
    std::vector<pugi::xml_node> items;
    // Both the array and its elements may be references, so each is resolved. Element names are
    // not checked, and items whose reference leads nowhere are left out.
    const pugi::xml_node array = Deref(Child(parent, field));
    if (!array) return items;
    for (pugi::xml_node c : array.children()) {
      if (c.type() != pugi::node_element) continue;
      if (const pugi::xml_node item = Deref(c)) items.push_back(item);
    }
    return items;
  }

 private:
  void Index(pugi::xml_node n) {
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      // If an id occurs twice, the later element in document order takes its place.
      if (const char* id = c.attribute("id").value(); *id) ids_[id] = c;
      Index(c);
    }
  }
  std::map<std::string, pugi::xml_node> ids_;
};

bool Missing(const std::string& text) { return text.empty() || text == "?"; }

// Rounded, not cut off: 0.29 * 100 is slightly below 29 in binary and would otherwise become 28
// cents.
std::int64_t Cents(double reais) { return std::llround(reais * 100); }
double Reais(std::int64_t cents) { return static_cast<double>(cents) / 100; }

// The ministry's and the patient's parts of an amount.
std::pair<std::int64_t, std::int64_t> Split(std::int64_t amount, int ms_percent) {
  // Adding 50 rounds halves up in whole cents, and the patient gets the rest, so both parts add up
  // to the amount. 1995 cents at 90 percent give (179550 + 50) / 100 = 1796 and 199.
  const std::int64_t ms = (amount * ms_percent + 50) / 100;
  return {ms, amount - ms};
}

// `reversed_now`, for a reversal's answer: the quantity this reversal took back (qtEstornada);
// otherwise everything reversed so far is shown.
Obj Medicine(const Item& i, int ms_percent, double reversed_now = -1) {
  // The price is in cents but the quantity may be a fraction, so the product is rounded back to
  // cents: 333 * 1.5 = 499.5 becomes 500.
  const std::int64_t sale = std::llround(i.unit_price * i.approved);
  const auto [ms, patient] = Split(sale, ms_percent);
  const double remaining = i.approved - i.reversed;
  // Worked out anew from what remains rather than by subtracting shares. At 1000 cents, 3
  // approved, 1 reversed and 90 percent, the sale is 3000 (2700 and 300) and afterwards 2000 (1800
  // and 200).
  const std::int64_t sale_after = std::llround(i.unit_price * remaining);
  const auto [ms_after, patient_after] = Split(sale_after, ms_percent);
  Obj m{"MedicamentoDTO", {}};
  m.Str("coCodigoBarra", i.ean);
  m.Str("dsUnidApresentacao", i.unit);
  // Depends on the total reversed so far, even when reversed_now is given.
  if (i.reversed > 0) {
    m.Str("inAutorizacaoEstorno", "ESTORNADO");
  } else {
    m.Nil("inAutorizacaoEstorno");
  }
  m.Str("inAutorizacaoMedicamento", i.text);
  m.Num("qtAutorizada", i.approved);
  // A negative reversed_now means "not given". With 1 unit reversed earlier and 1 now, the
  // reversal's own answer shows 1 here, and a later search shows 2.
  m.Num("qtDevolvida", reversed_now < 0 ? i.reversed : reversed_now);
  m.Num("qtEstornada", reversed_now < 0 ? i.reversed : reversed_now);
  m.Num("qtPrescrita", i.prescribed);
  m.Num("qtSolicitada", i.requested);
  m.Num("vlPrecoSubsidiadoMS", Reais(ms));
  m.Num("vlPrecoSubsidiadoPaciente", Reais(patient));
  m.Num("vlPrecoSubsidiadoPacientePosEstorno", Reais(patient_after));
  m.Num("vlPrecoVenda", Reais(i.unit_price));
  m.Num("vlrSubsidiadoMSPosEstorno", Reais(ms_after));
  m.Num("vlrTotalVendaPosEstorno", Reais(sale_after));
  return m;
}

// Refused items are included, so that the caller can read the decision on each of them.
std::vector<Obj> Medicines(const std::vector<Item>& items, int ms_percent) {
  std::vector<Obj> out;
  for (const Item& i : items) out.push_back(Medicine(i, ms_percent));
  return out;
}

// The first 10 characters of an xsd:dateTime: its date, which compares as text.
std::string DatePart(const std::string& date_time) { return date_time.substr(0, 10); }

struct Outcome {
  Obj result;
  // A short line about the call, passed on in Reply::summary.
  std::string summary;
};

// The exchange function that calls each operation, and where its answer carries the result.
struct OperationInfo {
  const char* operation;
  const char* function;
  // Handle looks these two names up in the result and uses the pointers untested, so they must be
  // fields that the operation adds to its answer.
  const char* code_field;
  const char* message_field;
};
// Each operation that Handle accepts needs an entry, since the scenario step at its end uses
// InfoOf's result without a null test.
constexpr OperationInfo kOperationInfo[] = {
    {"executarSolicitacao", "AUT", "inAutorizacaoSolicitacao", "descMensagemErro"},
    {"confirmarAutorizacao", "CNF", "inAutorizacaoSolicitacao", "descMensagemErro"},
    {"confirmarRecebimento", "CFR", "codigoRetorno", "mensagemRetorno"},
    {"pesquisarAutorizacoes", "PAT", "codigoRetorno", "mensagemRetorno"},
    {"executarEstorno", "CNC", "inSituacaoEstorno", "descMensagemErro"},
};
const OperationInfo* InfoOf(const std::string& operation) {
  for (const OperationInfo& i : kOperationInfo) {
    if (operation == i.operation) return &i;
  }
  return nullptr;
}

// Every leaf of the message, by element name, references followed.
void CollectLeaves(const Reader& rd, pugi::xml_node node, CallFacts& facts, int depth = 0) {
  // References can make containers contain each other; Deref limits just a single chain, so this
  // limit is what ends such a loop.
  if (depth > 8) return;
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const pugi::xml_node v = rd.Deref(c);
    if (!v) continue;
    bool leaf = true;
    // An element counts as a leaf if none of its children is an element; text and comments do not
    // matter.
    for (pugi::xml_node g : v.children()) leaf = leaf && g.type() != pugi::node_element;
    if (leaf) {
      // Filed under the name of the element that refers, since the target may be a mere multiRef.
      // Repeated names are kept side by side, which Handle needs for several barcodes. Nil values
      // are left out.
      if (!IsNil(v)) facts.fields.emplace(std::string(LocalName(c.name())), v.child_value());
    } else {
      CollectLeaves(rd, v, facts, depth + 1);
    }
  }
}

}  // namespace

// Problems come back as fault replies: Client for a request that cannot be used, Server for an
// exception or a scenario's fault. Business refusals are ordinary answers with a result code.
Reply FpService::Handle(const std::string& text) {
  Request request;
  std::string error;
  // The operation is not known yet, so this fault carries an empty name.
  if (!ParseRequest(text, request, error)) return FaultReply("", "Client", error);
  const pugi::xml_node op = request.operation;
  const std::string operation(LocalName(op.name()));
  if (NamespaceOf(op) != ns_) {
    return FaultReply(operation, "Client", "No such operation '" + operation + "' in namespace '" + NamespaceOf(op) + "'");
  }
  static const char* const kOperations[] = {"executarSolicitacao", "confirmarAutorizacao", "confirmarRecebimento",
                                            "pesquisarAutorizacoes", "executarEstorno"};
  bool known = false;
  for (const char* o : kOperations) known = known || operation == o;
  if (!known) return FaultReply(operation, "Client", "No such operation '" + operation + "'");

  const Reader rd(request.body);
  // May be null here; that is tested after the scenario, which can thus answer even a call without
  // in0.
  const pugi::xml_node in0 = rd.Deref(Child(op, "in0"));

  // The scenario's answer for this call: a rule's, or the operation's.
  CallFacts facts;
  facts.network = "00";
  facts.operation = operation;
  if (const OperationInfo* info = InfoOf(operation)) facts.functions.insert(info->function);
  if (in0) CollectLeaves(rd, in0, facts);
  // Barcodes are collected under their own element name, however deep in the message they stood.
  for (auto [at, end] = facts.fields.equal_range("coCodigoBarra"); at != end; ++at) facts.eans.insert(at->second);
  if (const auto it = facts.fields.find("nuCpf"); it != facts.fields.end()) facts.cpf = it->second;
  std::string rule;
  const Override* over = AnswerFor(scenario_, facts, &rule);
  // Adds the scenario's marks to a reply: a cut is set but never cleared, and the rule's name goes
  // into the summary.
  const auto finish = [&](Reply reply) {
    if (over) reply.cut = reply.cut || over->cut;
    if (!rule.empty()) reply.summary += " [rule " + rule + "]";
    return reply;
  };
  if (over) {
    // Comes before the rules are locked, so waiting here does not hold up other calls that need
    // them.
    Wait(*over);
    // A raw reply goes before a fault. Both return before the rules run, so neither changes a
    // stored authorisation.
    if (auto raw = RawReply(*over, operation)) return finish(*raw);
    if (over->fault) return finish(FaultReply(operation, "Server", *over->fault));
  }
  // Null when the scenario says nothing about items.
  const ItemOverrides* item_overrides = over && !over->items.empty() ? &over->items : nullptr;

  const pugi::xml_node in1 = rd.Deref(Child(op, "in1"));
  if (!in0 || IsNil(in0)) return FaultReply(operation, "Client", "in0 is missing");
  // A missing in1 is not a fault: the empty user and password go to the rules, which decide.
  const std::string user = in1 ? rd.Str(in1, "usuario") : "";
  const std::string password = in1 ? rd.Str(in1, "senha") : "";
  const int ms_percent = rules_.settings().ms_share_percent;

  Outcome out;
  try {
    // Reading, changing and saving authorisations happens inside this one lock. The Outcome holds
    // its own copies, so it can be used after the lock is released.
    out = rules_.Locked([&](Rules& r) -> Outcome {
      const bool allowed = r.CredentialsAccepted(user, password);
      // Takes the object by value and overwrites just its code and message; what was filled in
      // before, such as items or status, still goes out with the refusal.
      auto refuse = [&](Obj obj, const char* code_field, const char* message_field, const char* code,
                        const std::string& message) {
        for (auto& [name, v] : obj.fields) {
          if (name == code_field) v = {Val::kStr, code};
          if (name == message_field) v = {Val::kStr, message};
        }
        return Outcome{std::move(obj), std::string("code=") + code + " " + message};
      };

      if (operation == "executarSolicitacao") {
        Obj res{"AutorizacaoDTO", {}};
        // Added empty to fix its place in the output; the items are put in later through Find.
        res.Arr("arrMedicamentoDTO", "MedicamentoDTO", {});
        res.Str("coSolicitacaoFarmacia", rd.Str(in0, "coSolicitacaoFarmacia"));
        res.Nil("descMensagemErro");
        res.Nil("inAutorizacaoSolicitacao");
        res.Nil("noPessoa");
        res.Nil("nuAutorizacao");
        const std::string field_code = "inAutorizacaoSolicitacao", field_msg = "descMensagemErro";
        if (!allowed) return refuse(res, "inAutorizacaoSolicitacao", "descMensagemErro", code::kBadCredentials, "Usuario ou senha invalidos");
        const std::string cnpj = rd.Str(in0, "nuCnpj"), cpf = rd.Str(in0, "nuCpf");
        if (Missing(cnpj)) return refuse(res, "inAutorizacaoSolicitacao", "descMensagemErro", code::kInvalidData, "CNPJ da farmacia nao informado");
        const std::string patient = r.PatientOf(cpf);
        if (patient.empty()) return refuse(res, "inAutorizacaoSolicitacao", "descMensagemErro", code::kUnknownHolder, "CPF nao cadastrado no programa");
        // Built locally and stored after at least one item is approved, so a refusal leaves
        // nothing behind.
        Authorisation a;
        a.cnpj = cnpj;
        a.cpf = cpf;
        a.patient = patient;
        a.pharmacy_code = rd.Str(in0, "coSolicitacaoFarmacia");
        a.date = Today();
        a.status = "AUTORIZADA";
        std::size_t approved = 0;
        for (pugi::xml_node m : rd.Items(in0, "arrMedicamentoDTO")) {
          Item i;
          i.ean = rd.Str(m, "coCodigoBarra");
          i.unit = rd.Str(m, "dsUnidApresentacao");
          i.requested = rd.Num(m, "qtSolicitada");
          i.prescribed = rd.Num(m, "qtPrescrita");
          // Turned into cents on entry, so that later sums do not pile up binary fractions.
          i.unit_price = Cents(rd.Num(m, "vlPrecoVenda"));
          r.Approve(i, item_overrides);
          if (!i.refused) ++approved;
          // Refused items are stored as well; the reversal further down skips them by their flag.
          a.items.push_back(i);
        }
        // Filled in before the test below, so that a refusal of the whole request still explains
        // each item.
        res.Find("arrMedicamentoDTO")->items = Medicines(a.items, ms_percent);
        if (approved == 0) {
          return refuse(res, "inAutorizacaoSolicitacao", "descMensagemErro", code::kNothingApproved, "Nenhum medicamento autorizado");
        }
        // Drawn after the refusals, so a refused request uses up no number.
        a.number = r.NextAuthorisation();
        *res.Find("noPessoa") = {Val::kStr, patient};
        *res.Find("nuAutorizacao") = {Val::kStr, a.number};
        *res.Find(field_code) = {Val::kStr, code::kOk};
        *res.Find(field_msg) = {Val::kStr, "Autorizacao concedida"};
        // Must be put together before the next statement moves a away. With 2 of 3 items approved
        // it ends in "2/3 itens".
        const std::string summary = "code=00 aut=" + a.number + " " + std::to_string(approved) + "/" +
                                    std::to_string(a.items.size()) + " itens";
        r.authorisations()[a.number] = std::move(a);
        r.Save();
        return {std::move(res), summary};
      }

      if (operation == "confirmarAutorizacao") {
        const std::string number = rd.Str(in0, "nuAutorizacao");
        Obj res{"ConfirmacaoAutorizacaoDTO", {}};
        res.Arr("arrMedicamentoDTO", "MedicamentoDTO", {});
        res.Str("coSolicitacaoFarmacia", rd.Str(in0, "coSolicitacaoFarmacia"));
        res.Nil("descMensagemErro");
        res.Nil("inAutorizacaoSolicitacao");
        res.Nil("noPessoa");
        res.Str("nuAutorizacao", number);
        res.Str("nuCupomFiscal", rd.Str(in0, "nuCupomFiscal"));
        res.Nil("statusConfirmacao");
        if (!allowed) return refuse(res, "inAutorizacaoSolicitacao", "descMensagemErro", code::kBadCredentials, "Usuario ou senha invalidos");
        const auto it = r.authorisations().find(number);
        if (it == r.authorisations().end()) return refuse(res, "inAutorizacaoSolicitacao", "descMensagemErro", code::kNotFound, "Autorizacao nao encontrada");
        Authorisation& a = it->second;
        // Items and current status go in before the state test, so a refused second confirmation
        // shows how things stand.
        res.Find("arrMedicamentoDTO")->items = Medicines(a.items, ms_percent);
        *res.Find("noPessoa") = {Val::kStr, a.patient};
        *res.Find("statusConfirmacao") = {Val::kStr, a.status};
        // Confirmation is accepted once: repeating it finds CONFIRMADA and is refused as a wrong
        // state.
        if (a.status != "AUTORIZADA") return refuse(res, "inAutorizacaoSolicitacao", "descMensagemErro", code::kWrongState, "Autorizacao ja " + a.status);
        a.status = "CONFIRMADA";
        a.receipt = rd.Str(in0, "nuCupomFiscal");
        *res.Find("statusConfirmacao") = {Val::kStr, a.status};
        *res.Find("inAutorizacaoSolicitacao") = {Val::kStr, code::kOk};
        *res.Find("descMensagemErro") = {Val::kStr, "Autorizacao confirmada"};
        r.Save();
        return {std::move(res), "code=00 aut=" + number + " CONFIRMADA"};
      }

      if (operation == "confirmarRecebimento") {
        const std::string number = rd.Str(in0, "nuAutorizacao");
        Obj res{"ConfirmacaoRecebimentoDTO", {}};
        res.Arr("arrMedicamentoDTO", "MedicamentoDTO", {});
        res.Nil("codigoRetorno");
        res.Nil("mensagemRetorno");
        res.Str("nuAutorizacao", number);
        res.Nil("statusRecebimento");
        if (!allowed) return refuse(res, "codigoRetorno", "mensagemRetorno", code::kBadCredentials, "Usuario ou senha invalidos");
        const auto it = r.authorisations().find(number);
        if (it == r.authorisations().end()) return refuse(res, "codigoRetorno", "mensagemRetorno", code::kNotFound, "Autorizacao nao encontrada");
        Authorisation& a = it->second;
        res.Find("arrMedicamentoDTO")->items = Medicines(a.items, ms_percent);
        *res.Find("statusRecebimento") = {Val::kStr, a.status};
        // Receipt can follow only a confirmation; the message tells an authorisation that is too
        // early from one that is past this step.
        if (a.status != "CONFIRMADA") {
          return refuse(res, "codigoRetorno", "mensagemRetorno", code::kWrongState,
                        a.status == "AUTORIZADA" ? "Autorizacao ainda nao confirmada" : "Autorizacao ja " + a.status);
        }
        a.status = "RECEBIDA";
        *res.Find("statusRecebimento") = {Val::kStr, a.status};
        *res.Find("codigoRetorno") = {Val::kStr, code::kOk};
        *res.Find("mensagemRetorno") = {Val::kStr, "Recebimento confirmado"};
        r.Save();
        return {std::move(res), "code=00 aut=" + number + " RECEBIDA"};
      }

      if (operation == "pesquisarAutorizacoes") {
        const std::string cnpj = rd.Str(in0, "nuCnpj");
        // Bounds are compared by day, so the time of day in the request plays no part. Both ends
        // are inclusive, and an empty one is no bound.
        const std::string from = DatePart(rd.Str(in0, "dataInicio"));
        const std::string to = DatePart(rd.Str(in0, "dataFim"));
        Obj res{"RetornoPesquisaDTO", {}};
        res.Arr("arrItemPesquisaDTO", "ItemPesquisaDTO", {});
        res.Nil("codigoRetorno");
        // Echoed in full as sent, not cut to the day; an empty date goes back as nil.
        res.Date("dataFim", rd.Str(in0, "dataFim"));
        res.Date("dataInicio", rd.Str(in0, "dataInicio"));
        res.Nil("mensagemRetorno");
        res.Str("nuCnpj", cnpj);
        if (!allowed) return refuse(res, "codigoRetorno", "mensagemRetorno", code::kBadCredentials, "Usuario ou senha invalidos");
        std::vector<Obj> found;
        for (const auto& [number, a] : r.authorisations()) {
          if (a.cnpj != cnpj) continue;
          if (!from.empty() && a.date < from) continue;
          // A zero end date (30/12/1899) bounds nothing: the point-of-sale program gave none.
          if (!to.empty() && to > "1900" && a.date > to) continue;
          Obj item{"ItemPesquisaDTO", {}};
          // An array inside an array: each authorisation found carries its own medicines.
          item.Arr("arrMedicamentoDTO", "MedicamentoDTO", Medicines(a.items, ms_percent));
          item.Str("nuAutorizacao", a.number);
          item.Str("statusConfirmacao", a.status);
          found.push_back(std::move(item));
        }
        // Counted before the list is moved into the answer. Finding nothing is still a success,
        // with a message of its own.
        const std::size_t count = found.size();
        res.Find("arrItemPesquisaDTO")->items = std::move(found);
        *res.Find("codigoRetorno") = {Val::kStr, code::kOk};
        *res.Find("mensagemRetorno") = {Val::kStr, count ? std::to_string(count) + " autorizacao(oes) encontrada(s)"
                                                         : "Nenhuma autorizacao encontrada"};
        return {std::move(res), "code=00 " + std::to_string(count) + " encontrada(s)"};
      }

      // executarEstorno: reverses the quantities asked for (qtDevolvida per barcode), or all.
      const std::string number = rd.Str(in0, "nuAutorizacao");
      Obj res{"ConfirmacaoEstornoDTO", {}};
      res.Arr("arrMedicamentoDTO", "MedicamentoDTO", {});
      res.Nil("descMensagemErro");
      res.Nil("inSituacaoEstorno");
      res.Nil("nuEstorno");
      if (!allowed) return refuse(res, "inSituacaoEstorno", "descMensagemErro", code::kBadCredentials, "Usuario ou senha invalidos");
      const auto it = r.authorisations().find(number);
      if (it == r.authorisations().end()) return refuse(res, "inSituacaoEstorno", "descMensagemErro", code::kNotFound, "Autorizacao nao encontrada");
      Authorisation& a = it->second;
      // Other states may be reversed, including an authorisation that is already reversed in part,
      // whose status stays as it was.
      if (a.status == "ESTORNADA") return refuse(res, "inSituacaoEstorno", "descMensagemErro", code::kWrongState, "Autorizacao ja ESTORNADA");
      const auto asked = rd.Items(in0, "arrMedicamentoDTO");
      std::vector<Obj> reversed;
      for (Item& i : a.items) {
        if (i.refused) continue;
        // Without a list, whatever is left of each item is reversed. With one, items it does not
        // name stay at 0 and are skipped.
        double quantity = asked.empty() ? i.approved - i.reversed : 0;
        for (pugi::xml_node m : asked) {
          // If the request names a barcode twice, the last quantity counts.
          if (rd.Str(m, "coCodigoBarra") == i.ean) quantity = rd.Num(m, "qtDevolvida");
        }
        // Limits the request to what is left: with 3 approved, 1 reversed and 5 asked for, 2 are
        // reversed.
        quantity = std::min(quantity, i.approved - i.reversed);
        // Also turns away negative quantities, so the reversed total never goes down.
        if (quantity <= 0) continue;
        i.reversed += quantity;
        // Called after the total is raised, because Medicine works out the amounts after reversal
        // from it.
        reversed.push_back(Medicine(i, ms_percent, quantity));
      }
      // Nothing has been changed in this case, so there is nothing to save.
      if (reversed.empty()) return refuse(res, "inSituacaoEstorno", "descMensagemErro", code::kInvalidData, "Nenhum medicamento a estornar");
      bool all = true;
      // Refused items do not count against a total reversal, as they had nothing to give back.
      for (const Item& i : a.items) all = all && (i.refused || i.reversed >= i.approved);
      if (all) a.status = "ESTORNADA";
      // Drawn once something has really been reversed, so refusals use up no number.
      const std::string reversal = r.NextReversal();
      res.Find("arrMedicamentoDTO")->items = std::move(reversed);
      *res.Find("inSituacaoEstorno") = {Val::kStr, code::kOk};
      *res.Find("descMensagemErro") = {Val::kStr, all ? "Estorno total realizado" : "Estorno parcial realizado"};
      *res.Find("nuEstorno") = {Val::kStr, reversal};
      r.Save();
      return {std::move(res), "code=00 aut=" + number + " estorno=" + reversal};
    });
  } catch (const std::exception& e) {
    return FaultReply(operation, "Server", e.what());
  }

  // Applied after the rules have run and saved: the scenario changes what the caller is told,
  // while the stored authorisation keeps the real result.
  if (over) {
    const OperationInfo* info = InfoOf(operation);
    if (over->code) *out.result.Find(info->code_field) = {Val::kStr, *over->code};
    if (over->message) *out.result.Find(info->message_field) = {Val::kStr, *over->message};
    if (over->code || over->message) out.summary += " (scenario result " + over->code.value_or("") + ")";
    for (const auto& [name, value] : over->fields) {
      // Replaces text fields, nil ones included, and gives them a value. Unknown names, numbers,
      // dates and arrays are passed over.
      if (Val* v = out.result.Find(name); v && v->kind == Val::kStr) *v = {Val::kStr, value};
    }
    if (!over->fields.empty()) out.summary += " (scenario fields)";
  }
  Reply reply;
  reply.operation = operation;
  reply.summary = out.summary;
  // A fresh Writer for each reply starts its ids at 0 again.
  reply.body = Writer(ns_, multiref_).Envelope(operation, out.result);
  return finish(reply);
}

}  // namespace travix::sim

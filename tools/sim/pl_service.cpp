// SPDX-License-Identifier: Apache-2.0
// ConcentradorSoap as the simulator serves it: the parameters and their XML payloads read with
// pugixml, the business rules applied to the transaction named by its NSU, and the answer document
// returned as the operation's result string.
#include "tools/sim/pl_service.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace travix::sim {
namespace {

// A request's payload could not be read: answered with status 06, not with a fault, as the
// service's own code would.
struct InvalidData : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns the new element so a caller can go on with it. pugixml escapes the text when the
// document is saved, so callers pass it raw.
pugi::xml_node Leaf(pugi::xml_node parent, const char* name, const std::string& text) {
  auto n = parent.append_child(name);
  n.text() = text.c_str();
  return n;
}

// Prints centavos with a decimal comma and two digits: 1234 becomes "R$ 12,34" and 5 becomes "R$
// 0,05".
std::string Money(std::int64_t cents) {
  char text[64];
  std::snprintf(text, sizeof text, "R$ %lld,%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(std::llabs(cents % 100)));
  return text;
}

// Sums over the approved items of a transaction, in centavos. What the patient pays is gross less
// discount and is worked out where it is printed.
struct Totals {
  std::int64_t gross = 0, discount = 0;
};

// Amounts of an item for its approved quantity: the gross price, the programme's discount, what
// the patient pays (net) and what the pharmacy receives from the programme.
struct Amounts {
  std::int64_t gross, discount, net, receive;
};
// All amounts are whole centavos. Adding 50 before the division rounds the discount to the nearest
// one: at 15 percent a gross of 999 gives (14985 + 50) / 100 = 150, and a net of 849. Net is found
// by subtraction, so net and discount add up to gross exactly. The programme repays the whole
// discount, hence receive equals it.
Amounts AmountsOf(const Item& i, int discount_percent) {
  const std::int64_t gross = std::llround(i.unit_price * i.approved);
  const std::int64_t discount = (gross * discount_percent + 50) / 100;
  return {gross, discount, gross - discount, discount};
}

// Reads an XML payload parameter; an empty text gives an empty document.
void ParsePayload(const std::string& text, pugi::xml_document& doc, const char* what) {
  // An empty text has to be let through here, because pugixml reports it as an error (no document
  // element). Callers then find no nodes and go on with empty values. Any other text that does not
  // parse ends the call with status 06.
  if (text.empty()) return;
  const auto r = doc.load_buffer(text.data(), text.size());
  if (!r) throw InvalidData(std::string(what) + " invalido: " + r.description());
}

// Compares local names, so a payload matches with or without a namespace prefix. If nothing
// matches it returns a null node, which pugixml lets callers query further: its children are none
// and its text is empty. Lookups can thus be chained without tests.
pugi::xml_node FirstChildElement(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c : parent.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  }
  return {};
}

std::string ChildText(pugi::xml_node parent, const char* name) { return FirstChildElement(parent, name).child_value(); }

// Accepts a decimal comma as well as a point: "1,5" gives 1.5. An empty or missing quantity is 0,
// and strtod gives 0 for text that does not begin with a number.
double Quantity(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return text.empty() ? 0 : std::strtod(text.c_str(), nullptr);
}

// The exchange functions that call each operation.
const char* FunctionsOf(const std::string& operation) {
  // Several functions may share one operation; they are separated by a space and FactsOf splits
  // them. An operation without an entry gives an empty string and therefore no functions.
  static const std::map<std::string, const char*> functions = {
      {"WS_Eleg_Portador", "ELE"}, {"WS_Efet_Transac", "AUT"}, {"WS_Efet_Cancel", "EPR INC"},
      {"WS_Fech_Transac", "CNF"},  {"WS_Conf_Transac", "CFR"}, {"WS_Anul_Transac", "NCN"},
      {"WS_Fech_Cancel", "CNC"},   {"WS_Conf_Cancel", "CNA"},  {"WS_Anul_Cancel", "NCA"},
      {"WS_Busc_Projetos", "PJT"}};
  const auto it = functions.find(operation);
  return it == functions.end() ? "" : it->second;
}

// Goes down recursively and records an element only when it has no child elements, under its local
// name and without its path. Two products with an "ean" each thus leave two fields of that name,
// which FactsOf later gathers into facts.eans.
void CollectPayload(pugi::xml_node node, CallFacts& facts) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    bool leaf = true;
    for (pugi::xml_node g : c.children()) leaf = leaf && g.type() != pugi::node_element;
    if (leaf) {
      facts.fields.emplace(std::string(LocalName(c.name())), c.child_value());
    } else {
      CollectPayload(c, facts);
    }
  }
}

// What the call is matched by: its parameters and the leaves of its XML payloads.
CallFacts FactsOf(pugi::xml_node op, const std::string& operation) {
  CallFacts facts;
  facts.network = "05";
  facts.operation = operation;
  std::istringstream functions(FunctionsOf(operation));
  for (std::string f; functions >> f;) facts.functions.insert(f);
  for (pugi::xml_node p : op.children()) {
    if (p.type() != pugi::node_element) continue;
    const std::string name(LocalName(p.name()));
    const std::string text = p.child_value();
    facts.fields.emplace(name, text);
    if (name == "cIdentifica" || name == "cDadosProd" || name == "cDadosComplemen") {
      pugi::xml_document payload;
      // A payload that does not parse is passed over quietly here, since this step only gathers
      // facts. Handle parses the payloads its operation needs again and reports the error there.
      if (payload.load_buffer(text.data(), text.size())) CollectPayload(payload, facts);
    }
  }
  if (const auto it = facts.fields.find("cCartao"); it != facts.fields.end()) facts.card = it->second;
  if (const auto it = facts.fields.find("nCPF"); it != facts.fields.end()) {
    // Brings the CPF to 11 digits, as Handle does for its lookup, so leading zeros dropped by the
    // client do not matter: "12345" becomes "00000012345". Zero or text without a number leaves
    // facts.cpf unset.
    const long long cpf = std::strtoll(it->second.c_str(), nullptr, 10);
    if (cpf > 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%011lld", cpf);
      facts.cpf = text;
    }
  }
  for (auto [at, end] = facts.fields.equal_range("ean"); at != end; ++at) facts.eans.insert(at->second);
  return facts;
}

}  // namespace

// Works in stages: check the envelope and SOAPAction, look for a scenario answer, run the business
// rules under the lock, let the scenario change the result, and wrap it in an envelope. Errors in
// the SOAP call itself become faults, while business refusals and unreadable data travel as status
// codes inside a normal answer.
Reply PlService::Handle(const std::string& text, const std::string& soap_action) {
  Request request;
  std::string error;
  if (!ParseRequest(text, request, error)) return FaultReply("", "Client", error);
  const pugi::xml_node op = request.operation;
  const std::string operation(LocalName(op.name()));

  // Like an ASP.NET endpoint: the operation is chosen by SOAPAction, and the body must match it.
  std::string action = soap_action;
  // The header's value is normally quoted; one pair of quotes is taken off. The comparison then
  // joins namespace and operation with nothing between them, so a separator has to be part of the
  // namespace.
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"') action = action.substr(1, action.size() - 2);
  if (action != ns_ + operation) {
    return FaultReply(operation, "Client", "Server did not recognize the value of HTTP Header SOAPAction: " + action + ".");
  }
  if (NamespaceOf(op) != ns_) {
    return FaultReply(operation, "Client", "Server was unable to read request. Element '" + operation +
                                               "' is not in namespace '" + ns_ + "'.");
  }
  static const char* const kOperations[] = {
      "WS_Efet_Transac", "WS_Fech_Transac", "WS_Efet_Transac2", "WS_Cons_Transac", "WS_Conf_Transac",
      "WS_Cons_Produto", "WS_Anul_Transac", "WS_Efet_Cancel", "WS_Fech_Cancel", "WS_Fech_CancelX25",
      "WS_Conf_Cancel", "WS_Anul_Cancel", "WS_Exec_Layout", "WS_Busc_Projetos", "WS_Eleg_Portador",
      "WS_Sonda", "WS_RemoveSonda"};
  // The checks above compare the request with itself, so a made-up operation with a matching
  // SOAPAction passes them. This list is what stops it. It holds more names than the simulator
  // acts on; the others get "not available" further down.
  bool known = false;
  for (const char* o : kOperations) known = known || operation == o;
  if (!known) return FaultReply(operation, "Client", "Server did not recognize the value of HTTP Header SOAPAction: " + action + ".");

  // The scenario's answer for this call: a rule's, or the operation's.
  const CallFacts facts = FactsOf(op, operation);
  // AnswerFor fills this in when a rule of the scenario applied, and finish then adds the name to
  // the log summary, so the log shows why an answer differs.
  std::string rule;
  const Override* over = AnswerFor(scenario_, facts, &rule);
  // Answers that may be shaped by the scenario leave through here, so that a cut order and the
  // rule's name are not lost. It takes the reply by value and returns the changed copy.
  const auto finish = [&](Reply reply) {
    if (over) reply.cut = reply.cut || over->cut;
    if (!rule.empty()) reply.summary += " [rule " + rule + "]";
    return reply;
  };
  if (over) {
    // The wait happens before the rules are locked, so a call delayed by the scenario does not
    // hold up the others. A raw reply or a fault then returns at once, and no transaction is
    // touched.
    Wait(*over);
    if (auto raw = RawReply(*over, operation)) return finish(*raw);
    if (over->fault) return finish(FaultReply(operation, "Server", *over->fault));
  }
  // Null when the scenario says nothing about items. It points into the scenario's own data, which
  // lives as long as the service.
  const ItemOverrides* item_overrides = over && !over->items.empty() ? &over->items : nullptr;

  const auto param = [&](const char* name) { return std::string(Child(op, name).child_value()); };
  // The whole text must be a number: "12" passes, while "" and "12a" throw InvalidData and end in
  // status 06. Callers should read their numbers before changing a transaction, because the throw
  // leaves the operation halfway.
  const auto integer = [&](const char* name) -> std::int64_t {
    const std::string t = param(name);
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || *end) throw InvalidData(std::string("parametro ") + name + " invalido");
    return v;
  };

  pugi::xml_document answer;
  pugi::xml_node root = answer.append_child("resposta");
  std::string summary;
  const int discount_percent = rules_.settings().discount_percent;
  try {
    pugi::xml_document id_doc;
    // Without an "identifica" element the lookups below give empty strings. The missing CNPJ is
    // then refused with a status of its own rather than as broken XML.
    ParsePayload(param("cIdentifica"), id_doc, "cIdentifica");
    const pugi::xml_node id = FirstChildElement(id_doc, "identifica");
    const std::string cnpj = ChildText(id, "cnpj"), terminal = ChildText(id, "terminal");
    const std::string project = param("cProjeto"), card = param("cCartao");

    auto header = root.append_child("header");
    Leaf(header, "operadora", "SIMULADOR");
    Leaf(header, "projeto", project);
    Leaf(header, "timestamp", param("cTimestamp"));
    Leaf(header, "cnpj", cnpj);
    Leaf(header, "terminal", terminal);
    // The status and instrucoes elements are created now and filled later by set, which keeps them
    // ahead of the operation's own elements in the document, although the outcome is known only at
    // the end.
    auto status = root.append_child("status");
    auto instructions = root.append_child("instrucoes");
    // Puts the existing summary after the status text, so details such as " nsu=7" must be stored
    // in summary before set is called. They start with a space for that reason.
    const auto set = [&](const char* code, const std::string& message) {
      status.text() = code;
      instructions.text() = message.c_str();
      summary = std::string("status=") + code + " " + message + summary;
    };
    const auto not_available = [&] { set(code::kNotAvailable, "Operacao nao disponivel no simulador"); };

    // The whole operation, from looking up the transaction to saving it, runs in one locked call.
    // Both servers use the same rules from several threads, and two calls for one NSU could
    // otherwise both pass the status check. A return inside ends only this lambda, and the answer
    // built so far is still sent.
    rules_.Locked([&](Rules& r) {
      if (operation == "WS_Busc_Projetos") {
        set(code::kOk, "Projetos disponiveis");
        Leaf(root, "idcadastro", "1");
        auto list = root.append_child("projetos");
        const char* const projects[][3] = {{"1", "P001", "PROGRAMA DESCONTO HIPERTENSAO"},
                                           {"2", "P002", "PROGRAMA DESCONTO DIABETES"}};
        for (const auto& p : projects) {
          auto item = list.append_child("item");
          Leaf(item, "idProjeto", p[0]);
          Leaf(item, "codigo", p[1]);
          Leaf(item, "descricao", p[2]);
        }
        return;
      }
      // Names here are those with a branch below. An operation added to the simulator must be
      // entered here too, and the last branch of the chain at the end, a plain else, relies on
      // this list to mean WS_Anul_Cancel.
      if (operation != "WS_Eleg_Portador" && operation != "WS_Efet_Transac" && operation != "WS_Fech_Transac" &&
          operation != "WS_Conf_Transac" && operation != "WS_Anul_Transac" && operation != "WS_Efet_Cancel" &&
          operation != "WS_Fech_Cancel" && operation != "WS_Conf_Cancel" && operation != "WS_Anul_Cancel") {
        return not_available();
      }
      if (cnpj.empty()) return set(code::kInvalidData, "CNPJ nao informado");

      // The holder: a card number when one is given, else the CPF (11 digits).
      const std::int64_t cpf_number = integer("nCPF");
      char cpf_text[32];
      std::snprintf(cpf_text, sizeof cpf_text, "%011lld", static_cast<long long>(cpf_number));
      // Both lookups end in the holder's name, and an empty one means unknown. It is tested only
      // by the eligibility and authorisation operations; the later ones go by NSU and CNPJ.
      const std::string holder = !card.empty() ? r.HolderOf(card) : r.PatientOf(cpf_text);

      if (operation == "WS_Eleg_Portador") {
        if (holder.empty()) return set(code::kUnknownHolder, "Cartao ou CPF nao cadastrado");
        set(code::kOk, "Portador elegivel");
        Leaf(root, "nome", holder);
        Leaf(root, "exige_crm", "N");
        return;
      }
      if (operation == "WS_Efet_Transac") {
        if (holder.empty()) return set(code::kUnknownHolder, "Cartao ou CPF nao cadastrado");
        pugi::xml_document products;
        ParsePayload(param("cDadosProd"), products, "cDadosProd");
        Transaction t;
        t.cnpj = cnpj;
        t.terminal = terminal;
        t.project = project;
        // Keeps the key the holder was found by, the card or the padded CPF, while patient keeps
        // the name it led to.
        t.holder = card.empty() ? cpf_text : card;
        t.patient = holder;
        t.status = "EFETUADA";
        for (pugi::xml_node p : FirstChildElement(products, "produtos").children()) {
          if (p.type() != pugi::node_element) continue;
          Item i;
          i.ean = ChildText(p, "ean");
          i.requested = Quantity(ChildText(p, "qtdade"));
          // Prices come as whole centavos, the unit AmountsOf and Money work in: "1250" is R$
          // 12,50.
          i.unit_price = std::atoll(ChildText(p, "prc_bruto").c_str());
          i.description = ChildText(p, "descricao");
          // Approve settles the item's outcome, with the scenario's item changes if there are any.
          // The answer below is built from the approved quantity, refusal and text, so it has to
          // run before the item is copied into the transaction.
          r.Approve(i, item_overrides);
          t.items.push_back(i);
        }
        auto list = root.append_child("produtos");
        std::size_t approved = 0;
        for (const Item& i : t.items) {
          auto p = list.append_child("produto");
          const Amounts a = AmountsOf(i, discount_percent);
          Leaf(p, "ean", i.ean);
          // An approved item's code is the last six characters of its EAN, or the whole of a
          // shorter one: "0000000123456" gives "123456". A refused item has an empty code.
          Leaf(p, "codigo", i.refused ? "" : i.ean.substr(i.ean.size() > 6 ? i.ean.size() - 6 : 0));
          Leaf(p, "descricao", i.description);
          Leaf(p, "qtdade", std::to_string(std::llround(i.approved)));
          Leaf(p, "prc_bruto", std::to_string(a.gross));
          Leaf(p, "prc_liquido", std::to_string(a.net));
          Leaf(p, "prc_receber", std::to_string(a.receive));
          Leaf(p, "desconto", std::to_string(a.discount));
          Leaf(p, "status_prod", i.refused ? code::kNothingApproved : code::kOk);
          Leaf(p, "mens_prod", i.text);
          if (!i.refused) ++approved;
        }
        // With nothing approved, no NSU is used up and nothing is stored, but the product list
        // stays in the answer so the client can read the reason for each item. One approved item
        // is enough for the transaction to go through, and the refused ones are kept in it as
        // refused.
        if (approved == 0) return set(code::kNothingApproved, "Nenhum produto autorizado");
        t.nsu = r.NextNsu();
        t.authorisation = r.NextAuthorisation();
        Leaf(root, "nsu_host", std::to_string(t.nsu));
        Leaf(root, "autorizacao", t.authorisation);
        Leaf(root, "empresa", "SIMULADOR PBM");
        Leaf(root, "modalidade", "DESCONTO");
        summary = " nsu=" + std::to_string(t.nsu) + " " + std::to_string(approved) + "/" + std::to_string(t.items.size()) + " itens";
        set(code::kOk, "Transacao aprovada");
        // The move comes last, since the answer and the summary are built from t. Saving follows,
        // so the state on disk includes the new transaction before the client is told its NSU.
        r.transactions()[t.nsu] = std::move(t);
        r.Save();
        return;
      }

      // Every other operation acts on the transaction of its NSU, of the same pharmacy.
      const std::int64_t nsu = integer("nNSU_host");
      const auto it = r.transactions().find(nsu);
      // Another pharmacy's NSU gets the same answer as one that does not exist, so the reply does
      // not reveal that the transaction is there.
      if (it == r.transactions().end() || it->second.cnpj != cnpj) return set(code::kNotFound, "Transacao nao encontrada");
      Transaction& t = it->second;
      summary = " nsu=" + std::to_string(nsu);
      Leaf(root, "nsu_host", std::to_string(nsu));
      Leaf(root, "autorizacao", t.authorisation);
      // Reports the status found and changes nothing. Each branch tests the status before it
      // writes to t, so a refused step leaves the transaction as it was and the save at the end is
      // not reached.
      const auto wrong_state = [&] { set(code::kWrongState, "Transacao em situacao " + t.status); };
      Totals totals;
      for (const Item& i : t.items) {
        // Refused items remain in the transaction but carry no money, so they are left out of the
        // sums.
        if (i.refused) continue;
        const Amounts a = AmountsOf(i, discount_percent);
        totals.gross += a.gross;
        totals.discount += a.discount;
      }
      // Adds the printed slip, a line per element. It reads the fiscal receipt number from t, so a
      // sale must store that number before calling it. A cancellation prints the number and
      // amounts of the original sale.
      const auto receipt = [&](const std::string& title) {
        auto lines = root.append_child("comprovante");
        for (const std::string& l :
             {std::string("SIMULADOR PBM - ") + title, "NSU: " + std::to_string(t.nsu), "AUTORIZACAO: " + t.authorisation,
              "CUPOM FISCAL: " + std::to_string(t.receipt), "TOTAL BRUTO: " + Money(totals.gross),
              "DESCONTO: " + Money(totals.discount), "A PAGAR: " + Money(totals.gross - totals.discount)}) {
          Leaf(lines, "linha", l);
        }
      };

      if (operation == "WS_Fech_Transac") {
        // A sale moves from EFETUADA to FECHADA to CONFIRMADA, and may be annulled in the first
        // two states. A cancellation starts from FECHADA or CONFIRMADA and passes through
        // CANCEL-EFETUADO and CANCEL-FECHADO to CANCELADA. Repeating a step that already succeeded
        // is therefore refused as a wrong state.
        if (t.status != "EFETUADA") return wrong_state();
        pugi::xml_document prescriber;
        // Parsed just to refuse malformed XML. It stands before the assignments, as does the
        // reading of nDocFiscal before the status changes, so bad input leaves the sale open and
        // the client can try again.
        ParsePayload(param("cDadosComplemen"), prescriber, "cDadosComplemen");
        t.receipt = integer("nDocFiscal");
        t.status = "FECHADA";
        receipt("VENDA");
        set(code::kOk, "Transacao fechada");
      } else if (operation == "WS_Conf_Transac") {
        if (t.status != "FECHADA") return wrong_state();
        t.status = "CONFIRMADA";
        Leaf(root, "prc_bruto", std::to_string(totals.gross));
        // The pharmacy receives the discount from the programme, so both elements hold the same
        // sum. With a gross of 2500 and 15 percent they are 375 each.
        Leaf(root, "prc_receber", std::to_string(totals.discount));
        Leaf(root, "desconto", std::to_string(totals.discount));
        set(code::kOk, "Transacao confirmada");
      } else if (operation == "WS_Anul_Transac") {
        if (t.status != "EFETUADA" && t.status != "FECHADA") return wrong_state();
        t.status = "ANULADA";
        set(code::kOk, "Transacao anulada");
      } else if (operation == "WS_Efet_Cancel") {
        if (t.status != "CONFIRMADA" && t.status != "FECHADA") return wrong_state();
        pugi::xml_document products;
        // The payload must be well-formed if present, but the answer is drawn from the stored
        // items: the cancellation covers the whole transaction, leaving out what was refused at
        // the sale.
        ParsePayload(param("cDadosProd"), products, "cDadosProd");
        auto list = root.append_child("produtos");
        for (const Item& i : t.items) {
          if (i.refused) continue;
          auto p = list.append_child("produto");
          const Amounts a = AmountsOf(i, discount_percent);
          Leaf(p, "ean", i.ean);
          Leaf(p, "descricao", i.description);
          Leaf(p, "qtdade", std::to_string(std::llround(i.approved)));
          Leaf(p, "prc_bruto", std::to_string(a.gross));
          Leaf(p, "prc_receber", std::to_string(a.receive));
          Leaf(p, "status_prod", code::kOk);
          Leaf(p, "mens_prod", "CANCELAMENTO AUTORIZADO");
        }
        // Remembers where the sale stood so that WS_Anul_Cancel can put it back: a CONFIRMADA sale
        // becomes CANCEL-EFETUADO and, when the cancellation is annulled, CONFIRMADA again. It
        // must be stored before the status is overwritten on the next line.
        t.before_cancel = t.status;
        t.status = "CANCEL-EFETUADO";
        set(code::kOk, "Cancelamento efetuado");
      } else if (operation == "WS_Fech_Cancel") {
        if (t.status != "CANCEL-EFETUADO") return wrong_state();
        t.status = "CANCEL-FECHADO";
        receipt("CANCELAMENTO");
        set(code::kOk, "Cancelamento fechado");
      } else if (operation == "WS_Conf_Cancel") {
        // Confirming a cancellation is the one step here that asks for the user and password of
        // the identification payload. They are tested before the status, so a wrong password is
        // reported even when the state is wrong as well.
        if (!r.CredentialsAccepted(ChildText(id, "usuario"), ChildText(id, "pass_user"))) {
          return set(code::kBadCredentials, "Usuario ou senha invalidos");
        }
        if (t.status != "CANCEL-FECHADO") return wrong_state();
        t.status = "CANCELADA";
        set(code::kOk, "Cancelamento confirmado");
      } else {  // WS_Anul_Cancel
        if (t.status != "CANCEL-EFETUADO" && t.status != "CANCEL-FECHADO") return wrong_state();
        t.status = t.before_cancel;
        set(code::kOk, "Cancelamento anulado");
      }
      // Reached by the branches that changed the transaction; the refusals above have returned by
      // then.
      r.Save();
    });
  } catch (const InvalidData& e) {
    // The answer may already hold a header and part of the operation's elements. It is emptied,
    // and root must be taken anew because reset destroys the node it referred to. The client thus
    // gets just a status and the reason.
    answer.reset();
    root = answer.append_child("resposta");
    Leaf(root, "status", code::kInvalidData);
    Leaf(root, "instrucoes", e.what());
    summary = std::string("status=06 ") + e.what();
  } catch (const std::exception& e) {
    return FaultReply(operation, "Server", e.what());
  }

  // Applied after the rules have run, so a scenario code replaces what the client reads but not
  // what happened: a sale answered with an error code may still have been closed and saved. A
  // scenario fault, by contrast, returned before the rules. Code and message are independent, and
  // the one not given keeps its real value.
  if (over && (over->code || over->message)) {
    pugi::xml_node root_now = answer.child("resposta");
    if (over->code) {
      pugi::xml_node n = root_now.child("status");
      (n ? n : root_now.append_child("status")).text() = over->code->c_str();
    }
    if (over->message) {
      pugi::xml_node n = root_now.child("instrucoes");
      (n ? n : root_now.append_child("instrucoes")).text() = over->message->c_str();
    }
    summary += " (scenario result " + over->code.value_or("") + ")";
  }
  std::ostringstream payload;
  // Written without indentation or an XML declaration, since this document travels as a string
  // inside another one.
  answer.save(payload, "", pugi::format_raw | pugi::format_no_declaration);
  std::string result = payload.str();
  // A fixed result takes the place of the finished document and may be any text, even broken XML.
  // The rules have run by now, so their changes to the transaction stand.
  if (over && over->result) {
    result = *over->result;
    summary = "scenario: fixed result (" + std::to_string(result.size()) + " bytes)";
  }

  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  auto env = doc.append_child("soap:Envelope");
  env.append_attribute("xmlns:soap") = kEnvNs;
  env.append_attribute("xmlns:xsi") = kXsiNs;
  env.append_attribute("xmlns:xsd") = kXsdNs;
  auto response = env.append_child("soap:Body").append_child((operation + "Response").c_str());
  // Declared as the default namespace, so the result element inside belongs to it without a prefix
  // of its own.
  response.append_attribute("xmlns") = ns_.c_str();
  // The answer is set as text, not as child nodes, so its markup is escaped on saving ("<" as
  // "&lt;"). The client reads the string first and then parses it as a second document.
  response.append_child((operation + "Result").c_str()).text() = result.c_str();
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  Reply reply;
  reply.operation = operation;
  reply.summary = summary;
  reply.body = out.str();
  return finish(reply);
}

}  // namespace travix::sim

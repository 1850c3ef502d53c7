// SPDX-License-Identifier: Apache-2.0
// The simulated networks' business rules and their kept state.
#include "tools/sim/rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace travix::sim {

// Seeds the registry, decides item by item what is approved, numbers and keeps the records, and
// carries them across runs in a JSON state file. The constructor loads that file through FromJson,
// and Save writes the whole state back through ToJson and ReplaceFile. Nothing here takes the
// mutex, so callers reach the counters, maps and Save through Locked. A changed record or drawn
// number lasts beyond the process only once Save has run.
Settings DefaultSettings() {
  Settings s;
  s.patients = {{"12345678909", "MARIA DA SILVA"}, {"98765432100", "JOSE DOS SANTOS"}};
  s.cards = {{"6004000000000001", "ANA PEREIRA"}};
  // Prices are in cents: 1990 is 19.90.
  s.products = {{"7891234567895", {"LOSARTANA POTASSICA 50MG 30CP", 1990, "CX"}},
                {"7896004700014", {"METFORMINA 850MG 30CP", 1250, "CX"}},
                {"7897595631234", {"SINVASTATINA 20MG 30CP", 2490, "CX"}}};
  return s;
}

// A named file that does not exist yet is a normal first start, with empty maps and counters at 1.
// One that exists but does not parse, an empty one included, stops construction, so a later Save
// cannot overwrite it with a blank state. Settings are not part of the file and come from the
// caller each time.
Rules::Rules(Settings settings, std::string state_file)
    : settings_(std::move(settings)), state_file_(std::move(state_file)) {
  if (state_file_.empty() || !std::filesystem::exists(state_file_)) return;
  std::ifstream in(state_file_);
  try {
    FromJson(nlohmann::json::parse(in));
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the state file " + state_file_ + ": " + e.what());
  }
}

// Pads with zeros to at least 12 digits: counter 1 gives "000000000001" and leaves 2 for the next
// call.
std::string Rules::NextAuthorisation() {
  char text[32];
  std::snprintf(text, sizeof text, "%012lld", static_cast<long long>(next_authorisation_++));
  return text;
}

std::int64_t Rules::NextNsu() { return next_nsu_++; }

std::string Rules::NextReversal() { return std::to_string(next_reversal_++); }

// Decides in order: the scenario's refusal, an unknown product, a bad quantity, then the limit.
// The first that applies sets the text and returns. `refused` is only ever set here, not cleared,
// so pass an item where it is still false.
void Rules::Approve(Item& item, const ItemOverrides* items) const {
  const ItemOverride* over = nullptr;
  if (items) {
    if (const auto it = items->find(item.ean); it != items->end()) over = &it->second;
  }
  if (over && over->refuse) {
    item.refused = true;
    item.approved = 0;
    item.text = *over->refuse;
    return;
  }
  const auto product = settings_.products.find(item.ean);
  if (product == settings_.products.end()) {
    item.refused = true;
    item.approved = 0;
    item.text = "NEGADO: PRODUTO NAO CADASTRADO";
    return;
  }
  // Only gaps are filled from the registry; a description, unit or positive price already in the
  // item is kept.
  if (item.description.empty()) item.description = product->second.description;
  if (item.unit.empty()) item.unit = product->second.unit;
  if (item.unit_price <= 0) item.unit_price = product->second.price_cents;
  if (item.requested <= 0) {
    item.refused = true;
    item.text = "NEGADO: QUANTIDADE INVALIDA";
    return;
  }
  // A scenario's quantity replaces the general maximum, upwards as well as downwards: with a
  // maximum of 3 and an override of 10, a request for 5 is approved whole. An override of 0 ends
  // in the refusal below.
  const double limit = over && over->approve ? *over->approve : settings_.max_quantity;
  if (limit <= 0) {
    item.refused = true;
    item.approved = 0;
    item.text = "NEGADO: QUANTIDADE NAO AUTORIZADA";
    return;
  }
  // With a limit of 3, a request for 5 gets 3 and the partial text, while a request for 2 gets 2
  // and the plain one.
  item.approved = std::min(item.requested, limit);
  if (item.approved < item.requested) {
    char text[96];
    std::snprintf(text, sizeof text, "AUTORIZADO PARCIALMENTE: LIMITE DE %g UNIDADES", limit);
    item.text = text;
  } else {
    item.text = "AUTORIZADO";
  }
}

// Matches the key exactly, so a CPF must come as bare digits; one with dots and a dash is not
// found.
std::string Rules::PatientOf(const std::string& cpf) const {
  const auto it = settings_.patients.find(cpf);
  return it == settings_.patients.end() ? std::string() : it->second;
}

std::string Rules::HolderOf(const std::string& card) const {
  const auto it = settings_.cards.find(card);
  return it == settings_.cards.end() ? std::string() : it->second;
}

// With no credentials configured, any pair is accepted, empty ones included.
bool Rules::CredentialsAccepted(const std::string& user, const std::string& password) const {
  return !settings_.credentials ||
         (settings_.credentials->first == user && settings_.credentials->second == password);
}

// ---- the state file ---------------------------------------------------------------------------

namespace {

nlohmann::json ItemsJson(const std::vector<Item>& items) {
  nlohmann::json a = nlohmann::json::array();
  for (const Item& i : items) {
    // Each inner pair starts with a string, which is what makes the library build an object here
    // and not an array of arrays. The keys must match those read in ItemsFrom.
    a.push_back({{"ean", i.ean}, {"description", i.description}, {"unit", i.unit}, {"requested", i.requested},
                 {"prescribed", i.prescribed}, {"approved", i.approved}, {"reversed", i.reversed},
                 {"unit_price", i.unit_price}, {"text", i.text}, {"refused", i.refused}});
  }
  return a;
}

// A missing key takes its default, so files without a newer field still load; a value of the wrong
// type throws, which the constructor reports.
std::vector<Item> ItemsFrom(const nlohmann::json& a) {
  std::vector<Item> items;
  for (const auto& j : a) {
    Item i;
    i.ean = j.value("ean", "");
    i.description = j.value("description", "");
    i.unit = j.value("unit", "");
    // The default's type picks the type read: a plain 0 would read an int and cut 2.5 to 2.
    i.requested = j.value("requested", 0.0);
    i.prescribed = j.value("prescribed", 0.0);
    i.approved = j.value("approved", 0.0);
    i.reversed = j.value("reversed", 0.0);
    i.unit_price = j.value("unit_price", std::int64_t{0});
    i.text = j.value("text", "");
    i.refused = j.value("refused", false);
    items.push_back(std::move(i));
  }
  return items;
}

}  // namespace

nlohmann::json Rules::ToJson() const {
  nlohmann::json j;
  j["next_authorisation"] = next_authorisation_;
  j["next_nsu"] = next_nsu_;
  j["next_reversal"] = next_reversal_;
  auto& fp = j["authorisations"] = nlohmann::json::array();
  // The map key is not written separately; FromJson rebuilds it from the record's own number, so
  // the two must agree.
  for (const auto& [number, a] : authorisations_) {
    fp.push_back({{"number", a.number}, {"cnpj", a.cnpj}, {"cpf", a.cpf}, {"patient", a.patient},
                  {"pharmacy_code", a.pharmacy_code}, {"date", a.date}, {"status", a.status},
                  {"receipt", a.receipt}, {"items", ItemsJson(a.items)}});
  }
  auto& pl = j["transactions"] = nlohmann::json::array();
  for (const auto& [nsu, t] : transactions_) {
    pl.push_back({{"nsu", t.nsu}, {"authorisation", t.authorisation}, {"cnpj", t.cnpj},
                  {"terminal", t.terminal}, {"project", t.project}, {"holder", t.holder},
                  {"patient", t.patient}, {"status", t.status}, {"before_cancel", t.before_cancel},
                  {"receipt", t.receipt}, {"items", ItemsJson(t.items)}});
  }
  return j;
}

void Rules::FromJson(const nlohmann::json& j) {
  // Counters are taken as stored, not worked out from the records below, so they have to be saved
  // together with them.
  next_authorisation_ = j.value("next_authorisation", std::int64_t{1});
  next_nsu_ = j.value("next_nsu", std::int64_t{1});
  next_reversal_ = j.value("next_reversal", std::int64_t{1});
  for (const auto& e : j.value("authorisations", nlohmann::json::array())) {
    Authorisation a;
    a.number = e.value("number", "");
    a.cnpj = e.value("cnpj", "");
    a.cpf = e.value("cpf", "");
    a.patient = e.value("patient", "");
    a.pharmacy_code = e.value("pharmacy_code", "");
    a.date = e.value("date", "");
    a.status = e.value("status", "");
    a.receipt = e.value("receipt", "");
    a.items = ItemsFrom(e.value("items", nlohmann::json::array()));
    // Of two entries with the same number, the later one wins.
    authorisations_[a.number] = std::move(a);
  }
  for (const auto& e : j.value("transactions", nlohmann::json::array())) {
    Transaction t;
    t.nsu = e.value("nsu", std::int64_t{0});
    t.authorisation = e.value("authorisation", "");
    t.cnpj = e.value("cnpj", "");
    t.terminal = e.value("terminal", "");
    t.project = e.value("project", "");
    t.holder = e.value("holder", "");
    t.patient = e.value("patient", "");
    t.status = e.value("status", "");
    t.before_cancel = e.value("before_cancel", "");
    t.receipt = e.value("receipt", std::int64_t{0});
    t.items = ItemsFrom(e.value("items", nlohmann::json::array()));
    transactions_[t.nsu] = std::move(t);
  }
}

void ReplaceFile(const std::string& path, const std::string& data, mode_t mode) {
  // A work name of its own, made new (mkstemp opens with O_CREAT|O_EXCL, so nothing that already
  // has a name, a link planted beside the file included, is ever written through), then renamed.
  std::string work = path + ".new.XXXXXX";
  // mkstemp fills in the X's in place, hence the writable buffer. The work file sits in the
  // target's directory, so the rename stays within one file system.
  const int fd = ::mkstemp(work.data());
  if (fd < 0) throw std::runtime_error("cannot create a work file beside " + path + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd, mode) == 0;
  // write may take only part of the data: after 4096 of 10000 bytes the next round starts at byte
  // 4096. An interrupted call is retried, and empty data skips the loop and gives an empty file.
  for (std::size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The call stands before `&& ok` so that it runs even after a failure; the same order below
  // makes sure the descriptor is closed. Flushing before the rename keeps the final name from
  // pointing at data not yet on disk.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(work.c_str(), path.c_str()) != 0) {
    // Copied before unlink, which may change errno.
    const std::string why = std::strerror(errno);
    ::unlink(work.c_str());
    throw std::runtime_error("cannot replace " + path + ": " + why);
  }
}

// If this throws, the change in memory stays, while the file keeps the last saved state.
void Rules::Save() {
  if (state_file_.empty()) return;
  // Written whole under another name and renamed, so a crash never leaves half a state file. It
  // holds patients' numbers: for its owner only.
  ReplaceFile(state_file_, ToJson().dump(1) + "\n", 0600);
}

// Uses localtime_r because localtime shares one static buffer between threads.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// Gives the date as well as the time, 19 characters in all.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace travix::sim

// SPDX-License-Identifier: Apache-2.0
// The simulated benefit networks' business: who is a known patient or card holder, which products
// exist and at what price, how much of each is approved, and the authorisations and transactions
// kept so that later calls (confirmation, receipt, reversal, cancellation, search) answer
// consistently. Both services call into one Rules object; it is thread-safe.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace travix::sim {

// Result codes of both simulated networks (see tools/README.md).
namespace code {
inline constexpr const char* kOk = "00";
inline constexpr const char* kUnknownHolder = "01";
inline constexpr const char* kNothingApproved = "02";
inline constexpr const char* kNotFound = "03";
inline constexpr const char* kWrongState = "04";
inline constexpr const char* kBadCredentials = "05";
inline constexpr const char* kInvalidData = "06";
inline constexpr const char* kNotAvailable = "99";
}  // namespace code

struct Product {
  std::string description;
  std::int64_t price_cents = 0;  // unit price
  std::string unit = "CX";       // the unit it is sold in (network 00's dsUnidApresentacao)
};

// One item of an authorisation or transaction. Quantities in units, amounts in cents.
struct Item {
  std::string ean;
  std::string description;
  std::string unit;  // network 00: the unit of presentation (CX, FR, ...), never the product's name
  double requested = 0;
  double prescribed = 0;
  double approved = 0;
  double reversed = 0;
  std::int64_t unit_price = 0;
  std::string text;  // the item's result text
  bool refused = false;
};

// A network-00 authorisation.
struct Authorisation {
  std::string number;
  std::string cnpj, cpf, patient, pharmacy_code;
  std::string date;  // YYYY-MM-DD, the day it was made (local time)
  std::string status;  // AUTORIZADA, CONFIRMADA, RECEBIDA, ESTORNADA
  std::string receipt;
  std::vector<Item> items;
};

// A network-05 transaction, identified by its NSU for its whole life (sale and cancellation).
struct Transaction {
  std::int64_t nsu = 0;
  std::string authorisation;
  std::string cnpj, terminal, project, holder, patient;
  std::string status;  // EFETUADA, FECHADA, CONFIRMADA, ANULADA, CANCEL-EFETUADO, CANCEL-FECHADO, CANCELADA
  std::string before_cancel;  // the status a cancellation started from, for its annulment
  std::int64_t receipt = 0;
  std::vector<Item> items;
};

// A scenario's decision for one item (by EAN): refused with a text, or approved up to a quantity.
struct ItemOverride {
  std::optional<std::string> refuse;  // the item's text
  std::optional<double> approve;      // units approved at most
};
using ItemOverrides = std::map<std::string, ItemOverride>;

struct Settings {
  double max_quantity = 3;                  // units approved per item at most
  int ms_share_percent = 90;                // network 00: the ministry's share of the sale price
  int discount_percent = 20;                // network 05: the programme's discount
  std::map<std::string, std::string> patients;  // CPF (digits) -> name
  std::map<std::string, std::string> cards;     // card number -> holder's name
  std::map<std::string, Product> products;      // EAN -> product
  // When set, the network-00 `usuario`/`senha` and the network-05 `usuario`/`pass_user` must match.
  std::optional<std::pair<std::string, std::string>> credentials;
};

// The built-in registry: two patients, one card and three products (documented in the README).
Settings DefaultSettings();

// Replaces `path` with `data` through a new work file of its own (never one that already has a
// name), given `mode`, flushed and renamed into place. Throws on failure, leaving `path` as it was.
void ReplaceFile(const std::string& path, const std::string& data, mode_t mode);

class Rules {
 public:
  // `state_file` empty: everything stays in memory. Otherwise the state is loaded from it when it
  // exists and saved to it (written whole, then renamed) after every change.
  Rules(Settings settings, std::string state_file);

  const Settings& settings() const { return settings_; }

  // Copies of what is kept, taken and changed under the lock by the services.
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(*this);
  }

  // ---- under the lock ----
  std::string NextAuthorisation();  // 12 digits, in sequence
  std::int64_t NextNsu();
  std::string NextReversal();
  std::map<std::string, Authorisation>& authorisations() { return authorisations_; }
  std::map<std::int64_t, Transaction>& transactions() { return transactions_; }
  // Writes the state file, when there is one. Throws std::runtime_error when it cannot.
  void Save();

  // The approved part of a requested quantity and the item's text. Refuses unknown products, and
  // what `items` (a scenario's, by EAN) refuses; approves at most what it allows.
  void Approve(Item& item, const ItemOverrides* items = nullptr) const;
  std::string PatientOf(const std::string& cpf) const;  // empty when unknown
  std::string HolderOf(const std::string& card) const;   // empty when unknown
  bool CredentialsAccepted(const std::string& user, const std::string& password) const;

 private:
  nlohmann::json ToJson() const;
  void FromJson(const nlohmann::json& j);

  Settings settings_;
  std::string state_file_;
  std::mutex mutex_;
  std::int64_t next_authorisation_ = 1, next_nsu_ = 1, next_reversal_ = 1;
  std::map<std::string, Authorisation> authorisations_;
  std::map<std::int64_t, Transaction> transactions_;
};

// Today's date as YYYY-MM-DD and the local time as HH:MM:SS.
std::string Today();
std::string NowText();

}  // namespace travix::sim

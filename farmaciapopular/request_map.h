// SPDX-License-Identifier: Apache-2.0
// Network 00's request mapping as data: which request lines the reader stores, which families make
// up a medicine, and for each function its operation and the exchange fields its message is built
// from. The client reads and sends by these tables, and `travix lint` checks requests against them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "exchange/layout.h"
#include "soap/message.h"

namespace travix::fp {

// The families of medicine lines (902-NNN, 904-NNN, ...) and of the complementary data (914).
bool IsMedicineFamily(TLayOut family);
// The fields whose request line replaces the field's value (every other key is ignored).
bool IsStoredField(TLayOut field);
std::span<const TLayOut> StoredFields();
std::span<const TLayOut> MedicineFamilies();

// How a message element is filled from its exchange field.
enum class FieldSource {
  kText,              // the field's text as it is ("?" when the request did not carry it)
  kPrescriptionDate,  // a date read from YYYYMMDD (the prescription's issue date)
  kSearchStart,       // a date read from YYYYMMDD, at 00:00:00
  kSearchEnd,         // a date read from YYYYMMDD, at 23:59:00
};

struct MessageField {
  std::string_view element;  // the element of the request message, spelled as the service spells it
  TLayOut field;
  FieldSource source;
};

// One function's call: its operation, whether version 001 has it, its message and what fills it.
struct FunctionMapping {
  TFuncao function;
  const char* operation;
  bool in_version_001;
  const soap::TypeDesc* request;   // the message `in0`
  const soap::TypeDesc* answer;
  bool medicines;                  // the message carries the request's medicine list
  std::span<const MessageField> fields;
};

// The mapping of a function; nothing for a function without an operation (ELE).
const FunctionMapping* MappingOf(TFuncao function);
// The mapping when `version` has an operation for the function; nothing otherwise.
const FunctionMapping* MappingOf(TVersao version, std::optional<TFuncao> function);

// The fields every message's credentials (`in1`) come from; the configuration replaces both.
inline constexpr TLayOut kUserField = TLayOut::lay090_002;
inline constexpr TLayOut kPasswordField = TLayOut::lay090_003;

}  // namespace travix::fp

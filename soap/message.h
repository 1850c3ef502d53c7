// SPDX-License-Identifier: Apache-2.0
// The generic message model of the rpc/encoded services: each message class is described once
// (class name, XML type name, fields in order with their types) and its objects hold values by
// field name, so one writer and one reader serve every class.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/tsdatas.h"

namespace travix::soap {

enum class FieldType {
  kString,    // xsd:string, Windows-1252 in the program
  kDouble,    // xsd:double
  kInt,       // xsd:int
  kLong,      // xsd:long
  kDateTime,  // xsd:dateTime, a date value that may be unset
  kObject,    // an object of the class `type`
  kArray,     // a SOAP-encoded array of the array type `type`
};

struct TypeDesc;

struct FieldDesc {
  std::string name;  // the element name, spelled as the service spells it
  FieldType type = FieldType::kString;
  const TypeDesc* type_desc = nullptr;  // the class (kObject) or array type (kArray)
};

// A message class or an array type. Descriptions are static data that outlive every object made
// from them; a class's fields follow those of its base class.
struct TypeDesc {
  std::string class_name;
  std::string xml_type;  // type name in the service namespace
  std::vector<FieldDesc> fields;
  const TypeDesc* base = nullptr;
  const TypeDesc* element = nullptr;  // set for an array type: the class of its elements

  // Every field in order, those of the base classes first: listed once for the class, and shared
  // by all its objects (a request holds a thousand medicine objects).
  const std::vector<const FieldDesc*>& AllFields() const;
  // Whether no two of AllFields share a name (a reader may then take any match as the first).
  bool FieldNamesUnique() const {
    AllFields();
    return all_fields_unique;
  }

  // The list behind AllFields, made at its first use. Once it is made, `all_fields_ready` says so
  // with one load: AllFields runs for every field of every object written or read, and
  // std::call_once costs more than the lookup itself.
  mutable std::once_flag all_fields_made{};
  mutable std::atomic<bool> all_fields_ready{false};
  mutable std::vector<const FieldDesc*> all_fields{};
  mutable bool all_fields_unique = true;
};

// One message object. Fields start empty ("", 0, unset date, no object, empty array). Naming a
// field the class does not have, or using it as another type, is a programming error and throws
// std::logic_error.
class SoapObject {
 public:
  explicit SoapObject(const TypeDesc& type);

  const TypeDesc& type() const { return *type_; }
  // Every field in order, those of the base classes first.
  const std::vector<const FieldDesc*>& fields() const { return type_->AllFields(); }

  const std::string& String(std::string_view field) const;
  void SetString(std::string_view field, std::string value);
  double Double(std::string_view field) const;
  void SetDouble(std::string_view field, double value);
  std::int32_t Int(std::string_view field) const;
  void SetInt(std::string_view field, std::int32_t value);
  std::int64_t Long(std::string_view field) const;
  void SetLong(std::string_view field, std::int64_t value);
  std::optional<TDateTime> DateTime(std::string_view field) const;
  void SetDateTime(std::string_view field, std::optional<TDateTime> value);

  // The object a field holds; nullptr when it holds none.
  const SoapObject* Object(std::string_view field) const;
  SoapObject* Object(std::string_view field);
  // Puts a fresh object of the field's class in the field and returns it.
  SoapObject& SetObject(std::string_view field);
  // Removes the field's object.
  void ClearObject(std::string_view field);

  // The elements of an array field.
  const std::vector<SoapObject>& Array(std::string_view field) const;
  // Appends a fresh element of the array's class and returns it (references to earlier
  // elements may move).
  SoapObject& AddItem(std::string_view field);
  void ClearArray(std::string_view field);

  // Access by position in fields(), for the writer and the reader. A value holds only what its
  // field's type needs, one alternative of the variant, so that an object takes little more room
  // than its data: text (kString), number (kDouble), integer (kInt, kLong), date (kDateTime),
  // objects (kObject: none or one; kArray: the elements).
  using Value = std::variant<std::string, double, std::int64_t, std::optional<TDateTime>, std::vector<SoapObject>>;
  // A field's empty value: "", 0, no date, no objects.
  static Value EmptyValue(FieldType type);
  const Value& At(std::size_t index) const { return values_[index]; }
  Value& At(std::size_t index) { return values_[index]; }

 private:
  std::size_t IndexOf(std::string_view field, FieldType type) const;

  const TypeDesc* type_;
  std::vector<Value> values_;
};

}  // namespace travix::soap

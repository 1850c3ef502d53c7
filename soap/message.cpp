// SPDX-License-Identifier: Apache-2.0
// Message objects built from their class descriptions.
#include "soap/message.h"

#include <stdexcept>

namespace travix::soap {
namespace {

// Base classes go first, so inherited fields precede a class's own at every level. The pointers
// lead into each description's `fields`, which must not change once the list is made.
void CollectFields(const TypeDesc& type, std::vector<const FieldDesc*>& out) {
  if (type.base) CollectFields(*type.base, out);
  for (const auto& f : type.fields) out.push_back(&f);
}

}  // namespace

// The list is made on first use and kept. Later calls see the flag and skip call_once; threads
// that arrive together wait there until one has finished.
const std::vector<const FieldDesc*>& TypeDesc::AllFields() const {
  if (!all_fields_ready.load(std::memory_order_acquire)) {
    std::call_once(all_fields_made, [this] {
      CollectFields(*this, all_fields);
      for (std::size_t i = 0; i < all_fields.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          // Both fields of a repeated name stay in the list; only the flag records it.
          if (all_fields[i]->name == all_fields[j]->name) all_fields_unique = false;
        }
      }
      // Must come last: the release store pairs with the acquire load above, so a thread that sees
      // the flag also sees the full list and `all_fields_unique`.
      all_fields_ready.store(true, std::memory_order_release);
    });
  }
  return all_fields;
}

// Fixes which alternative a field's value holds from then on. Int and long share the 64-bit
// integer, and a single object is a vector of none or one, so an absent object is an empty vector.
SoapObject::Value SoapObject::EmptyValue(FieldType type) {
  switch (type) {
    case FieldType::kString: return std::string();
    case FieldType::kDouble: return 0.0;
    case FieldType::kInt:
    case FieldType::kLong: return std::int64_t{0};
    case FieldType::kDateTime: return std::optional<TDateTime>();
    case FieldType::kObject:
    case FieldType::kArray: return std::vector<SoapObject>();
  }
  throw std::logic_error("unknown field type");
}

// `values_` runs parallel to AllFields(): the same index names the field and its value. Object
// fields start empty, so a class that contains itself can still be built. Only a pointer to `type`
// is kept, so the description must outlive the object.
SoapObject::SoapObject(const TypeDesc& type) : type_(&type) {
  const auto& fields = type.AllFields();
  values_.reserve(fields.size());
  for (const FieldDesc* f : fields) values_.push_back(EmptyValue(f->type));
}

// A linear search in which the first field of that name decides, so a base class's field wins over
// a repeated one. A wrong name or type is a programming error and throws logic_error.
std::size_t SoapObject::IndexOf(std::string_view field, FieldType type) const {
  const auto& fields = type_->AllFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->name != field) continue;
    if (fields[i]->type != type) {
      throw std::logic_error(type_->class_name + "." + std::string(field) + " is of another type");
    }
    return i;
  }
  throw std::logic_error(type_->class_name + " has no field " + std::string(field));
}

namespace {
using Objects = std::vector<SoapObject>;
using Date = std::optional<TDateTime>;
}  // namespace

const std::string& SoapObject::String(std::string_view f) const {
  return std::get<std::string>(values_[IndexOf(f, FieldType::kString)]);
}
void SoapObject::SetString(std::string_view f, std::string value) {
  // Assigns to the string inside the variant, so the field keeps its kind.
  std::get<std::string>(values_[IndexOf(f, FieldType::kString)]) = std::move(value);
}
double SoapObject::Double(std::string_view f) const {
  return std::get<double>(values_[IndexOf(f, FieldType::kDouble)]);
}
void SoapObject::SetDouble(std::string_view f, double value) {
  std::get<double>(values_[IndexOf(f, FieldType::kDouble)]) = value;
}
std::int32_t SoapObject::Int(std::string_view f) const {
  // SetInt widens 32 bits to the stored 64, so its values come back unchanged here.
  return static_cast<std::int32_t>(std::get<std::int64_t>(values_[IndexOf(f, FieldType::kInt)]));
}
void SoapObject::SetInt(std::string_view f, std::int32_t value) {
  std::get<std::int64_t>(values_[IndexOf(f, FieldType::kInt)]) = value;
}
// Asking for an int field this way throws, although both kinds are stored alike.
std::int64_t SoapObject::Long(std::string_view f) const {
  return std::get<std::int64_t>(values_[IndexOf(f, FieldType::kLong)]);
}
void SoapObject::SetLong(std::string_view f, std::int64_t value) {
  std::get<std::int64_t>(values_[IndexOf(f, FieldType::kLong)]) = value;
}
std::optional<TDateTime> SoapObject::DateTime(std::string_view f) const {
  return std::get<Date>(values_[IndexOf(f, FieldType::kDateTime)]);
}
void SoapObject::SetDateTime(std::string_view f, std::optional<TDateTime> value) {
  std::get<Date>(values_[IndexOf(f, FieldType::kDateTime)]) = value;
}

// Null when the object is absent. The pointer leads into this message and ends with the next
// SetObject or ClearObject on the field.
const SoapObject* SoapObject::Object(std::string_view f) const {
  const auto& objects = std::get<Objects>(values_[IndexOf(f, FieldType::kObject)]);
  return objects.empty() ? nullptr : &objects.front();
}
SoapObject* SoapObject::Object(std::string_view f) {
  auto& objects = std::get<Objects>(values_[IndexOf(f, FieldType::kObject)]);
  return objects.empty() ? nullptr : &objects.front();
}
SoapObject& SoapObject::SetObject(std::string_view f) {
  const std::size_t i = IndexOf(f, FieldType::kObject);
  auto& objects = std::get<Objects>(values_[i]);
  // Clearing first keeps the vector at one object at most and makes the new one start with empty
  // fields, with nothing left from the old.
  objects.clear();
  return objects.emplace_back(*fields()[i]->type_desc);
}
void SoapObject::ClearObject(std::string_view f) { std::get<Objects>(values_[IndexOf(f, FieldType::kObject)]).clear(); }

const std::vector<SoapObject>& SoapObject::Array(std::string_view f) const {
  return std::get<Objects>(values_[IndexOf(f, FieldType::kArray)]);
}
SoapObject& SoapObject::AddItem(std::string_view f) {
  const std::size_t i = IndexOf(f, FieldType::kArray);
  // For an array, `type_desc` describes the array and its `element` the items. Adding may move the
  // earlier items, so fill each returned item before adding the next to the same field.
  return std::get<Objects>(values_[i]).emplace_back(*fields()[i]->type_desc->element);
}
void SoapObject::ClearArray(std::string_view f) { std::get<Objects>(values_[IndexOf(f, FieldType::kArray)]).clear(); }

}  // namespace travix::soap

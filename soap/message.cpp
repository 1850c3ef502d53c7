// Message objects built from their class descriptions.
#include "soap/message.h"

#include <stdexcept>

namespace travix::soap {
namespace {

void CollectFields(const TypeDesc& type, std::vector<const FieldDesc*>& out) {
  if (type.base) CollectFields(*type.base, out);
  for (const auto& f : type.fields) out.push_back(&f);
}

}  // namespace

SoapObject::SoapObject(const TypeDesc& type) : type_(&type) {
  CollectFields(type, fields_);
  values_.resize(fields_.size());
}

std::size_t SoapObject::IndexOf(std::string_view field, FieldType type) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->name != field) continue;
    if (fields_[i]->type != type) {
      throw std::logic_error(type_->class_name + "." + std::string(field) + " is of another type");
    }
    return i;
  }
  throw std::logic_error(type_->class_name + " has no field " + std::string(field));
}

const std::string& SoapObject::String(std::string_view f) const {
  return values_[IndexOf(f, FieldType::kString)].text;
}
void SoapObject::SetString(std::string_view f, std::string value) {
  values_[IndexOf(f, FieldType::kString)].text = std::move(value);
}
double SoapObject::Double(std::string_view f) const {
  return values_[IndexOf(f, FieldType::kDouble)].number;
}
void SoapObject::SetDouble(std::string_view f, double value) {
  values_[IndexOf(f, FieldType::kDouble)].number = value;
}
std::int32_t SoapObject::Int(std::string_view f) const {
  return static_cast<std::int32_t>(values_[IndexOf(f, FieldType::kInt)].integer);
}
void SoapObject::SetInt(std::string_view f, std::int32_t value) {
  values_[IndexOf(f, FieldType::kInt)].integer = value;
}
std::int64_t SoapObject::Long(std::string_view f) const {
  return values_[IndexOf(f, FieldType::kLong)].integer;
}
void SoapObject::SetLong(std::string_view f, std::int64_t value) {
  values_[IndexOf(f, FieldType::kLong)].integer = value;
}
std::optional<TDateTime> SoapObject::DateTime(std::string_view f) const {
  return values_[IndexOf(f, FieldType::kDateTime)].date;
}
void SoapObject::SetDateTime(std::string_view f, std::optional<TDateTime> value) {
  values_[IndexOf(f, FieldType::kDateTime)].date = value;
}

const SoapObject* SoapObject::Object(std::string_view f) const {
  const auto& objects = values_[IndexOf(f, FieldType::kObject)].objects;
  return objects.empty() ? nullptr : &objects.front();
}
SoapObject* SoapObject::Object(std::string_view f) {
  auto& objects = values_[IndexOf(f, FieldType::kObject)].objects;
  return objects.empty() ? nullptr : &objects.front();
}
SoapObject& SoapObject::SetObject(std::string_view f) {
  const std::size_t i = IndexOf(f, FieldType::kObject);
  auto& objects = values_[i].objects;
  objects.clear();
  return objects.emplace_back(*fields_[i]->type_desc);
}
void SoapObject::ClearObject(std::string_view f) { values_[IndexOf(f, FieldType::kObject)].objects.clear(); }

const std::vector<SoapObject>& SoapObject::Array(std::string_view f) const {
  return values_[IndexOf(f, FieldType::kArray)].objects;
}
SoapObject& SoapObject::AddItem(std::string_view f) {
  const std::size_t i = IndexOf(f, FieldType::kArray);
  return values_[i].objects.emplace_back(*fields_[i]->type_desc->element);
}
void SoapObject::ClearArray(std::string_view f) { values_[IndexOf(f, FieldType::kArray)].objects.clear(); }

}  // namespace travix::soap

// SPDX-License-Identifier: Apache-2.0
// A message object as one text naming every field and value, nested objects in braces: two
// objects read alike give the same text.
#pragma once

#include <charconv>
#include <string>

#include "soap/message.h"

namespace travix::testing {

inline std::string Describe(const soap::SoapObject& object) {
  std::string out = object.type().class_name + "{";
  for (std::size_t i = 0; i < object.fields().size(); ++i) {
    const soap::FieldDesc& field = *object.fields()[i];
    const soap::SoapObject::Value& value = object.At(i);
    out += field.name + "=";
    if (const auto* text = std::get_if<std::string>(&value)) {
      out += "\"" + *text + "\"";
    } else if (const auto* number = std::get_if<double>(&value)) {
      char buf[64];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, *number).ptr);  // NaN and -0 as such
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      out += std::to_string(*integer);
    } else if (const auto* date = std::get_if<std::optional<TDateTime>>(&value)) {
      char buf[64];
      out += *date ? std::string(buf, std::to_chars(buf, buf + sizeof buf, **date).ptr) : "none";
    } else {
      out += "[";
      for (const soap::SoapObject& item : std::get<std::vector<soap::SoapObject>>(value)) out += Describe(item);
      out += "]";
    }
    out += ";";
  }
  return out + "}";
}

}  // namespace travix::testing

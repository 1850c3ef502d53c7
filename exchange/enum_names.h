// SPDX-License-Identifier: Apache-2.0
// Enumerations whose members are named after the codes they stand for, and the one generic
// lookup that turns a built member name back into a member (letter case ignored).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/codepage.h"

namespace travix {

// Specialised for each enumeration through TRAVIX_NAMED_ENUM: the member names in member order.
template <typename E>
struct EnumNames;

#define TRAVIX_ENUM_MEMBER(name) name,
#define TRAVIX_ENUM_NAME(name) #name,
// Declares `enum class Name` from an X-macro list and its name table, so the names are written once.
#define TRAVIX_NAMED_ENUM(Name, LIST)                                              \
  enum class Name { LIST(TRAVIX_ENUM_MEMBER) };                                    \
  template <>                                                                      \
  struct EnumNames<Name> {                                                         \
    static constexpr std::string_view kNames[] = {LIST(TRAVIX_ENUM_NAME)};         \
    static constexpr std::size_t kCount = std::size(kNames);                       \
  };

template <typename E>
constexpr std::size_t MemberCount() {
  return EnumNames<E>::kCount;
}

template <typename E>
constexpr std::string_view MemberName(E member) {
  return EnumNames<E>::kNames[static_cast<std::size_t>(member)];
}

// The members of an enumeration by upper-cased name, built once. Exchange keys are looked up three
// times per request line, so a lookup hashes the name rather than comparing it with every member.
template <typename E>
const std::unordered_map<std::string, std::size_t>& MemberIndex() {
  static const std::unordered_map<std::string, std::size_t> index = [] {
    std::unordered_map<std::string, std::size_t> names;
    names.reserve(EnumNames<E>::kCount);
    // The first of two names equal but for case wins, as a scan in member order would give.
    for (std::size_t i = 0; i < EnumNames<E>::kCount; ++i) {
      names.emplace(platform::AnsiUpperCase(EnumNames<E>::kNames[i]), i);
    }
    return names;
  }();
  return index;
}

// The member whose name equals `name` without regard to letter case; nothing when none does.
template <typename E>
std::optional<E> MemberOf(std::string_view name) {
  static constexpr std::size_t kLongest = [] {
    std::size_t longest = 0;
    for (std::string_view n : EnumNames<E>::kNames) longest = n.size() > longest ? n.size() : longest;
    return longest;
  }();
  if (name.size() > kLongest) return std::nullopt;  // no need to fold a long outside text
  const auto& index = MemberIndex<E>();
  const auto it = index.find(platform::AnsiUpperCase(name));
  if (it == index.end()) return std::nullopt;
  return static_cast<E>(it->second);
}

}  // namespace travix

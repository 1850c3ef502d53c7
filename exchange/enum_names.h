// Enumerations whose members are named after the codes they stand for, and the one generic
// lookup that turns a built member name back into a member (letter case ignored).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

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

// The member whose name equals `name` without regard to letter case; nothing when none does.
template <typename E>
std::optional<E> MemberOf(std::string_view name) {
  for (std::size_t i = 0; i < EnumNames<E>::kCount; ++i) {
    if (platform::AnsiSameText(EnumNames<E>::kNames[i], name)) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace travix

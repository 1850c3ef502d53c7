// SPDX-License-Identifier: Apache-2.0
// Whether the Windows test executables run under Wine, for the few places where Wine is known to
// behave unlike Windows (each named where it is used).
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace travix::testing {

inline bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace travix::testing

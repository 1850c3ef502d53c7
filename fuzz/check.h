// SPDX-License-Identifier: Apache-2.0
// What a fuzz target holds to be true of every input: a failed check stops the run at once, and
// libFuzzer keeps the input that made it fail.
#pragma once

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// SPDX-License-Identifier: Apache-2.0
// A stand-in of a release from before the installer modes: the tray program that ignores its
// arguments. It notes each start, with its command line, in C:\travix-old-starts.txt, so that a
// test sees whether an installer ran it (an installer must never run an old executable with
// arguments: it would start a second tray program).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

#include "app/win/tray.h"

int main() {
  if (FILE* f = std::fopen("C:\\travix-old-starts.txt", "ab")) {
    std::fprintf(f, "%s\r\n", ::GetCommandLineA());
    std::fclose(f);
  }
  return travix::RunTrayProgram();
}

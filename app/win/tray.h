// SPDX-License-Identifier: Apache-2.0
// The tray program itself: start-up, the single-instance check, the main window and its message
// loop, until "Sair". Returns the process's exit code.
#pragma once

namespace travix {

int RunTrayProgram();

}  // namespace travix

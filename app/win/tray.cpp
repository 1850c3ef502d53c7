// SPDX-License-Identifier: Apache-2.0
// The tray program: start-up, the single-instance check, the main window and its message loop.
// Everything after start-up happens in the main window's timer (app/frm_pbm.cpp).
#include "app/win/tray.h"

#include <exception>
#include <memory>

#include "app/frm_pbm.h"
#include "app/shell.h"
#include "exchange/config.h"
#include "exchange/status.h"
#include "platform/form.h"
#include "platform/platform.h"

namespace travix {

int RunTrayProgram() {
  try {
    Shell::StartUp();
  } catch (const std::exception& e) {
    // Nothing catches a settings file that cannot be written: the program ends, saying why.
    platform::ShowFatalError(Config().title, e.what());
    return 1;
  }
  // A second copy ends at once, without a window, a message or a sound. The first keeps the
  // mutex until it ends.
  const auto instance = Shell::AcquireInstance();
  if (!instance) return 0;

  Shell shell;
  TFrmPBM frm(shell);
  const auto form = platform::CreateForm(frm, TFrmPBM::Spec());
  if (!form) return 1;
  // No taskbar button: the tray icon is the program's only handle for the user.
  form->SetToolWindow();
  Status().SetListener(&frm);
  form->Show();
  // The request folder watched from before the first cycle, so that a request finished while one
  // runs wakes the next. Without a watch (a share that sends no notices) the timer alone serves.
  const Settings& s = Config();
  const auto watch = platform::Current().WatchFolder(s.request_folder + s.request_name);
  const int code = platform::RunMessageLoop(watch.get());
  Status().SetListener(nullptr);
  return code;
}

}  // namespace travix

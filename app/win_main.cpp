// SPDX-License-Identifier: Apache-2.0
// TRAVIX.exe, the Windows tray program: start-up, the single-instance check, the main window and
// its message loop. Everything after start-up happens in the main window's timer (app/frm_pbm.cpp).
#include <exception>
#include <memory>

#include "app/frm_pbm.h"
#include "app/shell.h"
#include "app/win/setup.h"
#include "exchange/config.h"
#include "exchange/status.h"
#include "platform/console.h"
#include "platform/form.h"
#include "platform/platform.h"
#include "platform/setup.h"

int main() {
  travix::platform::DisableCoreDumps();
  // The installer's requests (app/win/setup.h); every other start is the tray program.
  if (const auto setup = travix::FindSetupCommand(travix::platform::RawCommandLine())) {
    return setup->mode == "/sair" ? travix::StopRunningCopy() : travix::InstallSettingsFile(setup->rest);
  }
  try {
    travix::Shell::StartUp();
  } catch (const std::exception& e) {
    // Nothing catches a settings file that cannot be written: the program ends, saying why.
    travix::platform::ShowFatalError(travix::Config().title, e.what());
    return 1;
  }
  // A second copy ends at once, without a window, a message or a sound. The first keeps the
  // mutex until it ends.
  const auto instance = travix::Shell::AcquireInstance();
  if (!instance) return 0;

  travix::Shell shell;
  travix::TFrmPBM frm(shell);
  const auto form = travix::platform::CreateForm(frm, travix::TFrmPBM::Spec());
  if (!form) return 1;
  // No taskbar button: the tray icon is the program's only handle for the user.
  form->SetToolWindow();
  travix::Status().SetListener(&frm);
  form->Show();
  // The request folder watched from before the first cycle, so that a request finished while one
  // runs wakes the next. Without a watch (a share that sends no notices) the timer alone serves.
  const travix::Settings& s = travix::Config();
  const auto watch = travix::platform::Current().WatchFolder(s.request_folder + s.request_name);
  const int code = travix::platform::RunMessageLoop(watch.get());
  travix::Status().SetListener(nullptr);
  return code;
}

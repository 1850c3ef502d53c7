// SPDX-License-Identifier: Apache-2.0
// TFrmPBM, the tray program's main window: the status lines in MemoLOG, the timer tmrVerArq that
// runs the request cycle, the tray icon with its menu PMTray ("Mostrar Tela"/"Ocultar Tela",
// "Sair"), and the window's position kept in the settings file. The window itself is the
// platform's (platform/form.h); this class is its behaviour, the same under any window system.
#pragma once

#include <cstdint>
#include <string>

#include "app/shell.h"
#include "exchange/cycle.h"
#include "exchange/status.h"
#include "platform/form.h"

namespace travix {

inline constexpr const char* kShowScreenCaption = "Mostrar Tela";
inline constexpr const char* kHideScreenCaption = "Ocultar Tela";
inline constexpr const char* kExitCaption = "Sair";
inline constexpr const char* kMainIconResource = "MAINICON";
inline constexpr const char* kMainWindowClass = "TFrmPBM";

class TFrmPBM : public platform::FormEvents, public CycleHost, public StatusListener {
 public:
  // Positions of the items in PMTray.
  enum MenuItem { MNShowScreen = 0, Sair1 = 1 };

  // What the window is made of, with the title of the run as its caption.
  static platform::FormSpec Spec();

  explicit TFrmPBM(Shell& shell) : shell_(shell) {}

  // ---- window events ----
  void FormCreate(platform::Form& form) override;
  void FormShow() override;
  void FormActivate() override;
  bool FormClose() override;
  void FormDestroy() override;
  void TimerTick() override { tmrVerArqTimer(); }
  // Requests renamed into the request folder: taken at once by a cycle that looks at no other file
  // (a file written in place is looked at only at the tick) and that, finding none of them, changes
  // nothing: the last request's status lines stay until the next tick.
  void FolderNotice(const std::vector<std::string>& arrived) override;
  void TrayNotify(std::uint32_t mouse_event) override;
  void MenuClick(int item) override;

  void tmrVerArqTimer();
  // The show/hide toggle, exactly as a double click on the tray icon.
  void MNShowScreenClick();
  void Sair1Click();
  // "R" loads the window's top, left, width and height from section Geral, "W" stores them.
  void WindowPosition(const std::string& mode);

  // ---- the request cycle's needs ----
  void HideToTray() override { MNShowScreenClick(); }
  void ProcessMessages() override;

  // ---- MemoLOG follows the status display ----
  void StatusAdded(const std::string& line) override;
  void StatusCleared() override;

  const std::string& show_screen_caption() const { return show_screen_caption_; }

 private:
  void ShowLines();

  Shell& shell_;
  platform::Form* form_ = nullptr;
  bool activating_ = false;  // the first activation's work has begun
  std::string show_screen_caption_ = kShowScreenCaption;
};

}  // namespace travix

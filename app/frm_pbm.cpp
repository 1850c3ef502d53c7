// SPDX-License-Identifier: Apache-2.0
// The main window's behaviour.
#include "app/frm_pbm.h"

#include <charconv>

#include "exchange/config.h"
#include "util/utilities.h"

namespace travix {

namespace {
const char* const kPositionKeys[] = {"Window Topo", "Window Esquerda", "Window Largura", "Window Altura"};
}  // namespace

platform::FormSpec TFrmPBM::Spec() {
  platform::FormSpec spec;
  spec.caption = Config().title;
  spec.class_name = kMainWindowClass;
  spec.client_width = 346;
  spec.client_height = 113;
  spec.menu_items = {kShowScreenCaption, kExitCaption};
  spec.timer_interval_ms = 1000;
  spec.icon_resource = kMainIconResource;
  return spec;
}

void TFrmPBM::FormCreate(platform::Form& form) {
  form_ = &form;
  form.SetCaption(Config().title);
  form.SetTimer(false);
  Cycle().first_tick = true;
  form.AddTrayIcon();
}

void TFrmPBM::FormShow() {
  if (!shell_.activated() && !activating_) WindowPosition("R");
}

void TFrmPBM::FormActivate() {
  if (activating_ || shell_.activated()) return;
  activating_ = true;  // set at once: the messages let run below may activate the window again
  form_->ProcessMessages();
  shell_.FirstActivation();
  form_->SetTimer(true);
}

void TFrmPBM::tmrVerArqTimer() {
  form_->SetTimer(false);
  RunCycle(*this);
  form_->SetTimer(true);
}

void TFrmPBM::FolderNotice(const std::vector<std::string>& arrived) {
  if (!Cycle().idle) return;
  // As a tick: the timer is off while the cycle runs, and the next tick comes a second after it, so
  // a request taken at once keeps its lines on show as long as one taken at the tick.
  form_->SetTimer(false);
  RunCycle(*this, &arrived);
  form_->SetTimer(true);
}

void TFrmPBM::ProcessMessages() { form_->ProcessMessages(); }

void TFrmPBM::TrayNotify(std::uint32_t mouse_event) {
  if (mouse_event == platform::kTrayRightButtonDown) {
    form_->PopupMenu();
  } else if (mouse_event == platform::kTrayLeftDoubleClick) {
    if (form_->Visible()) {
      show_screen_caption_ = kShowScreenCaption;
      form_->SetMenuCaption(MNShowScreen, show_screen_caption_);
      form_->Hide();
    } else {
      show_screen_caption_ = kHideScreenCaption;
      form_->SetMenuCaption(MNShowScreen, show_screen_caption_);
      form_->Show();
    }
  }
}

void TFrmPBM::MenuClick(int item) {
  if (item == MNShowScreen) MNShowScreenClick();
  if (item == Sair1) Sair1Click();
}

void TFrmPBM::MNShowScreenClick() { form_->SendTrayNotify(platform::kTrayLeftDoubleClick); }

void TFrmPBM::Sair1Click() {
  shell_.RequestExit();
  form_->Close();
}

bool TFrmPBM::FormClose() {
  // The close box hides the window; "Sair" ends the program, but never in the middle of a cycle.
  if (shell_.CloseAllowed()) return true;
  MNShowScreenClick();
  return false;
}

void TFrmPBM::FormDestroy() {
  form_->RemoveTrayIcon();
  shell_.ShutDown();
  try {
    WindowPosition("W");
  } catch (const std::exception&) {
    // The program is ending: a settings file that cannot be written only loses the position.
  }
}

void TFrmPBM::WindowPosition(const std::string& mode) {
  platform::FormGeometry g = form_->Geometry();
  int* values[] = {&g.top, &g.left, &g.width, &g.height};
  for (int i = 0; i < 4; ++i) {
    std::string value = std::to_string(*values[i]);
    SIniFiles().IniValue(kGeneralSection, kPositionKeys[i], value, Config().ini_file, mode);
    if (mode == "R") {
      // A value that is no whole number keeps the current one.
      int read = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), read);
      if (ec == std::errc() && end == value.data() + value.size()) *values[i] = read;
    }
  }
  if (mode == "R") form_->SetGeometry(g);
}

void TFrmPBM::StatusAdded(const std::string&) { ShowLines(); }
void TFrmPBM::StatusCleared() { ShowLines(); }

void TFrmPBM::ShowLines() {
  if (!form_) return;
  const auto& lines = Status().Lines();
  form_->SetLines({lines.begin(), lines.end()});
}

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// The main window's behaviour (TFrmPBM) against a window that records what is done to it: the
// start-up sequence, the tray toggle and menu, closing only by "Sair" between cycles, the window
// position in the settings file, and the status lines in MemoLOG.
#include <gtest/gtest.h>

#include "app/frm_pbm.h"
#include "support/cycle_fixture.h"

namespace travix {
namespace {

using testing::CycleFixture;
using Lines = std::vector<std::string>;

// Behaves as a window does towards its events: messages sent are handled at once, a close asks
// FormClose, and a destroyed window stays destroyed.
class RecordingForm : public platform::Form {
 public:
  explicit RecordingForm(platform::FormEvents& events) : events_(events) {}

  std::uint64_t Handle() const override { return 0x1234; }
  void SetCaption(const std::string& c) override { caption = c; }
  void Show() override {
    if (!visible) events_.FormShow();
    visible = true;
    events_.FormActivate();
  }
  void Hide() override { visible = false; }
  bool Visible() const override { return visible; }
  platform::FormGeometry Geometry() const override { return geometry; }
  void SetGeometry(const platform::FormGeometry& g) override { geometry = g; }
  void SetToolWindow() override { tool_window = true; }
  void Close() override {
    if (!destroyed && events_.FormClose()) {
      destroyed = true;
      events_.FormDestroy();
    }
  }
  void SetLines(const std::vector<std::string>& l) override { lines = l; }
  void SetTimer(bool on) override { timer_on = on; }
  void SetMenuCaption(int item, const std::string& c) override { menu[static_cast<std::size_t>(item)] = c; }
  void PopupMenu() override { ++menus_opened; }
  bool AddTrayIcon() override { return tray = true; }
  void RemoveTrayIcon() override { tray = false; }
  void SendTrayNotify(std::uint32_t e) override { events_.TrayNotify(e); }
  void ProcessMessages() override { ++messages_run; }

  std::string caption;
  bool visible = false, tool_window = false, destroyed = false, timer_on = false, tray = false;
  platform::FormGeometry geometry{10, 20, 354, 146};
  Lines lines;
  Lines menu = {"Mostrar Tela", "Sair"};
  int menus_opened = 0, messages_run = 0;

 private:
  platform::FormEvents& events_;
};

class MainWindow : public CycleFixture {
 protected:
  // Creates the window as the program does; `show` shows it (first show and activation).
  void Start(bool show = true) {
    frm_.FormCreate(form_);
    Status().SetListener(&frm_);
    if (show) form_.Show();
  }
  void TearDown() override {
    Status().SetListener(nullptr);
    CycleFixture::TearDown();
  }
  std::string Geral(const std::string& key) { return sys_.IniRead(Config().ini_file, "Geral", key); }

  Shell shell_;
  TFrmPBM frm_{shell_};
  RecordingForm form_{frm_};
};

TEST_F(MainWindow, StartsInTheTrayAndHidesAtTheFirstCycle) {
  Config().title = "Loja 1";
  root_.Write(Config().request_folder + "intpos.001", "leftover");
  Start(/*show=*/false);
  EXPECT_EQ(form_.caption, "Loja 1");
  EXPECT_TRUE(form_.tray);
  EXPECT_FALSE(form_.timer_on);
  EXPECT_TRUE(Cycle().first_tick);

  form_.Show();  // first activation: pending messages, cleanup, timer on
  EXPECT_EQ(form_.messages_run, 1);
  EXPECT_FALSE(root_.Exists(Config().request_folder + "intpos.001"));
  EXPECT_TRUE(form_.timer_on);
  root_.Write(Config().request_folder + "intpos.002", "");
  form_.Show();  // later activations do nothing more
  EXPECT_EQ(form_.messages_run, 1);
  EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.002"));

  frm_.TimerTick();
  EXPECT_FALSE(form_.visible);
  EXPECT_EQ(form_.menu[0], "Mostrar Tela");
  EXPECT_TRUE(form_.timer_on);  // back on after the cycle
  EXPECT_EQ(form_.lines, Lines{"Verificando Arquivo de Solicita\xE7\xE3o..."});
  frm_.TimerTick();
  EXPECT_FALSE(form_.visible);  // only the first cycle hides
}

TEST_F(MainWindow, TrayIconTogglesTheWindowAndOpensTheMenu) {
  Start();
  frm_.TimerTick();
  struct Step {
    std::uint32_t event;
    bool visible;
    const char* caption;
    int menus;
  } steps[] = {
      {platform::kTrayLeftDoubleClick, true, "Ocultar Tela", 0},
      {platform::kTrayLeftDoubleClick, false, "Mostrar Tela", 0},
      {platform::kTrayRightButtonDown, false, "Mostrar Tela", 1},
      {0x0201 /* WM_LBUTTONDOWN */, false, "Mostrar Tela", 1},
  };
  for (const Step& s : steps) {
    frm_.TrayNotify(s.event);
    EXPECT_EQ(form_.visible, s.visible) << s.event;
    EXPECT_EQ(form_.menu[0], s.caption) << s.event;
    EXPECT_EQ(form_.menus_opened, s.menus) << s.event;
  }
  frm_.MenuClick(TFrmPBM::MNShowScreen);  // the menu item does what the double click does
  EXPECT_TRUE(form_.visible);
  EXPECT_EQ(form_.menu[0], "Ocultar Tela");
}

TEST_F(MainWindow, OnlySairBetweenCyclesEndsTheProgram) {
  Start();
  frm_.TimerTick();
  frm_.TrayNotify(platform::kTrayLeftDoubleClick);
  ASSERT_TRUE(form_.visible);
  form_.Close();  // the close box hides
  EXPECT_FALSE(form_.destroyed);
  EXPECT_FALSE(form_.visible);

  Cycle().idle = false;  // "Sair" while a request is served: refused, the window shows
  frm_.MenuClick(TFrmPBM::Sair1);
  EXPECT_FALSE(form_.destroyed);
  EXPECT_TRUE(form_.visible);
  Cycle().idle = true;
  form_.Close();  // the refused "Sair" is not kept for a later close
  EXPECT_FALSE(form_.destroyed);

  form_.geometry = {30, 40, 400, 200};
  frm_.MenuClick(TFrmPBM::Sair1);
  EXPECT_TRUE(form_.destroyed);
  EXPECT_FALSE(form_.tray);
  EXPECT_EQ(Geral("Window Topo"), "30");
  EXPECT_EQ(Geral("Window Esquerda"), "40");
  EXPECT_EQ(Geral("Window Largura"), "400");
  EXPECT_EQ(Geral("Window Altura"), "200");
}

TEST_F(MainWindow, TheFirstShowTakesTheSavedPosition) {
  SetIni("Geral", "Window Topo", "100");
  SetIni("Geral", "Window Esquerda", "abc");  // not a whole number: the current value stays
  SetIni("Geral", "Window Largura", "500");
  Start();
  EXPECT_EQ(form_.geometry.top, 100);
  EXPECT_EQ(form_.geometry.left, 20);
  EXPECT_EQ(form_.geometry.width, 500);
  EXPECT_EQ(form_.geometry.height, 146);  // missing: unchanged
  EXPECT_EQ(Geral("Window Altura"), "");  // and reading writes nothing
}

// The folder notice of travix's own rename (or of any name that is no request) must not clear the
// lines of the request just served; a request renamed into place is taken at once, and the timer is
// on again after it.
TEST_F(MainWindow, AWakeUpWithoutARequestKeepsTheLastRequestsLines) {
  Start();
  frm_.TimerTick();
  root_.Write(Config().request_folder + "intpos.001", "000-000=00\r\n000-001=AUT\r\n");
  frm_.TimerTick();
  const Lines served = form_.lines;
  ASSERT_EQ(served.back(), "Verificando PBM...");
  ASSERT_TRUE(HasResponse());

  for (const Lines& arrived : {Lines{"intpos.tmp"}, Lines{"intpos.001"}, Lines{}}) {
    form_.timer_on = true;
    frm_.FolderNotice(arrived);  // nothing of those names waits in the folder
    EXPECT_EQ(form_.lines, served);
    EXPECT_EQ(LayOutRec()[TLayOut::lay000_001], "AUT");
  }
  root_.platform().RemoveFile(Config().response_folder + "intpos.001");
  root_.Write(Config().request_folder + "intpos.001", "000-000=00\r\n000-001=CNF\r\n");
  form_.timer_on = true;
  frm_.FolderNotice({"intpos.001"});  // a new request: taken at once
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
  EXPECT_EQ(LayOutRec()[TLayOut::lay000_001], "CNF");
  EXPECT_TRUE(form_.timer_on);
  // Until the next tick, which clears them as every tick does.
  frm_.TimerTick();
  EXPECT_EQ(form_.lines, Lines{"Verificando Arquivo de Solicita\xE7\xE3o..."});
}

TEST_F(MainWindow, MemoLogShowsTheLastStatusLines) {
  Start();
  for (int i = 0; i < 300; ++i) AddStatus("linha " + std::to_string(i));
  ASSERT_EQ(form_.lines.size(), 201u);
  EXPECT_EQ(form_.lines.front(), "linha 99");
  EXPECT_EQ(form_.lines.back(), "linha 299");
  ClearStatus();
  EXPECT_TRUE(form_.lines.empty());
}

}  // namespace
}  // namespace travix

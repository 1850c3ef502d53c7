// SPDX-License-Identifier: Apache-2.0
// TRAVIX.exe as a user runs it, on a Windows desktop (Wine's virtual desktop in CI): it starts in
// the tray, hides its window after the first cycle, keeps a second copy out, serves a request of
// each network against a loopback service, brings its tray icon back when the taskbar is recreated,
// and ends on "Sair". The window is checked through its handle, styles and texts, never pixels.
// (First: the test peers bring winsock2.h, which must come before windows.h.)
#include "farmaciapopular/fp_support.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace travix::testing {
namespace {

constexpr const char* kCaption = "Comunicador VARDELO";
constexpr UINT kTrayMessage = WM_USER + 1;
constexpr int kSairCommand = 101;  // the second item of the tray menu

// Waits up to `seconds` for `done`, checking every 100 ms.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::string WindowsPath(const std::string& host_path) {
  std::string p = host_path;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p.size() > 1 && p[1] == ':' ? p : "Z:" + p;  // the host's root is drive Z: under Wine
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether the program's tray icon is in the tray: only an existing icon can be modified.
bool TrayIconPresent(HWND hwnd, UINT id = 1) {
  NOTIFYICONDATAA data{};
  data.cbSize = NOTIFYICONDATAA_V2_SIZE;
  data.hWnd = hwnd;
  data.uID = id;
  data.uFlags = NIF_TIP;
  return ::Shell_NotifyIconA(NIM_MODIFY, &data) != 0;
}

std::string MemoText(HWND hwnd) {
  HWND memo = ::FindWindowExA(hwnd, nullptr, "EDIT", nullptr);
  if (!memo) return {};
  char buf[65536] = "";
  const LRESULT n = ::SendMessageA(memo, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return std::string(buf, static_cast<std::size_t>(n));
}

class Program {
 public:
  explicit Program(const std::string& exe) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string command = "\"" + exe + "\"";
    started_ = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
  }
  ~Program() {
    if (!started_) return;
    if (::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(pi_.hProcess, 99);
    ::CloseHandle(pi_.hThread);
    ::CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  // The exit code once ended within `seconds`; nothing while still running.
  std::optional<DWORD> Ended(int seconds) const {
    if (::WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

TEST(TrayProgram, ServesFromTheTrayAndEndsOnSair) {
  const std::string exe = WindowsPath(TRAVIX_EXE);
  char win[MAX_PATH] = "";
  ::GetWindowsDirectoryA(win, MAX_PATH);
  const std::string ini = std::string(win) + "\\TRAVIX.ini";
  const std::string req = "c:\\plandor\\travix\\Req\\", resp = "c:\\plandor\\travix\\Resp\\";
  ::DeleteFileA(ini.c_str());
  ::CreateDirectoryA("c:\\plandor", nullptr);
  ::CreateDirectoryA("c:\\plandor\\travix", nullptr);
  ::CreateDirectoryA(req.c_str(), nullptr);
  ::CreateDirectoryA(resp.c_str(), nullptr);
  ::DeleteFileA((resp + "intpos.001").c_str());
  std::ofstream(req + "intpos.tmp") << "left by an earlier run";  // cleaned at the first activation

  FakeService service;
  const Obj answer{"AutorizacaoDTO",
                   {{"coSolicitacaoFarmacia", "SOL-1"}, {"descMensagemErro", "Autorizado"},
                    {"inAutorizacaoSolicitacao", "00"}, {"noPessoa", "Maria"}, {"nuAutorizacao", "A1"}},
                   {{"arrMedicamentoDTO", {}}}};
  service.Set("executarSolicitacao", AnswerEnvelope("executarSolicitacao", answer, Form::kInline));
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"URL", service.BaseUrl()}, {"Usuario", kUser}, {"Acesso", kPassword}, {"Versao", "002"}}) {
    ASSERT_TRUE(::WritePrivateProfileStringA(kSection, key.c_str(), value.c_str(), ini.c_str()));
  }
  // Network 05's concentrator answers on the same loopback service (document/literal, the answer
  // document inside the Result string).
  service.Set("WS_Conf_Transac",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
              "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><WS_Conf_TransacResponse "
              "xmlns=\"http://tempuri.org/\"><WS_Conf_TransacResult>&lt;r&gt;&lt;status&gt;00&lt;/status&gt;"
              "&lt;instrucoes&gt;Confirmada&lt;/instrucoes&gt;&lt;nsu_host&gt;42&lt;/nsu_host&gt;&lt;/r&gt;"
              "</WS_Conf_TransacResult></WS_Conf_TransacResponse></soap:Body></soap:Envelope>");
  ASSERT_TRUE(::WritePrivateProfileStringA("PharmaLink", "URL", service.BaseUrl().c_str(), ini.c_str()));

  Program first(exe);
  ASSERT_TRUE(first.started()) << exe;
  HWND hwnd = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (hwnd = ::FindWindowA("TFrmPBM", kCaption)) != nullptr; }, 30))
      << "no main window";

  // In the tray, off the taskbar, without a minimise button; hidden by the first cycle.
  EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(hwnd); }, 15)) << "the window stays visible";
  // No taskbar button: the main window is owned by the application's hidden tool window.
  HWND owner = ::GetWindow(hwnd, GW_OWNER);
  ASSERT_NE(owner, nullptr);
  char owner_class[64] = "";
  ::GetClassNameA(owner, owner_class, sizeof owner_class);
  EXPECT_TRUE(::GetWindowLongA(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
      << owner_class << " " << std::hex << ::GetWindowLongA(owner, GWL_EXSTYLE);
  EXPECT_FALSE(::IsWindowVisible(owner));
  EXPECT_TRUE(::GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX);
  EXPECT_FALSE(::GetWindowLongA(hwnd, GWL_STYLE) & WS_MINIMIZEBOX);
  EXPECT_TRUE(TrayIconPresent(hwnd));
  EXPECT_FALSE(TrayIconPresent(hwnd, 2));  // the check can fail: no icon 2
  EXPECT_TRUE(WaitFor([&] { return ::GetFileAttributesA((req + "intpos.tmp").c_str()) == INVALID_FILE_ATTRIBUTES; }, 10));
  EXPECT_TRUE(WaitFor([&] { return MemoText(hwnd) == "Verificando Arquivo de Solicita\xE7\xE3o..."; }, 10))
      << MemoText(hwnd);

  // A second copy ends at once, and the first goes on.
  {
    Program second(exe);
    ASSERT_TRUE(second.started());
    const auto code = second.Ended(20);
    ASSERT_TRUE(code.has_value()) << "the second copy keeps running";
    EXPECT_EQ(*code, 0u);
    EXPECT_FALSE(first.Ended(0).has_value());
  }

  // A request of network 00, answered through the loopback service.
  {
    std::ofstream request(req + "intpos.tmp.new", std::ios::binary);
    request << "000-000=00\r\n000-001=AUT\r\n001-000=1\r\n090-000=12345678000199\r\n090-004=11122233344\r\n"
               "902-001=7891000000011\r\n905-001=2500\r\n910-001=10500\r\n";
  }
  ASSERT_TRUE(::MoveFileA((req + "intpos.tmp.new").c_str(), (req + "intpos.001").c_str()));
  std::string response;
  EXPECT_TRUE(WaitFor([&] {
    response = ReadAll(resp + "intpos.001");
    return !response.empty();
  }, 60)) << "no response";
  EXPECT_NE(response.find("009-000=00\r\n"), std::string::npos) << response;
  EXPECT_NE(response.find("013-000=A1\r\n"), std::string::npos) << response;
  // The served request's lines stay in the window: the folder notice of travix's own claim (the
  // rename to intpos.tmp) wakes no cycle that clears them; only the next tick, a second after the
  // cycle, does. Looked at twice within that second.
  for (int look = 0; look < 2; ++look) {
    EXPECT_NE(MemoText(hwnd).find("Verificando PBM..."), std::string::npos) << look << ": " << MemoText(hwnd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // 001-001 is the application's own hidden top-level window (the main window's owner), not the
  // main window.
  const std::string app_handle = "001-001=" + std::to_string(reinterpret_cast<std::uintptr_t>(owner)) + "\r\n";
  EXPECT_NE(response.find(app_handle), std::string::npos) << "the application's window handle: " << response;
  EXPECT_EQ(response.find("001-001=" + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) + "\r\n"),
            std::string::npos)
      << response;
  EXPECT_EQ(service.Requests().size(), 1u);

  // A request of network 05, once the point-of-sale program has collected the first response.
  ASSERT_TRUE(::DeleteFileA((resp + "intpos.001").c_str()));
  {
    std::ofstream request(req + "intpos.tmp.new", std::ios::binary);
    request << "000-000=05\r\n000-001=CFR\r\n012-000=7\r\n090-000=12345678000199\r\n";
  }
  ASSERT_TRUE(::MoveFileA((req + "intpos.tmp.new").c_str(), (req + "intpos.001").c_str()));
  response.clear();
  EXPECT_TRUE(WaitFor([&] {
    response = ReadAll(resp + "intpos.001");
    return !response.empty();
  }, 60)) << "no network-05 response";
  EXPECT_NE(response.find("000-000=05\r\n"), std::string::npos) << response;
  EXPECT_NE(response.find("009-000=00\r\n"), std::string::npos) << response;
  EXPECT_NE(response.find("012-000=42\r\n"), std::string::npos) << response;
  EXPECT_NE(response.find("030-000=Confirmada\r\n"), std::string::npos) << response;
  EXPECT_NE(response.find(app_handle), std::string::npos) << "the application's window handle: " << response;
  EXPECT_EQ(service.Requests().size(), 2u);

  // The tray is recreated (Explorer restarted): the icon comes back.
  NOTIFYICONDATAA data{};
  data.cbSize = NOTIFYICONDATAA_V2_SIZE;
  data.hWnd = hwnd;
  data.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconA(NIM_DELETE, &data));
  EXPECT_FALSE(TrayIconPresent(hwnd));
  ::SendMessageA(hwnd, ::RegisterWindowMessageA("TaskbarCreated"), 0, 0);
  EXPECT_TRUE(TrayIconPresent(hwnd));

  // A double click on the icon shows the window; the close box only hides it.
  ::SendMessageA(hwnd, kTrayMessage, 1, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  ::SendMessageA(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_FALSE(first.Ended(1).has_value());

  // "Sair" between cycles ends the program, which takes its icon and stores its position.
  ::PostMessageA(hwnd, WM_COMMAND, kSairCommand, 0);
  const auto code = first.Ended(20);
  ASSERT_TRUE(code.has_value()) << "still running after Sair";
  EXPECT_EQ(*code, 0u);
  EXPECT_FALSE(TrayIconPresent(hwnd));
  char top[32] = "";
  ::GetPrivateProfileStringA("Geral", "Window Topo", "", top, sizeof top, ini.c_str());
  EXPECT_STRNE(top, "");
}

}  // namespace
}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// The main window on the plain Win32 API: a top-level window with an EDIT control, a timer, a
// popup menu and a Shell_NotifyIcon tray icon.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "platform/form.h"
#include "platform/win32/win32_platform.h"

namespace travix::platform {
namespace {

constexpr UINT_PTR kTimerId = 1;
// Sent (never posted) by the message loop when the watched folder changed: it runs the timer's
// event at once, so a request is served without waiting for the next tick.
constexpr UINT kFolderNotice = WM_APP + 1;
void PumpMessages();
constexpr int kMemoId = 10;
// The main window, for the message loop's folder notice. The platform's WindowHandle() is the
// application's hidden owner window instead: the handle the point of sale is given.
HWND g_main_window = nullptr;

class Win32Form final : public Form {
 public:
  Win32Form(FormEvents& events, const FormSpec& spec) : events_(events), spec_(spec) {}
  ~Win32Form() override {
    if (owner_) ::DestroyWindow(owner_);
    if (menu_) ::DestroyMenu(menu_);
    if (font_) ::DeleteObject(font_);
  }

  bool Create() {
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    icon_ = spec_.icon_resource.empty() ? nullptr : ::LoadIconA(instance, spec_.icon_resource.c_str());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &Win32Form::Proc;
    wc.hInstance = instance;
    wc.hIcon = icon_ ? icon_ : ::LoadIcon(nullptr, IDI_APPLICATION);
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = spec_.class_name.c_str();
    if (!::RegisterClassExA(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    // Border icons: system menu and maximise only; sizeable; placed where the system chooses.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
    RECT r{0, 0, spec_.client_width, spec_.client_height};
    ::AdjustWindowRectEx(&r, style, FALSE, 0);
    menu_ = ::CreatePopupMenu();
    for (std::size_t i = 0; i < spec_.menu_items.size(); ++i) {
      ::AppendMenuA(menu_, MF_STRING, static_cast<UINT_PTR>(kFirstMenuItem + static_cast<int>(i)),
                    spec_.menu_items[i].c_str());
    }
    taskbar_created_ = ::RegisterWindowMessageA("TaskbarCreated");
    // The application's own hidden top-level window owns the main window: an owned window gets no
    // taskbar button of its own, and the owner's button goes with the tool-window style, while the
    // main window keeps its normal caption and border icons. The owner is created with that style
    // (under Wine a later SetWindowLong of it did not take effect); SetToolWindow adds it as
    // start-up asks.
    WNDCLASSEXA owner_class{};
    owner_class.cbSize = sizeof owner_class;
    owner_class.lpfnWndProc = ::DefWindowProcA;
    owner_class.hInstance = instance;
    owner_class.hIcon = wc.hIcon;
    const std::string owner_name = spec_.class_name + "Application";
    owner_class.lpszClassName = owner_name.c_str();
    if (!::RegisterClassExA(&owner_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    owner_ = ::CreateWindowExA(WS_EX_TOOLWINDOW, owner_name.c_str(), spec_.caption.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, nullptr);
    // The handle published in the responses (001-001) is the application's own window; it exists
    // for the whole run, before the main window and after it.
    if (owner_) SetMainWindowHandle(reinterpret_cast<std::uint64_t>(owner_));
    hwnd_ = ::CreateWindowExA(0, spec_.class_name.c_str(), spec_.caption.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, owner_, nullptr, instance,
                              this);
    return hwnd_ != nullptr;
  }

  std::uint64_t Handle() const override { return reinterpret_cast<std::uint64_t>(hwnd_); }
  void SetCaption(const std::string& caption) override {
    ::SetWindowTextA(hwnd_, caption.c_str());
    if (owner_) ::SetWindowTextA(owner_, caption.c_str());
  }
  void Show() override {
    ::ShowWindow(hwnd_, SW_SHOW);
    ::SetForegroundWindow(hwnd_);
  }
  void Hide() override { ::ShowWindow(hwnd_, SW_HIDE); }
  bool Visible() const override { return ::IsWindowVisible(hwnd_) != 0; }
  FormGeometry Geometry() const override {
    RECT r{};
    ::GetWindowRect(hwnd_, &r);
    return {r.top, r.left, r.right - r.left, r.bottom - r.top};
  }
  void SetGeometry(const FormGeometry& g) override {
    ::SetWindowPos(hwnd_, nullptr, g.left, g.top, g.width, g.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void SetToolWindow() override {
    HWND target = owner_ ? owner_ : hwnd_;
    const LONG ex = ::GetWindowLongA(target, GWL_EXSTYLE);
    ::SetWindowLongA(target, GWL_EXSTYLE, ex | WS_EX_TOOLWINDOW);
  }
  void Close() override { ::PostMessageA(hwnd_, WM_CLOSE, 0, 0); }

  void SetLines(const std::vector<std::string>& lines) override {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) text += "\r\n";
      text += lines[i];
    }
    // One update: no repaint until the text is in place and scrolled.
    ::SendMessageA(memo_, WM_SETREDRAW, FALSE, 0);
    ::SetWindowTextA(memo_, text.c_str());
    const LRESULT end = ::GetWindowTextLengthA(memo_);
    ::SendMessageA(memo_, EM_SETSEL, static_cast<WPARAM>(end), end);
    ::SendMessageA(memo_, EM_SCROLLCARET, 0, 0);
    ::SendMessageA(memo_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(memo_, nullptr, TRUE);
  }

  void SetTimer(bool on) override {
    timer_on_ = on;
    if (on) {
      ::SetTimer(hwnd_, kTimerId, spec_.timer_interval_ms, nullptr);
    } else {
      ::KillTimer(hwnd_, kTimerId);
    }
  }

  void SetMenuCaption(int item, const std::string& caption) override {
    ::ModifyMenuA(menu_, static_cast<UINT>(kFirstMenuItem + item), MF_BYCOMMAND | MF_STRING,
                  static_cast<UINT_PTR>(kFirstMenuItem + item), caption.c_str());
  }
  void PopupMenu() override {
    POINT p{};
    ::GetCursorPos(&p);
    // The window must be in front for the menu to close when the user clicks elsewhere.
    ::SetForegroundWindow(hwnd_);
    ::TrackPopupMenu(menu_, TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd_, nullptr);
    ::PostMessageA(hwnd_, WM_NULL, 0, 0);
  }

  bool AddTrayIcon() override {
    NOTIFYICONDATAA data = TrayData();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray_wanted_ = true;
    return ::Shell_NotifyIconA(NIM_ADD, &data) != 0;
  }
  void RemoveTrayIcon() override {
    NOTIFYICONDATAA data = TrayData();
    data.uFlags = 0;
    ::Shell_NotifyIconA(NIM_DELETE, &data);
    tray_wanted_ = false;
  }
  void SendTrayNotify(std::uint32_t mouse_event) override {
    ::SendMessageA(hwnd_, kTrayCallbackMessage, kTrayIconId, static_cast<LPARAM>(mouse_event));
  }
  void ProcessMessages() override { PumpMessages(); }

 private:
  // The notification record in the size of its version with a 128-character tooltip.
  NOTIFYICONDATAA TrayData() const {
    NOTIFYICONDATAA data{};
    data.cbSize = NOTIFYICONDATAA_V2_SIZE;
    data.hWnd = hwnd_;
    data.uID = kTrayIconId;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = icon_ ? icon_ : ::LoadIcon(nullptr, IDI_APPLICATION);
    data.szTip[0] = '\0';
    return data;
  }

  void MakeMemo() {
    memo_ = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                              0, 0, spec_.client_width, spec_.client_height, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMemoId)), ::GetModuleHandleA(nullptr),
                              nullptr);
    // MS Sans Serif, 8 points, at the screen's resolution.
    HDC dc = ::GetDC(hwnd_);
    const int height = -::MulDiv(8, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
    ::ReleaseDC(hwnd_, dc);
    font_ = ::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
    if (font_) ::SendMessageA(memo_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_CREATE:
        MakeMemo();
        events_.FormCreate(*this);
        return 0;
      case WM_SIZE:
        if (memo_) ::MoveWindow(memo_, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        return 0;
      case WM_SHOWWINDOW:
        if (wp) events_.FormShow();
        break;
      case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE) events_.FormActivate();
        break;
      case kFolderNotice:
        // Only where the timer would tick: never before the first activation, never while a
        // cycle is running (it stops the timer), never after the program began to end.
        if (timer_on_ && lp) events_.FolderNotice(*reinterpret_cast<const std::vector<std::string>*>(lp));
        return 0;
      case WM_TIMER:
        if (wp == kTimerId) {
          events_.TimerTick();
          return 0;
        }
        break;
      case WM_COMMAND:
        if (HIWORD(wp) == 0 && LOWORD(wp) >= kFirstMenuItem &&
            LOWORD(wp) < kFirstMenuItem + static_cast<int>(spec_.menu_items.size())) {
          events_.MenuClick(LOWORD(wp) - kFirstMenuItem);
          return 0;
        }
        break;
      case WM_CLOSE:
        if (events_.FormClose()) ::DestroyWindow(hwnd_);
        return 0;
      case WM_DESTROY:
        timer_on_ = false;
        ::KillTimer(hwnd_, kTimerId);
        events_.FormDestroy();
        ::PostQuitMessage(0);
        return 0;
      default:
        if (msg == kTrayCallbackMessage) {
          events_.TrayNotify(static_cast<std::uint32_t>(lp));
          return 0;
        }
        // Explorer restarted: its new tray knows no icons, so the icon is added again.
        if (msg == taskbar_created_ && taskbar_created_ != 0 && tray_wanted_) {
          AddTrayIcon();
          return 0;
        }
        break;
    }
    return ::DefWindowProcA(hwnd_, msg, wp, lp);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Win32Form* self = reinterpret_cast<Win32Form*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
      self = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
      self->hwnd_ = hwnd;
      g_main_window = hwnd;
      // Without an owner window (it could not be created) the main window stands for the program.
      if (!self->owner_) SetMainWindowHandle(reinterpret_cast<std::uint64_t>(hwnd));
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return ::DefWindowProcA(hwnd, msg, wp, lp);
    const LRESULT result = self->Handle(msg, wp, lp);
    if (msg == WM_NCDESTROY) {
      ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      self->hwnd_ = nullptr;
      if (g_main_window == hwnd) g_main_window = nullptr;
    }
    return result;
  }

  FormEvents& events_;
  FormSpec spec_;
  HWND owner_ = nullptr;  // the application's hidden window
  HWND hwnd_ = nullptr;
  HWND memo_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  HFONT font_ = nullptr;
  UINT taskbar_created_ = 0;
  bool tray_wanted_ = false;
  bool timer_on_ = false;  // the icon belongs in the tray (added, and not removed since)
};

}  // namespace

std::unique_ptr<Form> CreateForm(FormEvents& events, const FormSpec& spec) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&icc);
  auto form = std::make_unique<Win32Form>(events, spec);
  if (!form->Create()) return nullptr;
  return form;
}

int RunMessageLoop(FolderWatch* watch) {
  MSG msg{};
  // With a watch, the loop waits for the folder's change notification as well as for messages.
  // It runs at the top of the program, never inside a cycle: a notice handled here never nests
  // one cycle in another.
  while (watch) {
    HANDLE change = reinterpret_cast<HANDLE>(watch->Handle());
    const DWORD woke = ::MsgWaitForMultipleObjectsEx(1, &change, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) {
      const std::vector<std::string> arrived = watch->Drain();
      if (!arrived.empty() && g_main_window) {
        ::SendMessageA(g_main_window, kFolderNotice, 0, reinterpret_cast<LPARAM>(&arrived));
      }
      continue;
    }
    if (woke != WAIT_OBJECT_0 + 1) break;  // a watch that broke: the timer alone from here on
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void ShowFatalError(const std::string& caption, const std::string& text) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

namespace {
void PumpMessages() {
  MSG msg{};
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));  // kept for the message loop
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}
}  // namespace

}  // namespace travix::platform

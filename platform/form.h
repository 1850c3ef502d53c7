// SPDX-License-Identifier: Apache-2.0
// The Windows user interface the tray program is made of: one main window with a read-only
// multi-line text box filling it, a timer, a popup menu and a notification-area (tray) icon, and
// the message loop that drives them. The program's own logic (app/) reacts to the events below and
// never touches the window system itself. Built on Windows only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace travix::platform {

// The tray icon's callback message (WM_USER + 1) and the mouse events it carries.
inline constexpr std::uint32_t kTrayCallbackMessage = 0x0401;
inline constexpr std::uint32_t kTrayRightButtonDown = 0x0204;  // WM_RBUTTONDOWN
inline constexpr std::uint32_t kTrayLeftDoubleClick = 0x0203;  // WM_LBUTTONDBLCLK
// Identifier of the program's one tray icon.
inline constexpr std::uint32_t kTrayIconId = 1;
// Command identifiers of the popup menu's items: kFirstMenuItem + position.
inline constexpr int kFirstMenuItem = 100;

// The window's events, called on the user-interface thread.
class Form;
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  // The window exists, not yet shown; `form` is the window being created (CreateForm has not
  // returned yet).
  virtual void FormCreate(Form& form) { (void)form; }
  virtual void FormShow() {}      // about to become visible
  virtual void FormActivate() {}  // activated (every time)
  // A close was asked for (close box, or Close()). True lets the window be destroyed.
  virtual bool FormClose() = 0;
  virtual void FormDestroy() {}  // being destroyed; the message loop then ends
  virtual void TimerTick() {}
  // Requests were renamed or moved into the watched folder (their names); sent only while the timer
  // is on (see RunMessageLoop).
  virtual void FolderNotice(const std::vector<std::string>& arrived) { (void)arrived; }
  virtual void TrayNotify(std::uint32_t mouse_event) { (void)mouse_event; }
  virtual void MenuClick(int item) { (void)item; }  // item: position in the popup menu
};

struct FormGeometry {
  int top = 0, left = 0, width = 0, height = 0;
};

struct FormSpec {
  std::string caption;
  std::string class_name;  // the window class, found by other programs and tests
  int client_width = 346, client_height = 113;
  std::vector<std::string> menu_items;  // captions of the popup menu's items
  std::uint32_t timer_interval_ms = 1000;
  std::string icon_resource;  // name of the icon resource in the executable
};

class Form {
 public:
  virtual ~Form() = default;
  virtual std::uint64_t Handle() const = 0;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual void Show() = 0;  // shows and activates
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
  virtual FormGeometry Geometry() const = 0;
  virtual void SetGeometry(const FormGeometry& g) = 0;
  // Keeps the program off the taskbar: the extended tool-window style added to the current ones
  // of the application's hidden window, which owns the main window.
  virtual void SetToolWindow() = 0;
  // Asks the window to close: FormClose decides.
  virtual void Close() = 0;

  // The text box: its lines replaced in one update, caret and view moved to the last line.
  virtual void SetLines(const std::vector<std::string>& lines) = 0;

  virtual void SetTimer(bool on) = 0;

  virtual void SetMenuCaption(int item, const std::string& caption) = 0;
  // Opens the popup menu at the mouse cursor.
  virtual void PopupMenu() = 0;

  // The tray icon with the window's icon, no tooltip, and the callback message above.
  virtual bool AddTrayIcon() = 0;
  virtual void RemoveTrayIcon() = 0;
  // Sends the window the tray callback message with this event, as a click on the icon would.
  virtual void SendTrayNotify(std::uint32_t mouse_event) = 0;

  // Lets the pending window messages of the program run once, then returns.
  virtual void ProcessMessages() = 0;
};

// Creates the main window (FormCreate runs inside), hidden, owned by the application's hidden
// top-level window, whose handle becomes the platform's WindowHandle(). Nothing when the window
// cannot be created.
std::unique_ptr<Form> CreateForm(FormEvents& events, const FormSpec& spec);
class FolderWatch;
// Runs the message loop until the main window is destroyed; returns the exit code. With a watch
// (platform.h), a request renamed or moved into the watched folder is handed to FolderNotice at once
// when the timer is on, so that it is served without waiting for the next tick.
int RunMessageLoop(FolderWatch* watch = nullptr);
// The platform's message for an error that ends the program before any window exists.
void ShowFatalError(const std::string& caption, const std::string& text);

}  // namespace travix::platform

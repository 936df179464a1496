#pragma once
// Windows without pixels: a window is a handle with a class, a window procedure,
// named properties and an owning thread. Messages sent to a window run its
// procedure on the owning thread (the caller waits), posted ones are queued there,
// so a window's state is only ever touched by its own thread. Classes register a
// procedure by name; subclassing replaces a window's procedure and keeps the old
// one for CallWindowProc, as on the original platform.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/message_queue.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND, std::uint32_t, WPARAM, LPARAM);

struct RECT {
  std::int32_t left, top, right, bottom;
};
struct POINT {
  std::int32_t x, y;
};
struct SIZE {
  std::int32_t cx, cy;
};

namespace win {

// Messages, with the system's numbers.
inline constexpr std::uint32_t WM_CREATE = 0x0001;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_SETTEXT = 0x000C;
inline constexpr std::uint32_t WM_GETTEXT = 0x000D;
inline constexpr std::uint32_t WM_GETTEXTLENGTH = 0x000E;
inline constexpr std::uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr std::uint32_t WM_NCDESTROY = 0x0082;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_CUT = 0x0300;
inline constexpr std::uint32_t WM_COPY = 0x0301;
inline constexpr std::uint32_t WM_PASTE = 0x0302;
inline constexpr std::uint32_t WM_CLEAR = 0x0303;

// Window styles.
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000;

// Registers (or replaces) a window class; false for an empty name or null procedure.
bool RegisterWindowClass(std::string_view class_name, WNDPROC proc);

// Creates a window of a registered class, owned by the calling thread (which gets a
// message queue); sends WM_CREATE. Null when the class is unknown or WM_CREATE
// returns -1.
HWND CreateWindow(std::string_view class_name, std::u16string_view text, std::uint32_t style, const RECT& rect,
                  HWND parent);
// Sends WM_DESTROY and WM_NCDESTROY on the owning thread; the handle is dead after.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
std::uint32_t GetWindowStyle(HWND hwnd);
bool GetClientRect(HWND hwnd, RECT* rect);
std::string GetClassName(HWND hwnd);
ThreadId GetWindowThread(HWND hwnd);  // 0 for a dead handle

// Runs the procedure on the owning thread and returns its result (0 for a dead
// handle or an owner that has ended).
LRESULT SendMessage(HWND hwnd, std::uint32_t message, WPARAM wparam = 0, LPARAM lparam = 0);
bool PostMessage(HWND hwnd, std::uint32_t message, WPARAM wparam = 0, LPARAM lparam = 0);

WNDPROC GetWindowProc(HWND hwnd);
// Returns the previous procedure; null for a dead handle.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam);
// Keeps the window text for WM_SETTEXT, WM_GETTEXT (lparam = std::u16string*) and
// WM_GETTEXTLENGTH; everything else answers 0.
LRESULT DefWindowProc(HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam);

bool SetProp(HWND hwnd, std::string_view name, void* data);
void* GetProp(HWND hwnd, std::string_view name);
void* RemoveProp(HWND hwnd, std::string_view name);

// Dialog controls: a child window with a number. The classes "Edit" and
// "Button" are always registered and keep only their text.
inline constexpr std::uint32_t WM_INITDIALOG = 0x0110;
inline constexpr std::uint32_t WM_NOTIFY = 0x004E;
inline constexpr std::uint32_t BN_CLICKED = 0;
HWND CreateChildWindow(std::string_view class_name, std::u16string_view text, std::uint32_t style, const RECT& rect,
                       HWND parent, int id);
int GetDlgCtrlID(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
bool SetDlgItemText(HWND dialog, int id, std::u16string_view text);
std::u16string GetDlgItemText(HWND dialog, int id);  // empty for a missing control
// The window's text (WM_GETTEXT) and WM_SETTEXT.
std::u16string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, std::u16string_view text);

// One pointer of the window's class's own state (what GWLP_USERDATA holds).
void* GetWindowData(HWND hwnd);
void SetWindowData(HWND hwnd, void* data);

}  // namespace win

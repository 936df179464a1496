/*
 * Keeps a process-wide table of windows and routes messages to their procedures. SendMessage and
 * PostMessage look up the owning thread and hand it a call that checks the handle again before
 * delivering; creation delivers directly, because the creating thread is the owner. The table's
 * mutex is released before a procedure runs, so a procedure can call back into these functions.
 * Window text travels as a pointer in the message, which works because the sender waits for the
 * result.
 */
#include "platform/win/window.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace win {
namespace {

// Class name, parent, style, rectangle and thread stay fixed once the record is in the table, so
// they are read without the mutex. The procedure, properties, text, data and number can change
// later and are accessed under it.
struct WindowRecord {
  std::string class_name;
  WNDPROC proc = nullptr;
  std::map<std::string, void*, std::less<>> props;
  std::u16string text;
  HWND parent = nullptr;
  std::uint32_t style = 0;
  RECT rect{};
  void* data = nullptr;
  int id = 0;
  ThreadId thread = 0;
};

struct WindowTable {
  std::mutex mu;
  std::map<std::string, WNDPROC, std::less<>> classes;
  std::map<std::uintptr_t, std::shared_ptr<WindowRecord>> windows;
  // Handles count up from here and are not reused: the first window gets 0x10, the next 0x11. A
  // stale handle therefore finds nothing instead of a newer window.
  std::uintptr_t next = 0x10;
};

WindowTable& Table() {
  // Never deleted, so windows can still be used while static objects are being destroyed at exit.
  static WindowTable* t = new WindowTable;
  return *t;
}

bool RegisterStandardClasses() {
  RegisterWindowClass("Edit", &DefWindowProc);
  RegisterWindowClass("Button", &DefWindowProc);
  return true;
}

// The shared pointer keeps the record alive even if the window is destroyed meanwhile. Don't call
// this with the table's mutex held, as it locks it itself.
std::shared_ptr<WindowRecord> Find(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mu);
  auto it = t.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == t.windows.end() ? nullptr : it->second;
}

LRESULT Deliver(HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = GetWindowProc(hwnd);
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

}  // namespace

bool RegisterWindowClass(std::string_view class_name, WNDPROC proc) {
  if (class_name.empty() || !proc) return false;
  auto& t = Table();
  std::lock_guard lock(t.mu);
  // Windows that already exist keep the procedure copied into their record at creation.
  t.classes[std::string(class_name)] = proc;
  return true;
}

HWND CreateWindow(std::string_view class_name, std::u16string_view text, std::uint32_t style, const RECT& rect,
                  HWND parent) {
  auto& t = Table();
  auto rec = std::make_shared<WindowRecord>();
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(t.mu);
    auto c = t.classes.find(class_name);
    if (c == t.classes.end()) return nullptr;
    rec->class_name = std::string(class_name);
    rec->proc = c->second;
    rec->text = std::u16string(text);
    rec->parent = parent;
    rec->style = style;
    rec->rect = rect;
    // Other threads reach this window through its owner's queue, so the queue must exist before
    // the handle is published.
    EnsureMessageQueue();
    rec->thread = CurrentThreadId();
    hwnd = reinterpret_cast<HWND>(t.next++);
    // Entered before WM_CREATE, so the procedure can already use the handle for text, properties
    // and data.
    t.windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), rec);
  }
  // A refusal goes through the full destruction, so the procedure also receives WM_DESTROY and
  // WM_NCDESTROY for a window that was never returned.
  if (Deliver(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

bool DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return false;
  // Both messages go out while the handle is still valid, letting the procedure fetch and release
  // its properties. The erase comes last, and its count makes the result false if someone else
  // removed the window in between.
  SendMessage(hwnd, WM_DESTROY);
  SendMessage(hwnd, WM_NCDESTROY);
  auto& t = Table();
  std::lock_guard lock(t.mu);
  return t.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd)) == 1;
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

HWND GetParent(HWND hwnd) {
  auto r = Find(hwnd);
  return r ? r->parent : nullptr;
}

std::uint32_t GetWindowStyle(HWND hwnd) {
  auto r = Find(hwnd);
  return r ? r->style : 0;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  auto r = Find(hwnd);
  if (!r || !rect) return false;
  *rect = {0, 0, r->rect.right - r->rect.left, r->rect.bottom - r->rect.top};
  return true;
}

std::string GetClassName(HWND hwnd) {
  auto r = Find(hwnd);
  return r ? r->class_name : std::string();
}

ThreadId GetWindowThread(HWND hwnd) {
  auto r = Find(hwnd);
  return r ? r->thread : 0;
}

LRESULT SendMessage(HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  ThreadId owner = GetWindowThread(hwnd);
  if (!owner) return 0;
  try {
    // Checked again on the owning thread, because the window may be destroyed between the lookup
    // and the call.
    return SendCall(owner, [&] { return IsWindow(hwnd) ? Deliver(hwnd, message, wparam, lparam) : 0; });
  } catch (const MessageQueueError&) {
    return 0;  // the owning thread has ended
  }
}

bool PostMessage(HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  ThreadId owner = GetWindowThread(hwnd);
  if (!owner) return false;
  // Arguments are captured by value since the caller doesn't wait; whatever lparam points to must
  // live until delivery. A window destroyed before then drops the message silently.
  return PostCall(owner, [=] {
    if (IsWindow(hwnd)) Deliver(hwnd, message, wparam, lparam);
  });
}

WNDPROC GetWindowProc(HWND hwnd) {
  auto& t = Table();
  std::lock_guard lock(t.mu);
  auto it = t.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == t.windows.end() ? nullptr : it->second->proc;
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
  auto& t = Table();
  std::lock_guard lock(t.mu);
  auto it = t.windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == t.windows.end()) return nullptr;
  // Read and replaced under one lock, so two threads subclassing at once each get the procedure
  // they really displaced.
  WNDPROC old = it->second->proc;
  it->second->proc = proc;
  return old;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : DefWindowProc(hwnd, message, wparam, lparam);
}

LRESULT DefWindowProc(HWND hwnd, std::uint32_t message, WPARAM, LPARAM lparam) {
  // Looked up before locking, because Find takes the same mutex.
  auto r = Find(hwnd);
  if (!r) return 0;
  auto& t = Table();
  std::lock_guard lock(t.mu);
  switch (message) {
    case WM_SETTEXT:
      r->text = lparam ? std::u16string(reinterpret_cast<const char16_t*>(lparam)) : std::u16string();
      return 1;
    case WM_GETTEXT:
      if (lparam) *reinterpret_cast<std::u16string*>(lparam) = r->text;
      // Counts UTF-16 units without the terminator, so "ab" gives 2; with a null lparam only this
      // length is delivered.
      return static_cast<LRESULT>(r->text.size());
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(r->text.size());
    default:
      return 0;
  }
}

bool SetProp(HWND hwnd, std::string_view name, void* data) {
  auto r = Find(hwnd);
  if (!r) return false;
  std::lock_guard lock(Table().mu);
  // Only the pointer is stored. Destroying the window doesn't free what it points to; RemoveProp
  // hands it back for that.
  r->props[std::string(name)] = data;
  return true;
}

void* GetProp(HWND hwnd, std::string_view name) {
  auto r = Find(hwnd);
  if (!r) return nullptr;
  std::lock_guard lock(Table().mu);
  auto it = r->props.find(name);
  return it == r->props.end() ? nullptr : it->second;
}

void* RemoveProp(HWND hwnd, std::string_view name) {
  auto r = Find(hwnd);
  if (!r) return nullptr;
  std::lock_guard lock(Table().mu);
  auto it = r->props.find(name);
  if (it == r->props.end()) return nullptr;
  void* data = it->second;
  r->props.erase(it);
  return data;
}

void* GetWindowData(HWND hwnd) {
  auto r = Find(hwnd);
  if (!r) return nullptr;
  std::lock_guard lock(Table().mu);
  return r->data;
}

void SetWindowData(HWND hwnd, void* data) {
  auto r = Find(hwnd);
  if (!r) return;
  std::lock_guard lock(Table().mu);
  r->data = data;
}

HWND CreateChildWindow(std::string_view class_name, std::u16string_view text, std::uint32_t style, const RECT& rect,
                       HWND parent, int id) {
  // Runs once, at the first child window, so a later registration of "Edit" or "Button" by other
  // code stays in force.
  static const bool standard = RegisterStandardClasses();
  (void)standard;
  HWND hwnd = CreateWindow(class_name, text, style, rect, parent);
  if (auto r = Find(hwnd)) {
    std::lock_guard lock(Table().mu);
    // Set after creation returns, so during WM_CREATE the number still reads 0. After a failed
    // creation the null handle finds no record.
    r->id = id;
  }
  return hwnd;
}

int GetDlgCtrlID(HWND hwnd) {
  auto r = Find(hwnd);
  if (!r) return 0;
  std::lock_guard lock(Table().mu);
  return r->id;
}

HWND GetDlgItem(HWND dialog, int id) {
  auto& t = Table();
  std::lock_guard lock(t.mu);
  // Goes through handles in ascending order, so of several children with the same number the
  // oldest is found. Only direct children match.
  for (const auto& [handle, rec] : t.windows)
    if (rec->parent == dialog && rec->id == id) return reinterpret_cast<HWND>(handle);
  return nullptr;
}

std::u16string GetWindowText(HWND hwnd) {
  std::u16string text;
  SendMessage(hwnd, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(&text));
  return text;
}

bool SetWindowText(HWND hwnd, std::u16string_view text) {
  // The view need not end in a zero, but the receiver reads up to one; the copy supplies it and
  // outlives the waiting send.
  std::u16string copy(text);
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str())) != 0;
}

bool SetDlgItemText(HWND dialog, int id, std::u16string_view text) {
  HWND item = GetDlgItem(dialog, id);
  return item && SetWindowText(item, text);
}

std::u16string GetDlgItemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? GetWindowText(item) : std::u16string();
}

}  // namespace win

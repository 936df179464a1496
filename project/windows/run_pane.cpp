#include "project/windows/run_pane.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/win/clipboard.h"
#include "platform/win/codepage.h"
#include "platform/win/edit_control.h"
#include "platform/win/pipe.h"
#include "platform/win/ui.h"

namespace kx::project {
namespace {

constexpr const char* kThisProp = "this";
constexpr const char* kOriginalProp = "original WndProc";

// Bigger than one line so that a fast program's output crosses to the window
// thread in few messages; how much arrives per read changes nothing shown.
constexpr std::size_t kReadSize = 256 * 1024;
constexpr int kPipeSize = 1024 * 1024;

// Waits until the event is set, serving the calling thread's messages meanwhile,
// so that a thread sending to this one is never left waiting for it.
void WaitServing(const win::Event& event) {
  win::Event events[] = {event};
  while (win::MsgWaitForMultiple(events) != 0) {
    win::Message msg;
    while (win::PeekMessage(msg)) {
      if (msg.message == win::WM_QUIT) {
        win::PostQuitMessage(static_cast<int>(msg.wparam));
        event.Wait();
        return;
      }
      win::DispatchMessage(msg);
    }
  }
}

}  // namespace

RunPane::RunPane() = default;

RunPane::~RunPane() {
  // A reader still blocked on a live program's output is not waited for forever:
  // the descriptor it polls is closed under it via the stop pipe.
  if (reader_.joinable()) {
    if (stop_write_) (void)!::write(stop_write_.get(), "x", 1);
    WaitForReader();
  }
}

HRESULT RunPane::SetSite(IServiceProvider*) { return S_OK; }

HRESULT RunPane::CreatePaneWindow(HWND hwndParent, int x, int y, int cx, int cy, HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = nullptr;
  parent_ = hwndParent;
  win::LoadRichEditLibrary();
  edit_ = win::CreateChildWindow(win::kRichEditClass, u"",
                                 win::WS_VISIBLE | win::WS_CHILD | win::WS_VSCROLL | win::WS_HSCROLL |
                                     win::ES_MULTILINE | win::ES_WANTRETURN | win::WS_CLIPSIBLINGS |
                                     win::WS_CLIPCHILDREN,
                                 RECT{x, y, x + cx, y + cy}, hwndParent, 0);
  if (!edit_) return E_UNEXPECTED;
  win::CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  format.dwMask = win::CFM_FACE | win::CFM_BOLD;
  std::u16string face = u"Courier New";
  face.copy(format.szFaceName, face.size());
  win::SendMessage(edit_, win::EM_SETCHARFORMAT, win::SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  win::SetProp(edit_, kThisProp, this);
  original_ = win::SetWindowProc(edit_, &RunPane::EditProc);
  win::SetProp(edit_, kOriginalProp, reinterpret_cast<void*>(original_));
  *hwnd = edit_;
  return S_OK;
}

HRESULT RunPane::GetDefaultSize(SIZE* psize) {
  if (!psize) return E_POINTER;
  *psize = {75, 100};
  return S_OK;
}

HRESULT RunPane::ClosePane() {
  if (edit_) {
    win::RemoveProp(edit_, kThisProp);
    win::RemoveProp(edit_, kOriginalProp);
  }
  CloseInput();
  return S_OK;
}

HRESULT RunPane::LoadViewState(IUnknown*) { return S_OK; }
HRESULT RunPane::SaveViewState(IUnknown*) { return S_OK; }
HRESULT RunPane::TranslateAccelerator(void*) { return S_OK; }

void RunPane::CloseInput() {
  std::lock_guard lock(input_mu_);
  input_.reset();
}

void RunPane::AppendText(const std::u16string& text) {
  if (!edit_ || text.empty()) return;
  win::SendMessage(edit_, win::EM_SETSEL, 0x7FFFFFFF, -1);
  win::SendMessage(edit_, win::EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void RunPane::Clear() {
  if (edit_) win::SetWindowText(edit_, u"");
}

void RunPane::AttachProcess(win::Process process, win::UniqueFd output, win::UniqueFd input) {
  if (reader_.joinable()) WaitForReader();
  process_ = std::move(process);
  {
    std::lock_guard lock(input_mu_);
    input_ = std::move(input);
  }
  int fd = output.get();
  // A deeper pipe lets a fast program write on while the window shows the last piece.
  ::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
  output_ = std::move(output);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) == 0) {
    stop_read_.reset(ends[0]);
    stop_write_.reset(ends[1]);
  }
  reader_ = win::Thread([this, fd] { ReadOutput(fd); });
}

void RunPane::AttachInput(win::UniqueFd input) {
  std::lock_guard lock(input_mu_);
  process_ = win::Process();
  input_ = std::move(input);
}

bool RunPane::SendInput(std::u16string_view text, bool end) {
  std::lock_guard lock(input_mu_);
  if (!input_) return false;
  try {
    if (!text.empty()) win::WriteAll(input_.get(), win::Utf16ToUtf8(text));
  } catch (const std::system_error&) {
    input_.reset();  // the program no longer reads
  }
  if (end) input_.reset();
  return true;
}

void RunPane::WaitForReader() {
  if (!reader_.joinable()) return;
  WaitServing(reader_.finished());
  reader_.Join();
  output_.reset();
}

void RunPane::ReadOutput(int fd) {
  std::string pending;
  std::string buffer(kReadSize, '\0');
  for (;;) {
    if (stop_read_) {
      pollfd fds[] = {{fd, POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
      if (fds[1].revents) return;  // the pane is going: nobody is left to show it
    }
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program closed its output
    // A zero byte is not the end of the piece: it is dropped and the rest shown.
    std::size_t at = pending.size();
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    pending.erase(std::remove(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end(), '\0'), pending.end());
    std::size_t whole = win::CompleteUtf8Prefix(pending);
    if (whole == 0) continue;
    AppendText(win::Utf8ToUtf16(std::string_view(pending).substr(0, whole)));
    pending.erase(0, whole);
  }
  if (!pending.empty()) AppendText(win::Utf8ToUtf16(pending));
  AppendText(u"\n" + std::u16string(80, u'=') + u"\n");
}

void RunPane::OnChar(char16_t c) {
  std::lock_guard lock(input_mu_);
  if (!input_) return;
  if (c == 3) {  // Ctrl+C
    if (process_) process_.Terminate(0);
    input_.reset();
    return;
  }
  // Enter is a line feed; other characters go in the ANSI code page, a character
  // beyond the 16-bit range once both its halves have been typed.
  if (c >= 0xD800 && c <= 0xDBFF) {
    high_surrogate_ = c;
    return;
  }
  std::u16string typed(1, c);
  if (c >= 0xDC00 && c <= 0xDFFF && high_surrogate_) typed.insert(typed.begin(), high_surrogate_);
  high_surrogate_ = 0;
  std::string bytes = c == 13 ? std::string("\n") : win::Utf16ToUtf8(typed);
  try {
    win::WriteAll(input_.get(), bytes);
  } catch (const std::system_error& e) {
    if (e.code().value() == EPIPE) input_.reset();
  }
}

void RunPane::CopyToClipboard(bool cut) {
  std::u16string selected;
  win::SendMessage(edit_, win::EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(&selected));
  if (selected.empty()) return;
  win::clipboard::SetData(win::CF_TEXT, win::Utf16ToUtf8(selected));
  if (cut) win::SendMessage(edit_, win::EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u""));
}

LRESULT RunPane::EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* pane = static_cast<RunPane*>(win::GetProp(hwnd, kThisProp));
  if (!pane) return win::DefWindowProc(hwnd, message, wparam, lparam);
  return pane->OnMessage(hwnd, message, wparam, lparam);
}

LRESULT RunPane::OnMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto original = reinterpret_cast<WNDPROC>(win::GetProp(hwnd, kOriginalProp));
  switch (message) {
    case win::WM_CONTEXTMENU: {
      int x = static_cast<std::int16_t>(lparam & 0xFFFF), y = static_cast<std::int16_t>((lparam >> 16) & 0xFFFF);
      bool keyboard = lparam == -1;
      RECT client{};
      win::GetClientRect(hwnd, &client);
      bool inside = x >= client.left && x < client.right && y >= client.top && y < client.bottom;
      if (!keyboard && !inside) break;
      if (keyboard) x = y = 1;
      int command = win::TrackPopupMenu({{{kCut, "Cu&t"}, {kCopy, "&Copy"}, {kClear, "Clea&r"}}, x, y});
      if (command) OnMessage(hwnd, win::WM_COMMAND, static_cast<WPARAM>(command), 0);
      return 0;
    }
    case win::WM_CHAR:
      OnChar(static_cast<char16_t>(wparam));
      break;
    case kEndOfInput:
      CloseInput();
      return 0;
    case win::WM_COMMAND: {
      int id = static_cast<int>(wparam & 0xFFFF);
      if (id == kCut || id == kCopy) CopyToClipboard(id == kCut);
      else if (id == kClear) win::SetWindowText(hwnd, u"");
      else return win::DefWindowProc(hwnd, message, wparam, lparam);
      break;
    }
    default:
      break;
  }
  return win::CallWindowProc(original, hwnd, message, wparam, lparam);
}

}  // namespace kx::project

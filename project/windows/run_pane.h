#pragma once
// The Run window's pane: an edit control showing a program's output, passing
// what the user types to the program's input, with a Cut/Copy/Clear menu.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/object.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/fd.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"

namespace kx::project {

class RunPane final : public kx::com::Object<IVsWindowPane> {
 public:
  static constexpr int kCut = 1316;
  static constexpr int kCopy = 1317;
  static constexpr int kClear = 1318;
  // Our own message to the edit window: the user's input has ended (a front end
  // whose input is not a terminal posts it at end of file); the program's input
  // is closed so that it sees the end too.
  static constexpr UINT kEndOfInput = win::WM_APP + 0x101;

  RunPane();

  HRESULT SetSite(IServiceProvider* psp) override;
  HRESULT CreatePaneWindow(HWND hwndParent, int x, int y, int cx, int cy, HWND* hwnd) override;
  HRESULT GetDefaultSize(SIZE* psize) override;
  HRESULT ClosePane() override;
  HRESULT LoadViewState(IUnknown* pstream) override;
  HRESULT SaveViewState(IUnknown* pstream) override;
  HRESULT TranslateAccelerator(void* lpmsg) override;

  // Takes the program's output (read end) and input (write end) and starts the
  // reader thread. An earlier program's reader is finished first.
  void AttachProcess(win::Process process, win::UniqueFd output, win::UniqueFd input);
  // A debug run's input: typed characters go to `input` from now on (the program
  // is the debug host's, not the window's to end).
  void AttachInput(win::UniqueFd input);
  // Text for the program's input that a front end has shown itself (it is not
  // inserted again); with `end` the input is closed after it. False when no
  // input is open.
  bool SendInput(std::u16string_view text, bool end);
  // Puts the caret at the end and inserts the text there (from any thread).
  void AppendText(const std::u16string& text);
  void Clear();
  HWND edit_window() const { return edit_; }
  // Waits for the reader thread to finish its last piece.
  void WaitForReader();

 private:
  ~RunPane() override;
  static LRESULT EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnChar(char16_t c);
  void CloseInput();
  void CopyToClipboard(bool cut);
  void ReadOutput(int fd);

  HWND parent_ = nullptr;
  HWND edit_ = nullptr;
  WNDPROC original_ = nullptr;
  win::Thread reader_;
  win::UniqueFd output_;
  win::UniqueFd stop_read_, stop_write_;  // ends a reader whose program outlives the pane
  std::mutex input_mu_;
  win::UniqueFd input_;
  win::Process process_;
  char16_t high_surrogate_ = 0;  // the first half of a character typed in two messages
};

}  // namespace kx::project

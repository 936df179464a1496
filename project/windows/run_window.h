#pragma once
// The package's side of the Run window: its frame and pane, the program being
// run and the status bar's animation while it runs.
#include <memory>
#include <string>

#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/vsip/service_provider.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/fd.h"
#include "platform/win/process.h"
#include "project/windows/run_pane.h"

namespace kx::project {

class RunWindow {
 public:
  explicit RunWindow(IServiceProvider* site);
  ~RunWindow();

  // Creates the window when needed and shows it.
  HRESULT ShowRunWindow();
  // The pane, creating and showing the window first when it does not exist.
  HRESULT GetRunPane(RunPane** pane);
  bool Exists() const { return frame_ != nullptr; }
  // Empties the window when it exists.
  void ClearRunWindow();
  HRESULT AppendText(std::u16string_view text);
  // The captured run: the program, the read end of its output, the write end of its input.
  HRESULT AttachProcess(win::Process process, win::UniqueFd output, win::UniqueFd input);
  // A debug run's input: what the user types goes to `input`.
  HRESULT AttachInput(win::UniqueFd input);
  // Text a front end has shown itself, for the program's input; `end` closes it.
  HRESULT SendInput(std::u16string_view text, bool end);
  // The program being run, if any.
  win::Process RunningProgram() const;
  // The program attached last, running or not (for a front end that reports its end).
  win::Process LastProgram() const { return last_program_; }
  void Close();

 private:
  struct Running;
  kx::com::ComPtr<IServiceProvider> site_;
  kx::com::ComPtr<IVsWindowFrame> frame_;
  kx::com::ComPtr<RunPane> pane_;
  std::shared_ptr<Running> running_;
  win::Process last_program_;
};

}  // namespace kx::project

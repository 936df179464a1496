#pragma once
// The Run window on a terminal, while a program runs: text added at the end of
// the window goes to the terminal as it arrives, and what the user types goes
// to the window as character messages (Enter as a carriage return, Ctrl+C as
// code 3), which the Run window passes to the program. A terminal is put into
// raw mode for that time; input that is not a terminal is forwarded as it comes,
// and its end closes the program's input.
#include <memory>

#include "host/shell/environment.h"
#include "platform/win/window.h"

namespace kestrix {

class RunWindowTerminal {
 public:
  RunWindowTerminal(HWND edit, int input_fd, int output_fd);
  ~RunWindowTerminal();
  RunWindowTerminal(const RunWindowTerminal&) = delete;
  RunWindowTerminal& operator=(const RunWindowTerminal&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestrix

#include "apps/kestrix/run_window_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "host/shell/ui_shell.h"
#include "platform/com/guid.h"
#include "platform/win/codepage.h"
#include "platform/win/edit_control.h"
#include "platform/win/pipe.h"
#include "project/windows/run_pane.h"

namespace kestrix {
namespace {

constexpr GUID kRunToolWindow = kx::com::Guid("39AA16F5-6BC3-407A-9FCA-CA43F7E70512");

// How many bytes of `bytes` make whole UTF-8 characters (the rest waits for more).
std::size_t WholeCharacters(std::string_view bytes) {
  std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace

struct RunWindowTerminal::State {
  HWND edit = nullptr;
  int in = -1, out = -1;
  std::optional<termios> saved;
  int stop[2] = {-1, -1};
  std::thread reader;

  void Show(const win::EditChange& change) {
    if (!change.at_end) return;  // the terminal only ever grows at its end
    std::string text;
    for (std::size_t i = 0; i < change.removed; ++i) text += "\b \b";
    text += win::Utf16ToUtf8(change.inserted);
    try {
      win::WriteAll(out, text);
    } catch (const std::exception&) {
      // A closed terminal does not stop the program.
    }
  }

  void ForwardInput() {
    bool terminal = saved.has_value();
    std::string pending;
    char buf[4096];
    for (;;) {
      pollfd fds[] = {{in, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Input from a file or pipe has ended: so has the program's.
        if (!terminal) win::PostMessage(edit, kx::project::RunPane::kEndOfInput);
        return;
      }
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t whole = WholeCharacters(pending);
      for (char16_t c : win::Utf8ToUtf16(std::string_view(pending).substr(0, whole))) {
        // Enter is a carriage return, whichever way the input ends its lines.
        if (c == u'\n' && !terminal) c = u'\r';
        win::PostMessage(edit, win::WM_CHAR, c);
      }
      pending.erase(0, whole);
    }
  }
};

RunWindowTerminal::RunWindowTerminal(HWND edit, int input_fd, int output_fd) : state_(std::make_unique<State>()) {
  state_->edit = edit;
  state_->in = input_fd;
  state_->out = output_fd;
  State* s = state_.get();
  win::SetEditListener(edit, [s](HWND, const win::EditChange& change) { s->Show(change); });
  termios t{};
  if (::isatty(input_fd) && ::tcgetattr(input_fd, &t) == 0) {
    state_->saved = t;
    // Every key as it is typed, unechoed (the window echoes), Ctrl+C as a character.
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~tcflag_t(ICRNL | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(input_fd, TCSANOW, &t);
  }
  if (::pipe2(state_->stop, O_CLOEXEC) == 0) state_->reader = std::thread([s] { s->ForwardInput(); });
}

RunWindowTerminal::~RunWindowTerminal() {
  win::SetEditListener(state_->edit, nullptr);
  if (state_->reader.joinable()) {
    (void)!::write(state_->stop[1], "x", 1);
    state_->reader.join();
  }
  for (int fd : state_->stop)
    if (fd >= 0) ::close(fd);
  if (state_->saved) ::tcsetattr(state_->in, TCSANOW, &*state_->saved);
}

HWND RunWindowEdit(kx::host::Environment& env) {
  auto* shell = env.Builtin<kx::host::UIShell>();
  auto* frame = shell ? shell->Frame(kRunToolWindow) : nullptr;
  return frame ? frame->pane_window() : nullptr;
}

}  // namespace kestrix

#include "apps/kestrix/run_window_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win/codepage.h"
#include "platform/win/edit_control.h"
#include "platform/win/pipe.h"
#include "platform/vsip/run_window.h"

namespace kestrix {
struct RunWindowTerminal::State {
  HWND edit = nullptr;
  int in = -1, out = -1;
  std::optional<termios> saved;
  int stop[2] = {-1, -1};
  std::thread reader;

  // The window's thread only queues what to show; a writer thread converts and
  // writes it, so a fast program's next piece is read meanwhile. The queue is
  // bounded: a slow terminal holds the window back rather than filling memory.
  static constexpr std::size_t kMaxQueued = 4 << 20;  // characters
  std::mutex mu;
  std::condition_variable changed;
  std::deque<std::u16string> queue;
  std::size_t queued = 0;
  bool closing = false;
  std::thread writer;

  void Show(const win::EditChange& change) {
    if (!change.at_end) return;  // the terminal only ever grows at its end
    std::u16string piece;
    for (std::size_t i = 0; i < change.removed; ++i) piece += u"\b \b";
    piece += change.inserted;
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return queued < kMaxQueued || closing; });
    queued += piece.size();
    queue.push_back(std::move(piece));
    changed.notify_all();
  }

  void WriteShown() {
    for (;;) {
      std::u16string piece;
      {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return !queue.empty() || closing; });
        if (queue.empty()) return;
        piece = std::move(queue.front());
        queue.pop_front();
        queued -= piece.size();
        changed.notify_all();
      }
      try {
        win::WriteAll(out, win::Utf16ToUtf8(piece));
      } catch (const std::exception&) {
        // A closed terminal does not stop the program.
      }
    }
  }

  void ForwardInput() {
    bool terminal = saved.has_value();
    std::string pending;
    char16_t last = 0;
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
        if (!terminal) win::PostMessage(edit, KX_WM_RUN_END_OF_INPUT);
        return;
      }
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t whole = win::CompleteUtf8Prefix(pending);
      for (char16_t c : win::Utf8ToUtf16(std::string_view(pending).substr(0, whole))) {
        // Enter is a carriage return, whichever way the input ends its lines.
        bool after_cr = last == u'\r';
        last = c;
        if (c == u'\n' && !terminal) {
          if (after_cr) continue;
          c = u'\r';
        }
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
  state_->writer = std::thread([s] { s->WriteShown(); });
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
  {
    std::lock_guard lock(state_->mu);
    state_->closing = true;  // the writer empties the queue, then ends
    state_->changed.notify_all();
  }
  state_->writer.join();
  for (int fd : state_->stop)
    if (fd >= 0) ::close(fd);
  if (state_->saved) ::tcsetattr(state_->in, TCSANOW, &*state_->saved);
}

}  // namespace kestrix

#include <mutex>
#include <system_error>
#include <thread>

#include "host/lsp/server.h"
#include "platform/win/event.h"
#include "platform/win/message_queue.h"
#include "platform/win/pipe.h"

namespace kx::lsp {
namespace {

// The client's bytes, read on a thread of their own so that the loop can wait
// for them and for what the language's threads post to the UI thread at once.
struct Input {
  std::mutex mu;
  std::string bytes;
  bool ended = false;
  win::Event ready = win::Event::Create(win::EventReset::Auto);

  void Read(int fd) {
    std::string chunk(64 * 1024, '\0');
    for (;;) {
      std::size_t n = 0;
      try {
        n = win::ReadSome(fd, chunk.data(), chunk.size());
      } catch (const std::system_error&) {
        n = 0;
      }
      {
        std::lock_guard lock(mu);
        if (n == 0)
          ended = true;
        else
          bytes.append(chunk.data(), n);
      }
      ready.Set();
      if (n == 0) return;
    }
  }
};

}  // namespace

int Serve(Server& server, int inFd, int outFd) {
  MessageReader reader;
  auto input = std::make_shared<Input>();
  // Detached: a client that never closes its end leaves it blocked in a read,
  // which ends with the process.
  std::thread([input, inFd] { input->Read(inFd); }).detach();
  const win::Event waited[] = {input->ready};
  // Sticky: the end may come with the last bytes.
  bool ended = false;
  try {
    for (;;) {
      for (Incoming in = reader.Next(); in.kind != Incoming::None; in = reader.Next()) {
        for (const Json& reply : server.Handle(in)) win::WriteAll(outFd, Frame(reply));
        if (server.exited()) return server.exit_code();
      }
      std::string bytes;
      while (bytes.empty() && !ended) {
        if (win::MsgWaitForMultiple(waited, server.IdleTimeout()) != 0)
          for (const Json& note : server.Idle()) win::WriteAll(outFd, Frame(note));
        std::lock_guard lock(input->mu);
        bytes.swap(input->bytes);
        ended = input->ended;
      }
      if (!bytes.empty()) reader.Feed(bytes);
      // The client went away without exit: as good as exit.
      if (bytes.empty() && ended) return server.exit_code();
    }
  } catch (const std::system_error&) {
    // The client closed its end of a pipe.
    return 1;
  }
}

}  // namespace kx::lsp

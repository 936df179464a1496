#include <poll.h>

#include <system_error>

#include "host/lsp/server.h"
#include "platform/win/pipe.h"

namespace kx::lsp {

namespace {
// How often the loop runs what the language's threads posted while no input comes.
constexpr int kIdleMillis = 20;
}  // namespace

int Serve(Server& server, int inFd, int outFd) {
  MessageReader reader;
  std::string chunk(64 * 1024, '\0');
  try {
    for (;;) {
      for (Incoming in = reader.Next(); in.kind != Incoming::None; in = reader.Next()) {
        for (const Json& reply : server.Handle(in)) win::WriteAll(outFd, Frame(reply));
        if (server.exited()) return server.exit_code();
      }
      pollfd input{inFd, POLLIN, 0};
      while (::poll(&input, 1, kIdleMillis) == 0)
        for (const Json& note : server.Idle()) win::WriteAll(outFd, Frame(note));
      const std::size_t n = win::ReadSome(inFd, chunk.data(), chunk.size());
      // The client went away without exit: as good as exit.
      if (n == 0) return server.exit_code();
      reader.Feed(std::string_view(chunk.data(), n));
    }
  } catch (const std::system_error&) {
    // The client closed its end of a pipe.
    return 1;
  }
}

}  // namespace kx::lsp

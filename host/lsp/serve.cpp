#include <system_error>

#include "host/lsp/server.h"
#include "platform/win/pipe.h"

namespace kx::lsp {

int Serve(Server& server, int inFd, int outFd) {
  MessageReader reader;
  std::string chunk(64 * 1024, '\0');
  try {
    for (;;) {
      for (Incoming in = reader.Next(); in.kind != Incoming::None; in = reader.Next()) {
        for (const Json& reply : server.Handle(in)) win::WriteAll(outFd, Frame(reply));
        if (server.exited()) return server.exit_code();
      }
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

// LSP from an editor: Content-Length framing and the server's message handling,
// through the loop `kestrix lsp` runs, with the real StyleEngine per document.
#include <fcntl.h>
#include <unistd.h>

#include "host/lsp/server.h"
#include "platform/com/comptr.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/style_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) kxfuzz::Finding("pipe");
  ::fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(in[1], data + done, size - done);
    if (n <= 0) kxfuzz::Finding("pipe write");
    done += std::size_t(n);
  }
  ::close(in[1]);
  int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  kx::lsp::ServerOptions options;
  options.version = "fuzz";
  options.engines = &kxfuzz::CreateStyleEngine;
  options.log = [](const std::string&) {};
  kx::lsp::Server server(std::move(options));
  kx::lsp::Serve(server, in[0], out);
  ::close(in[0]);
  ::close(out);
  return 0;
}

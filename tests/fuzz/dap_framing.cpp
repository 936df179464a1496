// DAP from an editor: Content-Length framing and the front end's request handling
// (`kestrix dap`), and the host's reading of the same framing.
#include <fcntl.h>
#include <unistd.h>

#include "debughost/dap/wire/framing.h"
#include "host/debugger/debug_adapter.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kxfuzz::PrivateHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;  // the pipe below holds the whole input
  {
    kx::dap::MessageReader reader;
    reader.Feed(kxfuzz::Text(data, size));
    try {
      while (reader.Next()) {
      }
    } catch (const kx::dap::ProtocolError&) {
    }
  }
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
  kx::debugger::AdapterOptions options;
  options.hostExecutable = "/nonexistent/kxdebughost";
  options.baseDirectory = kxfuzz::PrivateHome();
  kx::debugger::ServeDebugAdapter(options, in[0], out);
  return 0;
}

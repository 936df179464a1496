// The host's own command line: the registration switches, the launch parameters
// split from the launch text, and the start-up handshake text.
#include "debughost/host/switches.h"
#include "debughost/session/handshake.h"
#include "debughost/session/launch_parameters.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = kxfuzz::Text(data, size);
  debughost::ParseHostSwitch(text);
  auto p = debughost::ParseLaunchParameters(text);
  for (std::size_t i = 0; i < 14; ++i) p.Token(i);
  for (auto& t : p.tokens) KXFUZZ_CHECK(!t.empty() && t.find('\n') == std::string::npos);
  debughost::DecimalValue16(text);
  debughost::RedirectPort(text);
  auto h = debughost::ParseHandshake(text);
  KXFUZZ_CHECK(h.machine.find(':') == std::string::npos);
  std::string joined = h.machine;
  if (text.find(':') != std::string_view::npos) joined += ":" + h.port;
  if (text.find(':', h.machine.size() + 1) != std::string_view::npos) joined += ":" + h.cookie;
  KXFUZZ_CHECK(joined == text, "handshake parts do not give back the text");
  return 0;
}

// The program's streams as the debugger reads and feeds them: only the program
// (proving the key) is heard, a character is never cut in two, input reaches the
// program and its end closes the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/session_proof.h"
#include "host/debugger/program_streams.h"
#include "platform/win/socket.h"

namespace {

using kx::debugger::ProgramStreams;

struct Collected {
  std::vector<std::pair<std::string, std::string>> pieces;
  std::string Text(const std::string& category) const {
    std::string all;
    for (const auto& [c, t] : pieces)
      if (c == category) all += t;
    return all;
  }
};

// Serves the streams like the debugger's loop until `done` answers true.
template <typename Done>
void Serve(ProgramStreams& streams, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> fds = streams.PollFds();
    ::poll(fds.data(), fds.size(), streams.PollTimeout(10));
    streams.Serve(fds.data(), fds.size());
  }
}

TEST(ProgramStreams, WholeCharactersFromTheProvenProgramOnlyAndInputBothWays) {
  Collected got;
  ProgramStreams streams([&](const std::string& c, const std::string& t) { got.pieces.push_back({c, t}); });
  const std::string key = kx::NewSessionKey();
  streams.Open(key, true);
  ASSERT_NE(0, streams.stdinPort());

  win::Socket stranger = win::Socket::Connect("127.0.0.1", streams.stdoutPort(), 5000);
  stranger.SendAll("KXPROOF " + std::string(64, '0') + "\nFORGED\n");
  win::Socket out = win::Socket::Connect("127.0.0.1", streams.stdoutPort(), 5000);
  out.SendAll(kx::RedirectPreamble(key, "stdout", streams.stdoutPort()));
  win::Socket in = win::Socket::Connect("127.0.0.1", streams.stdinPort(), 5000);
  in.SendAll(kx::RedirectPreamble(key, "stdin", streams.stdinPort()));

  // An emoji written in two parts, far enough apart to be read apart.
  const std::string emoji = "\xF0\x9F\x98\x80";
  out.SendAll("smile " + emoji.substr(0, 2));
  Serve(streams, [&] { return !got.pieces.empty(); });  // "smile " goes; half a character waits
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  out.SendAll(emoji.substr(2) + "\n");
  Serve(streams, [&] { return got.Text("stdout").find('\n') != std::string::npos; });
  EXPECT_EQ("smile " + emoji + "\n", got.Text("stdout"));
  for (const auto& [c, t] : got.pieces) EXPECT_NE(0x80, static_cast<unsigned char>(t[0]) & 0xC0) << t;

  EXPECT_EQ("", streams.Input("line one\n", false));
  EXPECT_EQ("", streams.Input("two", true));
  EXPECT_NE("", streams.Input("late", false));  // closed already
  std::string read;
  char buffer[64];
  while (auto n = in.RecvFor(buffer, sizeof buffer, 5000)) {
    if (*n == 0) break;
    read.append(buffer, *n);
    Serve(streams, [] { return true; });
  }
  EXPECT_EQ("line one\ntwo", read);

  out.Shutdown();
  streams.Drain(5000);
  EXPECT_EQ(std::string::npos, got.Text("stdout").find("FORGED"));
}

TEST(ProgramStreams, InputIsRefusedWhenTheLaunchDidNotAskForIt) {
  ProgramStreams streams([](const std::string&, const std::string&) {});
  streams.Open(kx::NewSessionKey(), false);
  EXPECT_EQ(0, streams.stdinPort());
  EXPECT_NE(std::string::npos, streams.Input("x\n", false).find("redirectInput"));
}

}  // namespace

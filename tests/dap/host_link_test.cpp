// The debugger's listener for its debug host: only a peer that presents the token
// in its first message is taken; every other connection is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "debughost/dap/wire/connection.h"
#include "debughost/dap/wire/endpoint.h"
#include "host/debugger/host_link.h"
#include "platform/win/socket.h"

namespace {

using kx::dap::Json;

std::string Handshake(const std::string& token) {
  Json h = kx::dap::MakeEvent(kx::dap::kHandshakeEvent, Json{{"token", token}, {"pid", 1}});
  h["seq"] = 1;
  return kx::dap::Frame(h);
}

// True when the peer closed the connection (read gives end of input).
bool ClosedByPeer(win::Socket& s) {
  char c;
  auto n = s.RecvFor(&c, 1, 10000);
  return n && *n == 0;
}

TEST(HostLink, WrongTokensAndSilentPeersAreRefusedTheRightOneTaken) {
  kx::debugger::HostLink link;
  auto endpoint = kx::dap::ParseEndpoint(link.EndpointText());
  ASSERT_TRUE(endpoint);
  EXPECT_EQ("127.0.0.1", endpoint->host);
  EXPECT_EQ(link.token(), endpoint->token);

  std::unique_ptr<kx::dap::Connection> accepted;
  std::thread acceptor([&] { accepted = link.AcceptHost(60000, {}); });

  const std::string bad[] = {
      Handshake(link.token().substr(1)),                 // one character short
      Handshake(std::string(link.token().size(), '0')),  // same length, wrong
      "Content-Length: 2\r\n\r\n{}",                      // a message, but not the handshake
      "garbage that is not a message\r\n\r\n",
      "",                                                 // says nothing at all
  };
  for (const std::string& first : bad) {
    win::Socket s = win::Socket::Connect("127.0.0.1", link.port(), 5000);
    if (!first.empty()) s.SendAll(first);
    EXPECT_TRUE(ClosedByPeer(s)) << first;
  }
  win::Socket good = win::Socket::Connect("127.0.0.1", link.port(), 5000);
  good.SendAll(Handshake(link.token()));
  acceptor.join();
  ASSERT_TRUE(accepted);
  // The accepted connection carries DAP both ways.
  good.SendAll(kx::dap::Frame(Json{{"seq", 2}, {"type", "event"}, {"event", "x"}}));
  auto m = accepted->Read();
  ASSERT_TRUE(m);
  EXPECT_EQ("x", (*m)["event"]);
  // Once a host is taken nobody else gets in.
  EXPECT_THROW(win::Socket::Connect("127.0.0.1", link.port(), 2000), win::SocketError);
}

// A crowd of peers that connect and say nothing does not stand between the real
// host and the debugger: candidates are read side by side, not one after another.
TEST(HostLink, SilentPeersDoNotHoldUpTheHost) {
  kx::debugger::HostLink link;
  std::unique_ptr<kx::dap::Connection> accepted;
  std::thread acceptor([&] { accepted = link.AcceptHost(60000, {}); });
  std::vector<win::Socket> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(win::Socket::Connect("127.0.0.1", link.port(), 5000));
  win::Socket good = win::Socket::Connect("127.0.0.1", link.port(), 5000);
  good.SendAll(Handshake(link.token()));
  acceptor.join();
  // One after another, twenty silent peers would hold the line past the minute.
  ASSERT_TRUE(accepted);
}

TEST(HostLink, GivesUpWhenTheHostIsGone) {
  kx::debugger::HostLink link;
  std::atomic<int> asked{0};
  auto c = link.AcceptHost(60000, [&] { return ++asked > 2; });
  EXPECT_FALSE(c);
  EXPECT_GE(asked.load(), 3);
}

}  // namespace

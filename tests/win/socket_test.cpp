/*
 * Exercises TCP listeners and connections over loopback with real sockets. Tests listen on port 0
 * and ask for the port they got, so they do not depend on a fixed number being free. Where one
 * side must act while the other may be blocked, it runs on a win::Thread.
 */
#include "platform/win/socket.h"

#include <gtest/gtest.h>

#include "platform/win/thread.h"

namespace {

using win::Socket;
using win::TcpListener;

TEST(Socket, HandshakeOverLoopbackWithPeekThenRead) {
  TcpListener listener = TcpListener::Listen(0);
  ASSERT_NE(listener.port(), 0) << "port 0 binds a free port and reports it";
  win::Thread client([port = listener.port()] {
    Socket s = Socket::Connect("localhost", port);
    s.SetNoDelay();
    s.SendAll("localhost:51234:cookie:with:colons");
  });
  std::optional<Socket> conn = listener.Accept();
  ASSERT_TRUE(conn);
  conn->SetNoDelay();
  client.Join();  // all sent
  char buf[2000];
  std::size_t peeked = conn->Peek(buf, sizeof buf);
  ASSERT_GT(peeked, 0u);
  std::size_t got = conn->Recv(buf, peeked);
  // TCP may deliver the text in pieces, so only the part that Peek saw is compared. Peek leaves
  // the bytes queued, which is why Recv gets the same ones.
  EXPECT_EQ(std::string(buf, got), std::string("localhost:51234:cookie:with:colons").substr(0, peeked));
  while (conn->Recv(buf, sizeof buf) != 0) {
  }
  EXPECT_EQ(conn->RecvFor(buf, sizeof buf, 0), std::optional<std::size_t>(0)) << "closed peer reads as 0";
}

TEST(Socket, AcceptEndsOnTimeOutOrCancel) {
  TcpListener listener = TcpListener::Listen(0);
  EXPECT_FALSE(listener.Accept(10));
  // The copy shares the listener's state, so cancelling it ends Accept on the original, whether
  // the cancel comes before or during the call.
  TcpListener copy = listener;
  win::Thread canceller([copy]() mutable { copy.Cancel(); });
  EXPECT_FALSE(listener.Accept());
  EXPECT_TRUE(listener.cancelled());
  EXPECT_FALSE(listener.Accept(0)) << "stays cancelled";
}

TEST(Socket, ShutdownWakesABlockedReader) {
  TcpListener listener = TcpListener::Listen(0);
  Socket client = Socket::Connect(win::kLoopback, listener.port(), 5000);
  std::optional<Socket> conn = listener.Accept();
  ASSERT_TRUE(conn);
  // A one-byte read cannot return 99, so a 0 afterwards must come from Recv. The client stays open
  // throughout, hence the end of stream is due to Shutdown and not to the peer.
  std::size_t got = 99;
  win::Thread reader([&] {
    char c;
    got = conn->Recv(&c, 1);
  });
  conn->Shutdown();
  reader.Join();
  EXPECT_EQ(got, 0u);
}

TEST(Socket, ErrorsNameTheAddressAndTheCause) {
  TcpListener busy = TcpListener::Listen(0);
  try {
    TcpListener::Listen(busy.port());
    FAIL() << "second listener on a live port";
  } catch (const win::SocketError& e) {
    EXPECT_EQ(e.code().value(), EADDRINUSE);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(busy.port())), std::string::npos) << e.what();
  }
  // The temporary listener is destroyed at the end of this statement, which leaves a port number
  // that was free a moment ago and has no listener.
  std::uint16_t free_port = TcpListener::Listen(0).port();  // closed again at once
  try {
    Socket::Connect("127.0.0.1", free_port);
    FAIL() << "nobody listens there";
  } catch (const win::SocketError& e) {
    EXPECT_EQ(e.code().value(), ECONNREFUSED);
  }
  // Names under .invalid are reserved and never resolve.
  EXPECT_THROW(TcpListener::Listen(0, "no-such-host.invalid"), win::SocketError);
  // A default-constructed socket has no connection, and sending on it throws.
  Socket closed;
  EXPECT_THROW(closed.SendAll("x"), win::SocketError);
}

TEST(Socket, ListenerOnAllAddressesAcceptsLoopback) {
  TcpListener any = TcpListener::Listen(0, "");
  Socket c = Socket::Connect("127.0.0.1", any.port());
  EXPECT_TRUE(any.Accept(5000));
}

}  // namespace

// Proofs of the session key, and the listener that admits only proven connections.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "common/proven_listener.h"
#include "common/session_proof.h"

namespace {

TEST(SessionProof, HmacKnownAnswerAndConstantTimeEquality) {
  // RFC 4231, test case 2; the Python side computes the same.
  EXPECT_EQ(kx::HmacSha256Hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Two calls in a row must give different keys, so a constant or cached key fails here.
  const std::string key = kx::NewSessionKey();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_NE(key, kx::NewSessionKey());
  EXPECT_TRUE(kx::SameSecret(key, key));
  // Texts of different length must compare unequal, and the empty text is no exception.
  EXPECT_FALSE(kx::SameSecret(key, key.substr(1)));
  EXPECT_FALSE(kx::SameSecret(key, ""));
}

// The cookie stays the same while one of key, port and machine changes at a time, so each is shown
// to be bound into the proof. The bare nonce and an empty key must fail too.
TEST(SessionProof, AHandshakeCookieProvesOnlyItsOwnKeyMachineAndPort) {
  const std::string cookie = kx::MakeHandshakeCookie("k1", "127.0.0.1", "5000", "nonce");
  EXPECT_TRUE(kx::HandshakeCookieProven("k1", "127.0.0.1", "5000", cookie));
  EXPECT_FALSE(kx::HandshakeCookieProven("k2", "127.0.0.1", "5000", cookie));
  EXPECT_FALSE(kx::HandshakeCookieProven("k1", "127.0.0.1", "5001", cookie));
  EXPECT_FALSE(kx::HandshakeCookieProven("k1", "10.0.0.1", "5000", cookie));
  EXPECT_FALSE(kx::HandshakeCookieProven("k1", "127.0.0.1", "5000", "nonce"));
  EXPECT_FALSE(kx::HandshakeCookieProven("", "127.0.0.1", "5000", cookie));
}

TEST(ProvenListener, StrangersAreDroppedAndTheProgramsBytesAfterItsProofAreKept) {
  win::TcpListener socket = win::TcpListener::Listen(0, win::kLoopback, 16);
  // Port 0 lets the system choose a free port. It is read before the socket is moved into the
  // gate, because the checks and the clients need it afterwards.
  const std::uint16_t port = socket.port();
  kx::ProvenListener gate(std::move(socket), kx::RedirectCheck("key", "stdout", port),
                          {std::chrono::milliseconds(10000), 4096, 4});
  // Silent peers, more of them than candidates are kept, and a wrong proof.
  std::vector<win::Socket> strangers;
  for (int i = 0; i < 6; ++i) strangers.push_back(win::Socket::Connect("127.0.0.1", port));
  win::Socket forger = win::Socket::Connect("127.0.0.1", port);
  forger.SendAll("KXPROOF " + std::string(64, '0') + "\nFORGED");
  win::Socket program = win::Socket::Connect("127.0.0.1", port);
  // The proof and the first output leave in one send and may arrive in one read, so the gate has
  // to hand over what it read beyond the proof.
  program.SendAll(kx::RedirectPreamble("key", "stdout", port) + "hello");

  std::optional<kx::ProvenConnection> proven;
  // One Step need not reach the program, with the strangers queued before it. The deadline turns a
  // gate that never admits it into a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!proven && std::chrono::steady_clock::now() < deadline) proven = gate.Step(50);
  ASSERT_TRUE(proven);
  EXPECT_EQ(proven->leftover, "hello");
  program.SendAll(" world");
  char buffer[16] = {};
  std::optional<std::size_t> n = proven->socket.RecvFor(buffer, sizeof buffer, 5000);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buffer, *n), " world");
  // The forger's connection was closed on it.
  char byte;
  // A result of 0 means the peer closed the connection. No result at all is mapped to 1, so it
  // can't pass for a close.
  EXPECT_EQ(forger.RecvFor(&byte, 1, 5000).value_or(1), 0u);
}

}  // namespace

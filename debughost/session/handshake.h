#pragma once
// The start-up handshake: kxcall.py connects to the host's listener port and sends
// one text, machine ":" port ":" cookie, naming where its Requester service listens.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/proven_listener.h"
#include "platform/win/event.h"
#include "platform/win/socket.h"
#include "platform/win/thread.h"

namespace debughost {

struct Handshake {
  std::string machine;  // before the first colon
  std::string port;     // between the first and the second colon
  std::string cookie;   // everything after the second colon
};

// Missing colons leave the later parts empty.
Handshake ParseHandshake(std::string_view text);

// The most the listener takes from one connection.
inline constexpr std::size_t kMaxHandshakeBytes = 2000;

// The listener thread of one start. The port is bound at construction, so that a
// port of 0 can pick a free one that is then handed to the Python side.
//
// The port is no secret (it is on kxcall.py's command line), so only a handshake
// whose cookie proves the session key counts; any other connection is dropped and
// the listener waits on. Connections are read side by side, so a silent one cannot
// hold up the real program.
class HandshakeListener {
 public:
  // Loopback when the program runs on this machine; every local address in remote
  // mode, where the program connects from elsewhere. Throws win::SocketError.
  HandshakeListener(std::uint16_t port, bool everyAddress, std::string key);
  // Cancels and joins the thread.
  ~HandshakeListener();
  HandshakeListener(const HandshakeListener&) = delete;
  HandshakeListener& operator=(const HandshakeListener&) = delete;

  std::uint16_t port() const { return port_; }

  // Starts the thread. It keeps the first proven handshake text and sets `received`.
  void Start(win::Event received);
  // From any thread: the listener stops waiting and sets nothing.
  void Cancel();

  // The program has ended: waits (at most `bound`) until the thread has looked at
  // every connection made and everything sent before the call, so a handshake the
  // program sent just before it ended still counts.
  void Settle(win::Millis bound);

  // The text the program sent; read only after `received` was set.
  std::string Text() const;

 private:
  void Run(win::Event received);

  kx::ProvenListener gate_;
  std::uint16_t port_ = 0;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  std::string text_;
  std::condition_variable passed_;
  unsigned long passes_ = 0;  // listener steps completed
  bool finished_ = false;
  win::Thread thread_;
};

// The check a handshake connection must pass: a full text whose cookie proves `key`.
kx::ProofResult CheckHandshake(const std::string& key, std::string_view received, bool closed);

}  // namespace debughost

#pragma once
// Small TCP helpers over the socket API. Listeners bind to loopback unless told
// otherwise; every descriptor is close-on-exec; sends never raise SIGPIPE.
// Failures throw SocketError, whose text names the operation, the address and the
// system's reason ("listen on 127.0.0.1:8008: Address already in use").
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/win/fd.h"
#include "platform/win/timeout.h"

namespace win {

class SocketError : public std::system_error {
 public:
  SocketError(int err, const std::string& what) : std::system_error(err, std::generic_category(), what) {}
};

inline constexpr std::string_view kLoopback = "127.0.0.1";

class Socket {
 public:
  Socket() = default;
  explicit Socket(UniqueFd fd) : fd_(std::move(fd)) {}

  // Connects to host:port (a name or a numeric address), trying each address the
  // name resolves to; waits at most `timeout` for each.
  static Socket Connect(std::string_view host, std::uint16_t port, Millis timeout = kInfinite);

  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Switches the send delay (Nagle) off or on.
  void SetNoDelay(bool on = true);

  void SendAll(std::string_view data);
  // Waits for data; returns how much was read, 0 when the peer has closed.
  std::size_t Recv(void* buffer, std::size_t size);
  // Like Recv, but the data stays queued for the next read.
  std::size_t Peek(void* buffer, std::size_t size);
  // Recv that gives up after `timeout` (nullopt).
  std::optional<std::size_t> RecvFor(void* buffer, std::size_t size, Millis timeout);
  // True when a read would not block (data, or the peer's close).
  bool WaitReadable(Millis timeout);

  // Ends both directions; a thread blocked in Recv on this socket returns 0.
  void Shutdown();
  void Close() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

// A listening socket. Copies share it, so one thread can wait in Accept while
// another cancels it.
class TcpListener {
 public:
  TcpListener() = default;
  // host: a numeric address or name; "" or "0.0.0.0" means every local address.
  // Port 0 picks a free port; port() tells which.
  static TcpListener Listen(std::uint16_t port, std::string_view host = kLoopback, int backlog = 16);

  explicit operator bool() const { return state_ != nullptr; }
  std::uint16_t port() const;

  // The next connection, or nullopt when `timeout` ran out or Cancel was called.
  std::optional<Socket> Accept(Millis timeout = kInfinite);
  // From any thread: a waiting Accept returns nullopt, and so does every later one.
  void Cancel();
  bool cancelled() const;
  // Stops listening. Not while another thread waits in Accept: Cancel that first.
  void Close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace win

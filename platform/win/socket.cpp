/*
 * Blocking-style TCP built on poll and raw descriptors. Connect and Listen resolve a host into a
 * list of addresses, try them in order and remember the last error, which is thrown when none of
 * them worked. Timed waits fix a deadline on entry and give each poll only the time left, so
 * interrupted calls can be repeated. Copies of a listener share one State, through which Cancel
 * reaches a waiting Accept: it sets a flag, then writes to an eventfd polled beside the listening
 * descriptor.
 */
#include "platform/win/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace win {
namespace {

// Text for error messages only. A host containing a colon is bracketed to keep the port apart:
// "::1" with 8008 gives "[::1]:8008", and an empty host gives "*:8008".
std::string Address(std::string_view host, std::uint16_t port) {
  std::string h(host.empty() ? "*" : host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return h + ":" + std::to_string(port);
}

// Waits for `events` on fd; false on time-out. Throws on a poll failure.
bool PollFor(int fd, short events, Millis timeout, const char* what) {
  // Fixed once, outside the loop, so a stream of signals cannot keep extending the wait.
  auto deadline = DeadlineAfter(timeout);
  for (;;) {
    int ms = -1;
    if (timeout != kInfinite) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      // A deadline already passed becomes 0, so poll still looks once without blocking; a negative
      // value would make it wait forever.
      ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) throw SocketError(errno, what);
  }
}

// Frees the address list on every way out of Connect and Listen, including the throws.
struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list) freeaddrinfo(list);
  }
};

void Resolve(AddrInfo& out, std::string_view host, std::uint16_t port, bool passive, const std::string& what) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  std::string h(host);
  if (passive && h == "0.0.0.0") h.clear();
  if (h.empty()) hints.ai_family = AF_INET;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(h.empty() ? nullptr : h.c_str(), service.c_str(), &hints, &out.list);
  if (rc != 0) {
    // Only EAI_SYSTEM leaves a meaningful errno. Other resolver codes are not errno values, so
    // they share EHOSTUNREACH and the message text carries the real reason.
    throw SocketError(rc == EAI_SYSTEM ? errno : EHOSTUNREACH, what + ": " + gai_strerror(rc));
  }
}

}  // namespace

Socket Socket::Connect(std::string_view host, std::uint16_t port, Millis timeout) {
  std::string what = "connect to " + Address(host, port);
  AddrInfo ai;
  Resolve(ai, host, port, false, what);
  int last = ECONNREFUSED;
  for (addrinfo* a = ai.list; a; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      last = errno;
      continue;
    }
    if (timeout == kInfinite) {
      int r;
      do r = ::connect(fd.get(), a->ai_addr, a->ai_addrlen);
      while (r < 0 && errno == EINTR);
      if (r == 0) return Socket(std::move(fd));
      last = errno;
      continue;
    }
    // The original flags are put back before the socket is returned, because SendAll and Recv
    // expect a blocking descriptor.
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd.get(), a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno != EINPROGRESS) {
      last = errno;
      continue;
    }
    if (r < 0) {
      if (!PollFor(fd.get(), POLLOUT, timeout, what.c_str())) {
        last = ETIMEDOUT;
        continue;
      }
      // POLLOUT reports that the attempt is over, not that it succeeded; a refused connection also
      // wakes the poll. SO_ERROR tells the two apart.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        last = err;
        continue;
      }
    }
    ::fcntl(fd.get(), F_SETFL, flags);
    return Socket(std::move(fd));
  }
  throw SocketError(last, what);
}

void Socket::SetNoDelay(bool on) {
  int v = on ? 1 : 0;
  if (::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) throw SocketError(errno, "TCP_NODELAY");
}

// The kernel may accept only part of the data, so the rest is sent again: if 4 of 10 bytes go out,
// the next pass offers 6. MSG_NOSIGNAL turns a write to a closed connection into an EPIPE
// exception instead of a signal that ends the process.
void Socket::SendAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SocketError(errno, "send");
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {
std::size_t RecvFlags(int fd, void* buffer, std::size_t size, int flags, const char* what) {
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, flags);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw SocketError(errno, what);
  }
}
}  // namespace

std::size_t Socket::Recv(void* buffer, std::size_t size) { return RecvFlags(fd_.get(), buffer, size, 0, "recv"); }

std::size_t Socket::Peek(void* buffer, std::size_t size) {
  return RecvFlags(fd_.get(), buffer, size, MSG_PEEK, "recv (peek)");
}

// The time limit covers the wait for readability. An empty optional means time ran out, while a
// contained 0 means the peer closed.
std::optional<std::size_t> Socket::RecvFor(void* buffer, std::size_t size, Millis timeout) {
  if (!WaitReadable(timeout)) return std::nullopt;
  return Recv(buffer, size);
}

bool Socket::WaitReadable(Millis timeout) { return PollFor(fd_.get(), POLLIN, timeout, "poll"); }

void Socket::Shutdown() {
  // The descriptor stays open here, so its number cannot be reused while another thread is still
  // reading from it.
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

// Closing resets only fd. The port can still be reported afterwards, and wake stays valid for a
// later Cancel.
struct TcpListener::State {
  UniqueFd fd;
  UniqueFd wake;  // eventfd written by Cancel
  std::uint16_t port = 0;
  std::atomic<bool> cancelled{false};
};

TcpListener TcpListener::Listen(std::uint16_t port, std::string_view host, int backlog) {
  std::string what = "listen on " + Address(host, port);
  AddrInfo ai;
  Resolve(ai, host, port, true, what);
  int last = EADDRNOTAVAIL;
  for (addrinfo* a = ai.list; a; a = a->ai_next) {
    // Non-blocking, so an accept after poll cannot hang when the peer gave up.
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (!fd) {
      last = errno;
      continue;
    }
    // Lets a new listener take a port whose last connection is still in TIME_WAIT;
    // on this system it does not allow two live listeners on one port.
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), backlog) != 0) {
      last = errno;
      continue;
    }
    // Port 0 lets the system choose during bind or listen, so the real number has to be read back
    // from the socket.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len);
    auto state = std::make_shared<State>();
    state->port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    state->fd = std::move(fd);
    state->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake) throw SocketError(errno, what + ": eventfd");
    TcpListener l;
    l.state_ = std::move(state);
    return l;
  }
  throw SocketError(last, what);
}

std::uint16_t TcpListener::port() const { return state_ ? state_->port : 0; }

std::optional<Socket> TcpListener::Accept(Millis timeout) {
  if (!state_ || !state_->fd) throw SocketError(EBADF, "accept: not listening");
  auto deadline = DeadlineAfter(timeout);
  for (;;) {
    // Tested before polling, so an Accept that starts after Cancel returns without waiting.
    if (state_->cancelled) return std::nullopt;
    int ms = -1;
    if (timeout != kInfinite) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    // Nothing reads the eventfd, so once written it stays readable and wakes every thread waiting
    // on this listener, not just one.
    pollfd p[2] = {{state_->fd.get(), POLLIN, 0}, {state_->wake.get(), POLLIN, 0}};
    int r = ::poll(p, 2, ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw SocketError(errno, "accept on port " + std::to_string(state_->port));
    }
    // Comes before the accept, so cancellation wins even when a connection is already pending.
    if (state_->cancelled) return std::nullopt;
    if (r == 0) return std::nullopt;
    if (!(p[0].revents & POLLIN)) continue;
    // On Linux the accepted socket does not inherit the listener's non-blocking mode, so the
    // caller gets a blocking one.
    int fd = ::accept4(state_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Socket(UniqueFd(fd));
    // The peer may have gone between poll and accept; wait for the next one.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
    throw SocketError(errno, "accept on port " + std::to_string(state_->port));
  }
}

void TcpListener::Cancel() {
  if (!state_) return;
  // The flag must be set before the write, or a woken Accept could find it still false.
  state_->cancelled = true;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(state_->wake.get(), &one, sizeof one);
}

bool TcpListener::cancelled() const { return state_ && state_->cancelled; }

void TcpListener::Close() {
  if (state_) state_->fd.reset();
}

}  // namespace win

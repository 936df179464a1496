/*
 * Creates session secrets and builds and checks the HMAC texts that prove a peer holds one. Maker
 * and checker share the same message builder for the handshake, and comparisons go through
 * SameSecret. RedirectPreamble builds the line a stream connection must open with, bound to stream
 * name and port. RemoteSessionKey keeps a lasting key in a file and refuses that file unless its
 * type, owner, mode and content all pass.
 */
#include "common/session_proof.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/win/registry.h"

namespace kx {
namespace {

// High four bits first: byte 0xA7 gives "a7".
std::string Hex(const unsigned char* bytes, std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// At least 32 digits, that is 128 bits; the 64 digits of NewSessionKey pass. Either case is
// accepted.
bool IsHexKey(std::string_view text) {
  if (text.size() < 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    // getrandom may be interrupted or deliver fewer bytes than asked, so the loop continues from
    // the bytes already got.
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for a session secret");
    got += static_cast<std::size_t>(n);
  }
  return Hex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

bool SameSecret(std::string_view a, std::string_view b) {
  // A length difference is recorded up front, since the loop covers only the common part: "abc"
  // against "abcd" finds no differing byte there but still fails. There is no early exit, so
  // timing does not show where texts differ.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length))
    throw std::runtime_error("HMAC-SHA256 failed");
  // SHA-256 yields 32 bytes, hence 64 hex digits, the count kRedirectPreambleSize relies on.
  return Hex(mac, length);
}

namespace {
std::string HandshakeMessage(std::string_view machine, std::string_view port, std::string_view nonce) {
  std::string m = "handshake:";
  m.append(machine).append(":").append(port).append(":").append(nonce);
  return m;
}
}  // namespace

std::string MakeHandshakeCookie(std::string_view key, std::string_view machine,
                                std::string_view port, std::string_view nonce) {
  return std::string(nonce) + "." + HmacSha256Hex(key, HandshakeMessage(machine, port, nonce));
}

bool HandshakeCookieProven(std::string_view key, std::string_view machine, std::string_view port,
                           std::string_view cookie) {
  // The last dot is the divider because the hex proof contains none; a nonce may hold dots itself,
  // so "a.b.PROOF" has nonce "a.b".
  const std::size_t dot = cookie.rfind('.');
  // Anyone can compute an HMAC under an empty key, so it proves nothing and is refused.
  if (key.empty() || dot == std::string_view::npos) return false;
  const std::string_view nonce = cookie.substr(0, dot);
  const std::string expected = HmacSha256Hex(key, HandshakeMessage(machine, port, nonce));
  return SameSecret(cookie.substr(dot + 1), expected);
}

std::string RedirectPreamble(std::string_view key, std::string_view stream, std::uint16_t port) {
  std::string m = "redirect:";
  m.append(stream).append(":").append(std::to_string(port));
  return std::string(kRedirectProofTag) + HmacSha256Hex(key, m) + "\n";
}

std::filesystem::path RemoteKeyFile() { return win::KestrixHome() / "remote.key"; }

std::string RemoteSessionKey() {
  const std::filesystem::path path = RemoteKeyFile();
  const std::string where = path.string();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL: two first sessions at once agree on whichever key was written first.
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
      const std::string key = NewSessionKey() + "\n";
      // A short write counts as failure, and the partial file is removed so that later sessions do
      // not find it in place of a key.
      const bool ok = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size());
      ::close(out);
      if (!ok) {
        ::unlink(path.c_str());
        throw std::runtime_error("cannot write the remote session key " + where);
      }
    } else if (errno != EEXIST) {
      // EEXIST means another session created the file in the meantime; its key is then read below.
      throw std::runtime_error("cannot create the remote session key " + where + ": " +
                               std::strerror(errno));
    }
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0)
    throw std::runtime_error("cannot read the remote session key " + where + ": " + std::strerror(errno));
  struct stat st {};
  // Checks the opened descriptor rather than the path, so the file examined is the file read. Mode
  // 0640 fails because 0640 & 077 is 040; 0600 passes.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    ::close(fd);
    throw std::runtime_error("the remote session key " + where +
                             " must be a file of yours that only you can read (chmod 600)");
  }
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // A failed read becomes an empty key, which IsHexKey rejects. Trailing line ends and spaces are
  // stripped first, so a key file saved by an editor still works.
  std::string key(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
  if (!IsHexKey(key))
    throw std::runtime_error("the remote session key " + where + " holds no key (32 or more hex digits)");
  return key;
}

}  // namespace kx

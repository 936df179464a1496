#pragma once
// Proof that a connection comes from the program this session started.
//
// The ports a session listens on are on command lines that every local user can
// read, so a connection alone proves nothing. The launching side puts a random
// session key in the child's environment (never on a command line); each peer
// proves it holds the key with an HMAC-SHA256 over what it announces, so the key
// itself never crosses a socket. Checks are constant-time.
//
// Handshake: the cookie of "machine:port:cookie" is NONCE "." HMAC(key,
//   "handshake:" machine ":" port ":" NONCE) — still one text after the second colon.
// Redirection: the first bytes of a standard-stream connection are
//   "KXPROOF " HMAC(key, "redirect:" stream ":" port) "\n", stream being
//   "stdout", "stderr" or "stdin" and port the listener's port in decimal.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kx {

// The environment variables a debugged program reads its key from: the key itself,
// or a file holding it (remote mode, where the key is given to the remote side).
inline constexpr char kSessionKeyVariable[] = "KESTRIX_SESSION_KEY";
inline constexpr char kSessionKeyFileVariable[] = "KESTRIX_SESSION_KEY_FILE";

// `bytes` random bytes as lower-case hex. Throws std::runtime_error when the system
// has no randomness to give.
std::string RandomHex(std::size_t bytes);
// A fresh session key (256 bits, hex).
inline std::string NewSessionKey() { return RandomHex(32); }

// Equal texts, compared in time that depends only on their lengths.
bool SameSecret(std::string_view a, std::string_view b);

// HMAC-SHA256 of `message` under `key` (its bytes as given), lower-case hex.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// The cookie a program with `key` announces for its service at machine:port.
std::string MakeHandshakeCookie(std::string_view key, std::string_view machine,
                                std::string_view port, std::string_view nonce);
// True when `cookie` carries a proof of `key` for machine:port.
bool HandshakeCookieProven(std::string_view key, std::string_view machine, std::string_view port,
                           std::string_view cookie);

inline constexpr std::string_view kRedirectProofTag = "KXPROOF ";
inline constexpr std::size_t kRedirectPreambleSize = kRedirectProofTag.size() + 64 + 1;
// The first line a standard-stream connection to `port` sends.
std::string RedirectPreamble(std::string_view key, std::string_view stream, std::uint16_t port);

// The key of remote sessions: the user copies this file to the remote machine and
// names it there in KESTRIX_SESSION_KEY_FILE. Created (owner-only) on first use.
std::filesystem::path RemoteKeyFile();
// Reads the remote key, creating the file with a fresh key when it does not exist.
// Throws std::runtime_error naming the file when it cannot be read or is open to
// other users.
std::string RemoteSessionKey();

}  // namespace kx

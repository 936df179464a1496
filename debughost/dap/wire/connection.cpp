/*
 * Moves DAP messages over file descriptors and builds and checks the JSON they carry. Incoming
 * bytes go from ReadAvailable into reader_, and Read takes whole messages out of it. Outgoing
 * messages get their number under writeMutex_ and end in Send, which sets broken_ on failure so
 * that later writes give 0 at once. The free functions need no connection: they check a request's
 * shape, read its optional arguments and build messages that carry no "seq" until they are
 * written.
 */
#include "debughost/dap/wire/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kx::dap {

Connection::Connection(int readFd, int writeFd) : read_(readFd), write_(writeFd) {}

bool Connection::ReadAvailable() {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(read_.get(), buffer, sizeof buffer);
    if (n > 0) {
      reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // True means the stream has not ended, not that bytes came: here nothing was fed to reader_.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

std::optional<Json> Connection::Read() {
  for (;;) {
    // Buffered messages go first, since one read can bring several and blocking again would hold
    // back those already here.
    if (auto message = reader_.Next()) return message;
    if (!ReadAvailable()) {
      if (!reader_.Empty() && onFault_) onFault_("the stream ended inside a message");
      return std::nullopt;
    }
  }
}

long long Connection::Write(Json message) {
  std::lock_guard lock(writeMutex_);
  if (broken_) return 0;
  // Taken under the same lock as the send, so numbers go out in rising order.
  const long long seq = ++seq_;
  message["seq"] = seq;
  return Send(Frame(message)) ? seq : 0;
}

long long Connection::WriteText(std::string_view object) { return WriteObject(object, {}); }

// Splices body in as text, so it is never parsed. With {"type":"event"} and body [1], head becomes
// {"type":"event","body": and WriteObject appends [1] and the closing brace.
long long Connection::WriteWithBody(const Json& message, std::string_view body) {
  std::string head = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Only an object's text can be reopened at its last brace; null or an array is refused before a
  // number is spent.
  if (head.size() < 2 || head.back() != '}') return 0;
  head.pop_back();
  // An empty object leaves just the opening brace, size 1, and a comma after that would be invalid
  // JSON.
  head += head.size() > 1 ? ",\"body\":" : "\"body\":";
  return WriteObject(head, body, "}");
}

long long Connection::WriteObject(std::string_view head, std::string_view body,
                                  std::string_view tail) {
  // head + body + tail is an object's text: "seq" goes first inside it. The framed
  // message is built once (a listing of values is some tens of kilobytes).
  std::size_t open = head.find('{');
  if (open == std::string_view::npos) return 0;
  std::string_view rest = head.substr(open + 1);
  std::size_t first = rest.find_first_not_of(" \t\r\n");
  // For {} no comma may follow the number, as in {"seq":1}. A body or tail means that members
  // follow.
  const bool empty = body.empty() && tail.empty() && first != std::string_view::npos &&
                     rest[first] == '}';
  std::lock_guard lock(writeMutex_);
  if (broken_) return 0;
  const long long seq = ++seq_;
  std::string seqText = "{\"seq\":" + std::to_string(seq);
  if (!empty) seqText += ',';
  // Counts bytes after the blank line only. For {"a":1} sent as number 1, {"seq":1, is 9 bytes and
  // the rest 6, so the length is 15.
  const std::size_t length = seqText.size() + rest.size() + body.size() + tail.size();
  std::string bytes = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  bytes.reserve(bytes.size() + length);
  bytes += seqText;
  bytes += rest;
  bytes += body;
  bytes += tail;
  return Send(bytes) ? seq : 0;
}

bool Connection::Send(const std::string& bytes) {
  const int fd = write_ ? write_.get() : read_.get();
  std::size_t done = 0;
  // One call may take only part of the bytes, so the loop goes on from done until the whole
  // message is out.
  while (done < bytes.size()) {
    // MSG_NOSIGNAL on sockets; a pipe takes write (SIGPIPE is ignored by users). Once a
    // descriptor has said it is no socket, it is not asked again.
    ssize_t n;
    if (!writesToPipe_) {
      n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) writesToPipe_ = true;
    }
    if (writesToPipe_) n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Part of the message may already be out, and anything sent after it would be read as its
      // remainder, so the failure is permanent.
      broken_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Connection::Shutdown() {
  // Set before the shutdown, so a reader woken by it already sees ShutDownHere as true.
  shutDown_ = true;
  ::shutdown(read_.get(), SHUT_RDWR);
}

namespace {

long long SeqOf(const Json& message) {
  auto it = message.find("seq");
  return it != message.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

std::string CommandOf(const Json& message) {
  auto it = message.find("command");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json MakeRequest(const std::string& command, Json arguments) {
  return Json{{"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}};
}

Json MakeEvent(const std::string& event, Json body) {
  return Json{{"type", "event"}, {"event", event}, {"body", std::move(body)}};
}

Json MakeResponse(const Json& request, Json body) {
  return Json{{"type", "response"},
              {"request_seq", SeqOf(request)},
              {"command", CommandOf(request)},
              {"success", true},
              {"body", std::move(body)}};
}

Json MakeErrorResponse(const Json& request, const std::string& message) {
  return Json{{"type", "response"},
              {"request_seq", SeqOf(request)},
              {"command", CommandOf(request)},
              {"success", false},
              {"message", message},
              {"body", Json{{"error", Json{{"id", 1}, {"format", message}, {"showUser", true}}}}}};
}

std::string RequestShapeError(const Json& request) {
  auto seq = request.find("seq");
  // The type test must precede the conversion, which throws on text. A value such as 1.0 is parsed
  // as floating point and refused.
  if (seq == request.end() || !seq->is_number_integer() || seq->get<long long>() < 0)
    return "The request's \"seq\" must be a non-negative integer.";
  auto command = request.find("command");
  if (command == request.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return "The request's \"command\" must be the request's name as text.";
  auto args = request.find("arguments");
  // Null passes here because ArgumentsOf turns it into the empty object.
  if (args != request.end() && !args->is_null() && !args->is_object())
    return "The request's \"arguments\" must be an object.";
  return {};
}

// The result refers into request or to a shared constant, so request must outlive it.
const Json& ArgumentsOf(const Json& request) {
  static const Json kNone = Json::object();
  auto args = request.find("arguments");
  return args != request.end() && args->is_object() ? *args : kNone;
}

namespace {

// The member, or null when it is absent or null (or args is no object).
const Json* Present(const Json& args, const char* name) {
  auto it = args.find(name);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// Always false, so a getter can set the error and fail in one return statement.
bool Wrong(const char* name, const char* what, std::string* error) {
  *error = std::string("\"") + name + "\" must be " + what + ".";
  return false;
}

}  // namespace

bool TextArgument(const Json& args, const char* name, std::string* out, std::string* error) {
  // Cleared first, so a mistyped member also leaves empty text rather than an old value.
  out->clear();
  const Json* v = Present(args, name);
  if (!v) return true;
  if (!v->is_string()) return Wrong(name, "a string", error);
  *out = v->get<std::string>();
  return true;
}

bool FlagArgument(const Json& args, const char* name, bool fallback, bool* out, std::string* error) {
  *out = fallback;
  const Json* v = Present(args, name);
  if (!v) return true;
  if (!v->is_boolean()) return Wrong(name, "true or false", error);
  *out = v->get<bool>();
  return true;
}

bool IntegerArgument(const Json& args, const char* name, long long fallback, long long* out, std::string* error) {
  *out = fallback;
  const Json* v = Present(args, name);
  if (!v) return true;
  if (!v->is_number_integer()) return Wrong(name, "an integer", error);
  *out = v->get<long long>();
  return true;
}

bool ObjectArgument(const Json& args, const char* name, const Json** out, std::string* error) {
  *out = Present(args, name);
  // On failure *out still points at the mistyped member, so use it only after true.
  if (*out && !(*out)->is_object()) return Wrong(name, "an object", error);
  return true;
}

}  // namespace kx::dap

#pragma once
// The fields a DAP peer sends, read with the wire's readers (kx::dap::TextArgument
// and the others). A field of the wrong type is the peer's error, answered with an
// error response that names it; it never ends the session. An absent field or a
// null one gives the fallback.
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "debughost/dap/wire/connection.h"

namespace debughost::dap {

using kx::dap::FlagArgument;
using kx::dap::IntegerArgument;
using kx::dap::Json;
using kx::dap::ObjectArgument;
using kx::dap::TextArgument;

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reader's text as the host words it: the field named in single quotes, as in
// the host's other answers.
std::string HostWording(std::string error);

// A field by one of the wire's readers, for the request handlers: a field of the
// wrong type throws ArgumentError with the reader's text, which Handle answers.
template <class T>
T Argument(bool (*reader)(const Json&, const char*, T*, std::string*), const Json& args, const char* name) {
  T value{};
  std::string error;
  if (!reader(args, name, &value, &error)) throw ArgumentError(HostWording(std::move(error)));
  return value;
}
template <class T>
T Argument(bool (*reader)(const Json&, const char*, T, T*, std::string*), const Json& args, const char* name,
           std::type_identity_t<T> fallback) {
  T value{};
  std::string error;
  if (!reader(args, name, fallback, &value, &error)) throw ArgumentError(HostWording(std::move(error)));
  return value;
}

// What is wrong with a message's own fields (type, seq, command, arguments), or
// empty. A request's seq must be an integer, its command a string, its arguments an
// object when present.
std::string MessageError(const Json& message);
// The message with the fields a response echoes made safe to echo.
Json EchoableRequest(const Json& message);

}  // namespace debughost::dap

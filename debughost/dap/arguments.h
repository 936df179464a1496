#pragma once
// Readers of the fields a DAP peer sends. A field of the wrong type is the peer's
// error, answered with an error response that names it; it never ends the session.
// An absent field or a null one gives the fallback.
#include <stdexcept>
#include <string>

#include "debughost/dap/wire/connection.h"

namespace debughost::dap {

using kx::dap::Json;

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool BoolArg(const Json& args, const char* name, bool fallback);
long long IntegerArg(const Json& args, const char* name, long long fallback);
std::string StringArg(const Json& args, const char* name, const std::string& fallback = {});
// The member when it is an object; null when absent.
const Json* ObjectArg(const Json& args, const char* name);
// The member when it is an array; null when absent.
const Json* ArrayArg(const Json& args, const char* name);

// What is wrong with a message's own fields (type, seq, command, arguments), or
// empty. A request's seq must be an integer, its command a string, its arguments an
// object when present.
std::string MessageError(const Json& message);
// The message with the fields a response echoes made safe to echo.
Json EchoableRequest(const Json& message);

}  // namespace debughost::dap

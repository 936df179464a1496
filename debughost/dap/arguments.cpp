/*
 * Checks the outer fields of a DAP message before they are used and builds the replies' material
 * for messages that fail the check.
 */
#include "debughost/dap/arguments.h"

namespace debughost::dap {

std::string HostWording(std::string error) {
  // Only a name in double quotes at the very start is changed: "seq" is wrong becomes 'seq' is
  // wrong. Text without an opening or closing quote passes unchanged.
  std::size_t close = error.empty() || error[0] != '"' ? std::string::npos : error.find('"', 1);
  if (close != std::string::npos) error[0] = error[close] = '\'';
  return error;
}

std::string MessageError(const Json& message) {
  if (!message.is_object()) return "A message must be a JSON object.";
  std::string text, error;
  long long seq = 0;
  const Json* args = nullptr;
  if (!kx::dap::TextArgument(message, "type", &text, &error) ||
      !kx::dap::IntegerArgument(message, "seq", 0, &seq, &error) ||
      !kx::dap::TextArgument(message, "command", &text, &error) ||
      !kx::dap::ObjectArgument(message, "arguments", &args, &error))
    return HostWording(std::move(error));
  return {};
}

Json EchoableRequest(const Json& message) {
  Json safe = Json::object();
  if (!message.is_object()) return safe;
  // Fields of the wrong type are left out, so the error response can be built from this copy.
  if (auto seq = message.find("seq"); seq != message.end() && seq->is_number_integer())
    safe["seq"] = *seq;
  if (auto command = message.find("command"); command != message.end() && command->is_string())
    safe["command"] = *command;
  return safe;
}

}  // namespace debughost::dap

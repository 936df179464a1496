#include "debughost/dap/arguments.h"

namespace debughost::dap {
namespace {

const Json* Present(const Json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void Wrong(const char* name, const char* what) {
  throw ArgumentError(std::string("'") + name + "' must be " + what + ".");
}

}  // namespace

bool BoolArg(const Json& args, const char* name, bool fallback) {
  const Json* v = Present(args, name);
  if (!v) return fallback;
  if (!v->is_boolean()) Wrong(name, "true or false");
  return v->get<bool>();
}

long long IntegerArg(const Json& args, const char* name, long long fallback) {
  const Json* v = Present(args, name);
  if (!v) return fallback;
  if (!v->is_number_integer()) Wrong(name, "an integer");
  return v->get<long long>();
}

std::string StringArg(const Json& args, const char* name, const std::string& fallback) {
  const Json* v = Present(args, name);
  if (!v) return fallback;
  if (!v->is_string()) Wrong(name, "a string");
  return v->get<std::string>();
}

const Json* ObjectArg(const Json& args, const char* name) {
  const Json* v = Present(args, name);
  if (v && !v->is_object()) Wrong(name, "an object");
  return v;
}

const Json* ArrayArg(const Json& args, const char* name) {
  const Json* v = Present(args, name);
  if (v && !v->is_array()) Wrong(name, "an array");
  return v;
}

std::string MessageError(const Json& message) {
  try {
    if (!message.is_object()) return "A message must be a JSON object.";
    StringArg(message, "type");
    IntegerArg(message, "seq", 0);
    StringArg(message, "command");
    ObjectArg(message, "arguments");
  } catch (const ArgumentError& e) {
    return e.what();
  }
  return {};
}

Json EchoableRequest(const Json& message) {
  Json safe = Json::object();
  if (!message.is_object()) return safe;
  if (auto seq = message.find("seq"); seq != message.end() && seq->is_number_integer())
    safe["seq"] = *seq;
  if (auto command = message.find("command"); command != message.end() && command->is_string())
    safe["command"] = *command;
  return safe;
}

}  // namespace debughost::dap

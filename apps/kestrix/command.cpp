#include "apps/kestrix/command.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrix {
namespace {

// A function-local list, so registrations from any file's static initialisers find it built.
std::vector<Command>& Registered() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) {
  if (FindCommand(command.name)) throw std::logic_error(std::string("duplicate command ") + command.name);
  Registered().push_back(command);
}

std::vector<Command> Commands() {
  auto list = Registered();
  std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return list;
}

const Command* FindCommand(std::string_view name) {
  for (const auto& c : Registered())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace kestrix

/*
 * Keeps two process-wide lists, commands and subcommands, filled by registration objects and read
 * through lookups that scan them. The Find functions return pointers into those lists, which hold
 * until a later registration makes the vector grow, so lookups belong after start-up. The listing
 * functions sort a copy by name and leave registration order alone.
 */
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

std::vector<Subcommand>& RegisteredSubcommands() {
  static std::vector<Subcommand> subcommands;
  return subcommands;
}

}  // namespace

SubcommandRegistration::SubcommandRegistration(const Subcommand& subcommand) {
  RegisteredSubcommands().push_back(subcommand);
}

// Both names must match exactly; if a pair was registered twice, the first one wins.
const Subcommand* FindSubcommand(std::string_view command, std::string_view name) {
  for (const auto& s : RegisteredSubcommands())
    if (command == s.command && name == s.name) return &s;
  return nullptr;
}

std::vector<Subcommand> Subcommands(std::string_view command) {
  std::vector<Subcommand> out;
  for (const auto& s : RegisteredSubcommands())
    if (command == s.command) out.push_back(s);
  std::sort(out.begin(), out.end(), [](const Subcommand& a, const Subcommand& b) { return std::strcmp(a.name, b.name) < 0; });
  return out;
}

CommandRegistration::CommandRegistration(const Command& command) {
  // Thrown from a static initialiser, this ends the program before main() starts.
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

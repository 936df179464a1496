#pragma once
// The subcommands of `kestrix`. Each lives in its own .cpp file and registers itself
// at start-up with a static CommandRegistration:
//
//   namespace {
//   int Run(const kestrix::Args& args) { ...; return kestrix::kExitOk; }
//   const kestrix::CommandRegistration registration{{
//       "name", "One line for the command list.",
//       "Usage: kestrix name [options]\n\nFull help text.\n", &Run}};
//   }  // namespace
//
// main() handles `--help`, `--version`, `help NAME` and `NAME --help` for every command.
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

using Args = std::vector<std::string>;  // the arguments after the command name

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* summary;  // one line, shown by `kestrix --help`
  const char* usage;    // shown by `kestrix help NAME`
  int (*run)(const Args& args);
};

struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};

// A subcommand that another file adds to a command (`kestrix project props` next to
// the project command's own): main() runs it when the command's first argument
// names it, and shows its usage after the command's.
struct Subcommand {
  const char* command;
  const char* name;
  const char* usage;
  int (*run)(const Args& args);  // the arguments after the subcommand's name
};

struct SubcommandRegistration {
  explicit SubcommandRegistration(const Subcommand& subcommand);
};

const Subcommand* FindSubcommand(std::string_view command, std::string_view name);
std::vector<Subcommand> Subcommands(std::string_view command);

// Registered commands, sorted by name.
std::vector<Command> Commands();
const Command* FindCommand(std::string_view name);

}  // namespace kestrix

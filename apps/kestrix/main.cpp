// kestrix: the command line front end. Subcommands register themselves (command.h).
#include <algorithm>
#include <string>
#include <exception>
#include <iostream>

#include "apps/kestrix/command.h"
#include "platform/win/registry.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "Usage: kestrix [--help] [--version] COMMAND [ARGS...]\n\n"
         "Python debugging, project and language tools.\n\nCommands:\n";
  // Names are padded to the longest one, and to at least 4. With names of 4 and 8 characters the
  // width is 8, so the shorter gets four spaces and the summaries line up.
  std::size_t width = 4;
  for (const auto& c : kestrix::Commands()) width = std::max(width, std::string_view(c.name).size());
  for (const auto& c : kestrix::Commands()) {
    std::string name = c.name;
    name.resize(width, ' ');
    out << "  " << name << "  " << c.summary << "\n";
  }
  out << "\nRun 'kestrix help COMMAND' for a command's options.\n";
}

void PrintCommandUsage(const kestrix::Command& c) {
  std::cout << c.usage;
  for (const auto& s : kestrix::Subcommands(c.name)) std::cout << "\n" << s.usage;
}

bool IsHelpFlag(std::string_view a) { return a == "--help" || a == "-h" || a == "/?" || a == "-?"; }

int Help(const kestrix::Args& args) {
  if (args.empty()) {
    PrintUsage(std::cout);
    return kestrix::kExitOk;
  }
  const kestrix::Command* c = kestrix::FindCommand(args[0]);
  if (!c) {
    std::cerr << "kestrix: unknown command '" << args[0] << "'. Run 'kestrix --help' for the list.\n";
    return kestrix::kExitUsage;
  }
  PrintCommandUsage(*c);
  return kestrix::kExitOk;
}

// main() has no branch for "help": it is found and run like the other commands, with the name to
// describe as args[0].
const kestrix::CommandRegistration help_registration{
    {"help", "Show the command list, or one command's options.", "Usage: kestrix help [COMMAND]\n", &Help}};

}  // namespace

int main(int argc, char** argv) {
  kestrix::Args args(argv + 1, argv + argc);
  // A bare call is a usage error, so the text goes to stderr with code 2; an explicit --help
  // prints it to stdout with code 0.
  if (args.empty()) {
    PrintUsage(std::cerr);
    return kestrix::kExitUsage;
  }
  if (IsHelpFlag(args[0])) {
    PrintUsage(std::cout);
    return kestrix::kExitOk;
  }
  if (args[0] == "--version") {
    std::cout << "kestrix " << KX_VERSION << "\n";
    return kestrix::kExitOk;
  }
  const kestrix::Command* command = kestrix::FindCommand(args[0]);
  if (!command) {
    std::cerr << "kestrix: unknown command '" << args[0] << "'. Run 'kestrix --help' for the list.\n";
    return kestrix::kExitUsage;
  }
  // The command's name goes, since run() expects only what follows it.
  args.erase(args.begin());
  // Only a lone help flag is answered here; with more arguments after it, the command gets them
  // all.
  if (args.size() == 1 && IsHelpFlag(args[0])) {
    PrintCommandUsage(*command);
    return kestrix::kExitOk;
  }
  // A first argument that names no subcommand is no error here: it stays in args for the command
  // itself to interpret.
  const kestrix::Subcommand* sub = args.empty() ? nullptr : kestrix::FindSubcommand(command->name, args[0]);
  if (sub) {
    args.erase(args.begin());
    if (args.size() == 1 && IsHelpFlag(args[0])) {
      std::cout << sub->usage;
      return kestrix::kExitOk;
    }
  }
  // Registry errors are caught ahead of the general handler and print without the command's name;
  // both handlers fall through to exit code 1.
  try {
    return sub ? sub->run(args) : command->run(args);
  } catch (const win::RegistryError& e) {
    std::cerr << "ERROR: " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kestrix " << command->name << ": " << e.what() << "\n";
  }
  return kestrix::kExitFailure;
}

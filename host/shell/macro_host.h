#pragma once
// Macros: a Python script (run by kxmacro.py in a child interpreter) that calls the
// environment's automation objects. The child asks over one pipe and reads the
// answers from another, one JSON object per line; each request becomes an IDispatch
// call here, on the calling thread. Objects cross as numbered handles.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace kx::host {

struct MacroRun {
  std::filesystem::path interpreter;  // python3
  std::filesystem::path runtime;      // kxmacro.py
  std::filesystem::path script;
  std::vector<std::string> args;
};

// Runs the macro with `root` as its global `projects`; the script's exit status,
// or -1 (with *error set) when it could not be started.
int RunMacro(const MacroRun& run, IDispatch* root, std::string* error);

}  // namespace kx::host

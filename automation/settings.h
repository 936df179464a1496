#pragma once
// Where the bridge finds what it starts: the interpreter, each class's module, and
// how long a call may take.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/com/guid.h"
#include "platform/win/timeout.h"

namespace kx::automation {

// The interpreter configured for Kestrix (value "Interpreter" of the package key),
// else python3 from PATH.
std::filesystem::path Interpreter();

// Value "AutomationTimeout" (milliseconds) of the package key, else 5000; kept
// between 100 ms and 10 minutes.
win::Millis CallTimeout();

// Folder of the shipped automation modules: share/kestrix/python/automation beside
// the library's own lib/ folder.
std::filesystem::path ModuleFolder();

// A registered class's module (value "PythonModule" of its CLSID key; a bare name is
// a file of ModuleFolder()) and its ProgID; nullopt when the class is not one of the
// bridge's.
struct PythonClass {
  std::filesystem::path module;
  std::string prog_id;
};
std::optional<PythonClass> FindPythonClass(const CLSID& clsid);

}  // namespace kx::automation

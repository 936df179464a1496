#pragma once
// The package's registration: replacement variables and the registry scripts,
// run in order and stopped at the first that fails.
#include <string>
#include <vector>

#include "platform/com/types.h"
#include "platform/win/registrar.h"

namespace kx::project {

struct RegistryScript {
  const char* name;
  const char* text;
};

// Package, tool windows, Launch page, Custom page, Options page, Run window.
const std::vector<RegistryScript>& RegistrationScripts();

// `module` is the full path of kxproject.
win::registrar::Replacements RegistrationVariables(const std::string& module);

// The environment's registry root as nested "NoRemove" key openings and their
// closings; each name is quoted, so no root suffix can change the script.
std::string RegistryRootBegin(const std::string& root);
std::string RegistryRootEnd(const std::string& root);

// Runs every script (unregister: removes what they wrote); the first failure
// stops the run and is returned, with its message in `error` when given.
HRESULT UpdateRegistry(bool do_register, const std::string& module, std::string* error = nullptr);
// The same over any list of scripts.
HRESULT RunScripts(const std::vector<RegistryScript>& scripts, bool do_register,
                   const win::registrar::Replacements& variables, std::string* error = nullptr);

}  // namespace kx::project

// Registry scripts, registered and unregistered as a component's registration does.
#include <unistd.h>

#include "platform/win/registrar.h"
#include "platform/win/registry.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kxfuzz::PrivateHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Removing the file gives each run an empty registry, so keys left by an earlier input cannot
  // change its result.
  const std::string file = kxfuzz::PrivateHome() + "/registry";
  ::unlink(file.c_str());
  // The NAME value holds quotes, braces and a space, so a script that uses %NAME% puts script
  // punctuation into the substituted text.
  const win::registrar::Replacements vars{{"MODULE", "/opt/kx/lib/libkx.so"}, {"NAME", "A 'quoted' } { name"}};
  std::string_view script = kxfuzz::Text(data, size);
  bool valid = true;
  try {
    win::registrar::Check(script, vars);
  } catch (const win::registrar::ScriptError&) {
    valid = false;
  } catch (const std::invalid_argument&) {
    valid = false;
  }
  try {
    win::registrar::Register(script, vars);
    KXFUZZ_CHECK(valid, "a script that Check refuses was registered");
    win::registrar::Unregister(script, vars);
  } catch (const win::registrar::ScriptError&) {
    // Unregister shares this try block, so a ScriptError from it also counts against a script that
    // Check accepted.
    KXFUZZ_CHECK(!valid, "a script that Check accepts failed to register");
  } catch (const std::invalid_argument&) {
    // A key name the registry cannot hold.
  } catch (const win::RegistryError&) {
  }
  return 0;
}

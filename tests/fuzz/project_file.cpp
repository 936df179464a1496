// A project file as the project opens it: XML through the XML DOM reader, anything
// else through the conversion of the older sectioned format. A file that opens must
// save and open again with the same files; a file that is refused is left as it was.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <dlfcn.h>

#include "common/text.h"
#include "host/shell/environment.h"
#include "platform/win/ui_capture.h"
#include "project/model/factory.h"
#include "project/model/project.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

kx::com::ComPtr<kx::project::CPythonProject> Open(kx::host::Environment& env, const fs::path& file) {
  auto factory = kx::com::Make<kx::project::CPythonProjectFactory>(env.site());
  kx::com::ComPtr<IVsHierarchy> h;
  BOOL canceled = FALSE;
  std::u16string f = kx::AnsiToWide(file.string());
  if (FAILED(factory->CreateProject(f.c_str(), nullptr, nullptr, CPF_OPENFILE, kx::com::IidOf<IVsHierarchy>(),
                                    reinterpret_cast<void**>(h.Put()), &canceled)))
    return nullptr;
  return kx::com::ComPtr<kx::project::CPythonProject>(static_cast<kx::project::CPythonProject*>(h.Get()));
}

std::vector<std::u16string> Files(kx::project::CPythonProject* p) {
  std::vector<std::u16string> out;
  for (auto* c = p->Root()->FirstChild(); c; c = c->NextSibling()) out.push_back(c->FullPath());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kxfuzz::PrivateHome();
  void* lib = dlopen(KX_BUILD_DIR "/lib/libkxxml.so", RTLD_NOW);
  auto reg = lib ? reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer")) : nullptr;
  if (!reg || reg() != S_OK) kxfuzz::Finding("cannot register the XML components");
  // Message boxes are answered, not shown.
  win::SetUiSink(std::make_shared<win::CapturingUiSink>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path dir = fs::path(kxfuzz::PrivateHome()) / "project";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const fs::path file = dir / "Fuzz.pythonproj";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  kx::host::Environment env;
  auto p = Open(env, file);
  if (!p) {
    KXFUZZ_CHECK(ReadFile(file) == kxfuzz::Text(data, size), "a refused project file was changed");
  } else {
    KXFUZZ_CHECK(SUCCEEDED(p->Save(nullptr, TRUE, 0)), "a project that opened does not save");
    auto files = Files(p.Get());
    p->Close();
    auto again = Open(env, file);
    KXFUZZ_CHECK(again, "a saved project does not open again");
    KXFUZZ_CHECK(Files(again.Get()) == files, "the files changed through a save");
    again->Close();
  }
  env.Close();
  return 0;
}

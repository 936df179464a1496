/*
 * Gives each test a world of its own and takes it down in a fixed order. SetUp registers the XML
 * components and makes the environment and a temporary folder; tests then call NewProject or Open,
 * which both go through the factory and record the project in opened_. TearDown closes those
 * projects before the environment whose site they were made with. Message boxes go to ui_ for the
 * fixture's whole life, and tests read results back through Files, ErrorText and the objects
 * themselves.
 */
#pragma once
// A project test's world: its own environment (solution, structured-file service,
// source-control manager), the XML components registered in the test's
// KESTRIX_HOME, captured message boxes and a project folder of its own.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/shell/environment.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/win/ui_capture.h"
#include "project/model/config_provider.h"
#include "project/model/factory.h"
#include "project/model/file_dirty_monitor.h"
#include "project/model/project.h"
#include "common/text.h"
#include "support/test_env.h"

namespace projtest {

namespace fs = std::filesystem;

inline void RegisterXmlComponents() {
  // The initialiser runs once per process, so later tests reuse the first outcome, good or bad.
  // The library handle is not closed, which keeps the registered code loaded.
  static bool done = [] {
    void* lib = ::dlopen((kxtest::LibDir() / "libkxxml.so").c_str(), RTLD_NOW);
    if (!lib) return false;
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer"));
    return reg && reg() == S_OK;
  }();
  ASSERT_TRUE(done) << "libkxxml.so could not be registered";
}

inline std::u16string W(const fs::path& p) { return kx::AnsiToWide(p.string()); }

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterXmlComponents();
    env_ = std::make_unique<kx::host::Environment>();
    dir_ = kxtest::MakeTempDir("proj");
  }
  void TearDown() override {
    // A test may have closed its project already, as the source-control test does, so Close has to
    // bear a second call.
    for (auto& p : opened_) p->Close();
    opened_.clear();
    env_->Close();
  }

  // Opens (or, with a template, creates) a project through the factory.
  kx::com::ComPtr<kx::project::CPythonProject> Open(const fs::path& file, const fs::path* templ = nullptr,
                                                    HRESULT* result = nullptr) {
    auto factory = kx::com::Make<kx::project::CPythonProjectFactory>(env_->site());
    kx::com::ComPtr<IVsHierarchy> h;
    BOOL canceled = FALSE;
    // With a template, that is the source and file only names the target: "/tmp/x/Demo.pythonproj"
    // gives loc "/tmp/x/" and name "Demo.pythonproj". Without one, file itself is opened and both
    // are passed as null.
    std::u16string f = W(templ ? *templ : file), loc = W(file.parent_path().string() + "/"),
                   name = W(file.filename());
    HRESULT hr = factory->CreateProject(f.c_str(), templ ? loc.c_str() : nullptr, templ ? name.c_str() : nullptr,
                                        templ ? CPF_CLONEFILE : CPF_OPENFILE, kx::com::IidOf<IVsHierarchy>(),
                                        reinterpret_cast<void**>(h.Put()), &canceled);
    // Stored before the failure return, so a caller that gets null can still see the code.
    if (result) *result = hr;
    if (FAILED(hr)) return nullptr;
    kx::com::ComPtr<kx::project::CPythonProject> p(static_cast<kx::project::CPythonProject*>(h.Get()));
    opened_.push_back(p);
    return p;
  }
  // A new project from an empty template.
  kx::com::ComPtr<kx::project::CPythonProject> NewProject(const std::string& name = "Demo.pythonproj") {
    fs::path templ = dir_ / "empty-template.pythonproj";
    // The template is written once and shared by later calls in the same test.
    if (!fs::exists(templ)) kxtest::WriteFile(templ, "");
    return Open(dir_ / name, &templ);
  }
  // Replaces the text of an existing file. Tests pass names such as "templates/item.py", so the
  // folder must be made on the way.
  fs::path Touch(const std::string& rel, const std::string& text = "") {
    fs::path p = dir_ / rel;
    kxtest::WriteFile(p, text);
    return p;
  }
  static std::string ErrorText() {
    auto e = kx::com::TakeErrorText();
    return e ? kx::WideToAnsi(e->description) : std::string();
  }
  // Walks only the root's direct children in sibling order, so a test can check order as well as
  // membership.
  static std::vector<std::string> Files(kx::project::CPythonProject* p) {
    std::vector<std::string> out;
    for (auto* c = p->Root()->FirstChild(); c; c = c->NextSibling())
      out.push_back(kx::WideToAnsi(c->FullPath()));
    return out;
  }

  // Members are destroyed from the bottom up: project references go first, then the sink scope,
  // then the sink, and the environment last. Keep this order when adding fields.
  std::unique_ptr<kx::host::Environment> env_;
  fs::path dir_;
  std::shared_ptr<win::CapturingUiSink> ui_ = std::make_shared<win::CapturingUiSink>();
  win::ScopedUiSink scoped_ui_{ui_};
  std::vector<kx::com::ComPtr<kx::project::CPythonProject>> opened_;
};

}  // namespace projtest

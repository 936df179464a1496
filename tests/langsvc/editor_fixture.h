/*
 * Builds a small IDE for a test: an environment, an editor proffering its services there, and a
 * language service on top. SetUp makes these once for each test, and Open then puts a text into a
 * new buffer, colorizer and code window. Filter and Text refer to the text opened last, so Open
 * must come first. A derived fixture that overrides SetUp or TearDown has to call the base
 * version, at the start of SetUp and at the end of TearDown.
 */
#pragma once
// An environment with the editor's services and a LanguageService over them,
// and a code window per text, as the IDE gives the language a buffer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/editor/code_window.h"
#include "host/editor/editor.h"
#include "host/editor/open_document.h"
#include "host/shell/environment.h"
#include "host/shell/window_frame.h"
#include "langsvc/code_window_manager.h"
#include "langsvc/guids.h"
#include "langsvc/language_service.h"
#include "platform/win/ui_capture.h"
#include "tests/style/style_component.h"

namespace kxtest {

class EditorFixture : public testing::Test {
 protected:
  void SetUp() override {
    RegisterStyleComponent();
    env_ = std::make_unique<kx::host::Environment>();
    editor_ = kx::com::Make<kx::host::Editor>();
    open_ = kx::com::Make<kx::host::OpenDocumentService>([](const std::u16string&, IVsWindowFrame** frame) {
      // A frame with nothing to draw; lastShown() tells what was opened.
      *frame = kx::com::Make<kx::host::WindowFrame>(GUID{}, std::u16string(), nullptr, nullptr, nullptr).Detach();
      return S_OK;
    });
    editor_->Offer(SID_SVsUIShellOpenDocument, static_cast<IVsUIShellOpenDocument*>(open_.Get()));
    // The editor is the provider for all four services, including the open-document service
    // offered to it just above.
    for (const GUID& sid : {SID_SVsTextManager, SID_SUndoContext, SID_SVsMonitorUserContext, SID_SVsUIShellOpenDocument}) {
      DWORD cookie = 0;
      env_->ProfferService(sid, editor_.Get(), &cookie);
    }
    service_ = kx::com::Make<kx::langsvc::LanguageService>(
        nullptr, env_->site(), win::ResourceLibrary::FromText("string 111 \"Python\"\nstring 118 \".py\"\n"));
  }
  // Closes from the inside out: window, colorizer, service, environment. The first two may be
  // null, as a test need not open a text and may reset the window itself.
  void TearDown() override {
    if (window_) window_->Close();
    if (colorizer_) colorizer_->CloseColorizer();
    service_->Close();
    env_->Close();
  }

  // A buffer with the text in a code window; the caret at (line, column).
  kx::host::TextView* Open(const std::u16string& text, LONG line = 0, LONG column = 0) {
    // The previous window is closed and replaced, so a view pointer from an earlier Open must not
    // be used after this.
    if (window_) window_->Close();
    if (colorizer_) colorizer_->CloseColorizer();
    buffer_ = kx::com::Make<kx::host::TextBuffer>();
    buffer_->SetText(text);
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(service_->GetColorizer(buffer_.Get(), colorizer_.Put()), S_OK);
    window_ = kx::com::Make<kx::host::CodeWindow>(buffer_.Get(), editor_->textManager(), kx::langsvc::kLanguageGuid);
    EXPECT_EQ(window_->Attach(service_.Get()), S_OK);
    window_->view()->SetCaretPos(line, column);
    return window_->view();
  }
  kx::langsvc::ViewFilter* Filter() {
    return static_cast<kx::langsvc::CodeWindowManager*>(window_->manager())->FilterOf(window_->view());
  }
  // Starts from the defaults, so preferences not named here lose whatever a test had set before.
  void SetPrefs(int style, UINT tabSize = 4, bool insertTabs = false, UINT indentSize = 4) {
    LANGPREFERENCES p = kx::host::TextManager::Defaults(kx::langsvc::kLanguageGuid);
    p.IndentStyle = style;
    p.uTabSize = tabSize;
    p.fInsertTabs = insertTabs;
    p.uIndentSize = indentSize;
    ASSERT_EQ(editor_->textManager()->SetUserPreferences(nullptr, nullptr, &p, nullptr), S_OK);
  }
  std::u16string Text() const { return buffer_->Text(); }

  std::shared_ptr<win::CapturingUiSink> ui_ = std::make_shared<win::CapturingUiSink>();
  // Must be declared after ui_, which it takes in its initializer. As members are destroyed in
  // reverse order, the scope outlasts the environment and editor below.
  win::ScopedUiSink uiScope_{ui_};
  std::unique_ptr<kx::host::Environment> env_;
  kx::com::ComPtr<kx::host::Editor> editor_;
  kx::com::ComPtr<kx::host::OpenDocumentService> open_;
  kx::com::ComPtr<kx::langsvc::LanguageService> service_;
  kx::com::ComPtr<kx::host::TextBuffer> buffer_;
  kx::com::ComPtr<IVsColorizer> colorizer_;
  kx::com::ComPtr<kx::host::CodeWindow> window_;
};

}  // namespace kxtest

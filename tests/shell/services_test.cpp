// The environment's own services, each as a package uses it.
#include <gtest/gtest.h>

#include "host/shell/environment.h"
#include "host/shell/font_color_storage.h"
#include "host/shell/output_window.h"
#include "host/shell/status_bar.h"
#include "host/shell/ui_shell.h"
#include "host/shell/web_browsing.h"
#include "platform/com/object.h"
#include "platform/vsip/shell.h"
#include "platform/win/registry.h"
#include "platform/win/ui_capture.h"
#include "tests/support/test_env.h"

namespace {

using kx::com::ComPtr;

// One GUID serves as the slot of the tool window and as the id of the output pane; the two are
// kept by different services and do not meet.
constexpr GUID kSlot = kx::com::Guid("39AA16F5-6BC3-407A-9FCA-CA43F7E70512");

// A pane whose window is a plain window of its own class.
class CountingPane final : public kx::com::Object<IVsWindowPane> {
 public:
  // The counters are public so that a test can see how often its frame really created and closed
  // the pane.
  int created = 0, closed = 0;
  HRESULT SetSite(IServiceProvider*) override { return S_OK; }
  // The position is ignored: the window fills the given size from the parent's corner.
  HRESULT CreatePaneWindow(HWND parent, int, int, int cx, int cy, HWND* hwnd) override {
    ++created;
    win::RegisterWindowClass("CountingPane", &win::DefWindowProc);
    *hwnd = win::CreateWindow("CountingPane", u"", win::WS_CHILD, RECT{0, 0, cx, cy}, parent);
    return *hwnd ? S_OK : E_FAIL;
  }
  HRESULT GetDefaultSize(SIZE* s) override {
    *s = {75, 100};
    return S_OK;
  }
  HRESULT ClosePane() override {
    ++closed;
    return S_OK;
  }
  HRESULT LoadViewState(IUnknown*) override { return S_OK; }
  HRESULT SaveViewState(IUnknown*) override { return S_OK; }
  HRESULT TranslateAccelerator(void*) override { return S_OK; }
};

TEST(UIShell, ToolWindowFrameHoldsItsPaneAndCreatesItsWindowOnFirstShow) {
  kx::host::Environment env;
  ComPtr<IVsUIShell> shell;
  ASSERT_EQ(env.QueryService(SID_SVsUIShell, shell.Put()), S_OK);
  auto pane = kx::com::Make<CountingPane>();
  ComPtr<IVsWindowFrame> frame;
  ASSERT_EQ(shell->CreateToolWindow(0, 0, pane.Get(), GUID_NULL, kSlot, GUID_NULL, nullptr, u"Run", nullptr,
                                    frame.Put()),
            S_OK);
  // Creating the frame must not create the pane's window; that is left to the first Show.
  EXPECT_EQ(pane->created, 0);
  // S_FALSE is a success code, so SUCCEEDED could not tell hidden from visible and the value
  // itself has to be compared.
  EXPECT_EQ(frame->IsVisible(), S_FALSE);
  ASSERT_EQ(frame->Show(), S_OK);
  ASSERT_EQ(frame->Show(), S_OK);
  // The second Show reuses the window, so the count stays at 1.
  EXPECT_EQ(pane->created, 1);
  EXPECT_EQ(frame->IsVisible(), S_OK);

  kx::com::Variant v;
  ASSERT_EQ(frame->GetProperty(VSFPROPID_DocView, &v), S_OK);
  // COM identity is compared through IUnknown, hence the cast: the frame must give back the very
  // pane it was created with.
  EXPECT_EQ(v.punkVal, static_cast<IUnknown*>(pane.Get()));
  ASSERT_EQ(frame->SetProperty(VSFPROPID_BitmapResource, kx::com::Variant(LONG(219))), S_OK);
  // The host's own frame object shows what the interface does not, here the bitmap number as
  // stored and the window the pane made.
  auto* host_frame = env.Builtin<kx::host::UIShell>()->Frame(kSlot);
  ASSERT_NE(host_frame, nullptr);
  EXPECT_EQ(host_frame->bitmap_resource(), 219);
  EXPECT_TRUE(win::IsWindow(host_frame->pane_window()));

  ComPtr<IVsWindowFrame> found;
  ASSERT_EQ(shell->FindToolWindow(0, kSlot, found.Put()), S_OK);
  EXPECT_EQ(found.Get(), frame.Get());
  ASSERT_EQ(frame->CloseFrame(FRAMECLOSE_NoSave), S_OK);
  EXPECT_EQ(pane->closed, 1);
  // Closing the frame also frees its slot, so the lookup that succeeded just before now fails.
  EXPECT_EQ(shell->FindToolWindow(0, kSlot, found.Put()), E_FAIL);
}

TEST(UIShell, MessageBoxGoesThroughTheUiSink) {
  auto sink = std::make_shared<win::CapturingUiSink>();
  // The sink is in place only while this object lives, so later tests do not find their messages
  // in it.
  win::ScopedUiSink scoped(sink);
  // The answer is prepared beforehand because ShowMessageBox returns only when it has one.
  sink->Answer(win::IDNO);
  kx::host::Environment env;
  ComPtr<IVsUIShell> shell;
  ASSERT_EQ(env.QueryService(SID_SVsUIShell, shell.Put()), S_OK);
  LONG answer = 0;
  // The title and the text are held in strings of their own because the call takes pointers to
  // writable characters, which a literal does not give.
  std::u16string title = u"Kestrix", text = u"Save?";
  ASSERT_EQ(shell->ShowMessageBox(0, GUID_NULL, title.data(), text.data(), nullptr, 0, OLEMSGBUTTON_YESNO,
                                  OLEMSGDEFBUTTON_FIRST, OLEMSGICON_QUERY, FALSE, &answer),
            S_OK);
  EXPECT_EQ(answer, win::IDNO);
  ASSERT_EQ(sink->count(), 1u);
  EXPECT_EQ(sink->records()[0].caption, "Kestrix");
  EXPECT_EQ(sink->records()[0].text, "Save?");
  EXPECT_EQ(sink->records()[0].buttons, win::Buttons::YesNo);
}

TEST(OutputWindow, PaneKeepsItsTextAndTellsTheListener) {
  kx::host::Environment env;
  ComPtr<IVsOutputWindow> output;
  ASSERT_EQ(env.QueryService(SID_SVsOutputWindow, output.Put()), S_OK);
  std::u16string heard;
  // The listener hears each piece as it is written. Joined together, the pieces must equal the
  // text the pane keeps, one and two in that order.
  env.Builtin<kx::host::OutputWindow>()->SetListener([&](kx::host::OutputPane&, std::u16string_view t) { heard += t; });
  ComPtr<IVsOutputWindowPane> pane;
  // Asking for a pane does not create it; the same call succeeds once CreatePane has run.
  EXPECT_EQ(output->GetPane(kSlot, pane.Put()), E_FAIL);
  ASSERT_EQ(output->CreatePane(kSlot, u"Python Output", FALSE, FALSE), S_OK);
  ASSERT_EQ(output->GetPane(kSlot, pane.Put()), S_OK);
  pane->OutputString(u"one\n");
  // The thread-safe call ends up in the same text and reaches the same listener as the plain one.
  pane->OutputStringThreadSafe(u"two\n");
  EXPECT_EQ(env.Builtin<kx::host::OutputWindow>()->Pane(kSlot)->text(), u"one\ntwo\n");
  EXPECT_EQ(heard, u"one\ntwo\n");
  pane->Clear();
  EXPECT_EQ(env.Builtin<kx::host::OutputWindow>()->Pane(kSlot)->text(), u"");
}

TEST(StatusBar, TextAndAnimation) {
  kx::host::Environment env;
  ComPtr<IVsStatusbar> bar;
  ASSERT_EQ(env.QueryService(SID_SVsStatusbar, bar.Put()), S_OK);
  bar->SetText(u"Ready");
  kx::com::Bstr text;
  bar->GetText(text.Put());
  EXPECT_EQ(text.View(), u"Ready");
  // The animation is named by a number in a variant of type SHORT, and the same value is passed
  // again to stop it.
  kx::com::Variant icon{SHORT(SBAI_General)};
  bar->Animation(TRUE, &icon);
  EXPECT_TRUE(env.Builtin<kx::host::StatusBar>()->animating());
  bar->Animation(FALSE, &icon);
  EXPECT_FALSE(env.Builtin<kx::host::StatusBar>()->animating());
}

// Colour items of a language service, as its IVsProvideColorableItems gives them.
class Item final : public kx::com::Object<IVsColorableItem> {
 public:
  // Only the pointer to the name is stored, so the name has to outlive the item; the literals used
  // below do.
  Item(const char16_t* name, COLORINDEX fg) : name_(name), fg_(fg) {}
  HRESULT GetDefaultColors(COLORINDEX* fg, COLORINDEX* bg) override {
    *fg = fg_;
    *bg = CI_USERTEXT_BK;
    return S_OK;
  }
  HRESULT GetDefaultFontFlags(DWORD* f) override {
    *f = 0;
    return S_OK;
  }
  // The caller receives a newly allocated string and has to free it.
  HRESULT GetDisplayName(BSTR* b) override {
    *b = kx::com::AllocBstr(name_);
    return S_OK;
  }

 private:
  const char16_t* name_;
  COLORINDEX fg_;
};

class Items final : public kx::com::Object<IVsProvideColorableItems> {
 public:
  HRESULT GetItemCount(int* n) override {
    *n = 2;
    return S_OK;
  }
  HRESULT GetColorableItem(int i, IVsColorableItem** item) override {
    // The index starts at 1, so with two items 1 is Keyword, 2 is Comment, and 0 is refused like
    // 3. Each call makes a new item, and its first reference goes to the caller.
    if (i < 1 || i > 2) return E_INVALIDARG;
    *item = i == 1 ? static_cast<IVsColorableItem*>(new Item(u"Keyword", CI_BLUE))
                   : static_cast<IVsColorableItem*>(new Item(u"Comment", CI_DARKGREEN));
    return S_OK;
  }
};

TEST(FontAndColorStorage, DefaultsComeFromColourItemsAndUserSettingsWinAndPersist) {
  {
    // The inner block destroys this environment before the next one is made, so the second has
    // only the saved settings to go by.
    kx::host::Environment env;
    auto* storage = env.Builtin<kx::host::FontAndColorStorage>();
    ASSERT_NE(storage, nullptr);
    // The temporary pointer lets go of Items at the end of this statement, so the test holds
    // nothing that would keep the defaults alive.
    storage->AddDefaultItems(GUID_TextEditorColorCategory, kx::com::Make<Items>().Get());
    ASSERT_EQ(storage->OpenCategory(GUID_TextEditorColorCategory, FCSF_READONLY), S_OK);
    ColorableItemInfo info{};
    ASSERT_EQ(storage->GetItem(u"Comment", &info), S_OK);
    // Nothing has been set by the user yet, so the colour is the item's default, with CI_DARKGREEN
    // turned into 0, 128, 0.
    EXPECT_EQ(info.crForeground, RGB(0, 128, 0));
    EXPECT_EQ(storage->GetItem(u"No such item", &info), E_FAIL);
    // Only the foreground is marked as valid; background and font flags are passed as not given.
    ColorableItemInfo red{TRUE, RGB(255, 0, 0), FALSE, 0, FALSE, 0};
    EXPECT_EQ(storage->SetItem(u"Comment", &red), E_ACCESSDENIED) << "opened read-only";
    // The read-only flag belongs to the opening, so the category is opened again without it before
    // the same SetItem can succeed.
    ASSERT_EQ(storage->OpenCategory(GUID_TextEditorColorCategory, 0), S_OK);
    ASSERT_EQ(storage->SetItem(u"Comment", &red), S_OK);
    storage->CloseCategory();

    ASSERT_EQ(storage->OpenCategory(GUID_TextEditorFontCategory, FCSF_READONLY), S_OK);
    FontInfo font{};
    ASSERT_EQ(storage->GetFont(nullptr, &font), S_OK);
    EXPECT_TRUE(font.bFaceNameValid && font.bPointSizeValid);
    EXPECT_EQ(kx::com::BstrView(font.bstrFaceName), u"Courier New");
    // The face name is a string handed over to the caller, who has to free it.
    SysFreeString(font.bstrFaceName);
  }
  // A new environment (a new session) reads what the user set.
  kx::host::Environment env;
  auto* storage = env.Builtin<kx::host::FontAndColorStorage>();
  // The defaults are not part of what is saved, so each environment needs them added again.
  // Comment then shows the user's red and Keyword, which the user never set, its default blue.
  storage->AddDefaultItems(GUID_TextEditorColorCategory, kx::com::Make<Items>().Get());
  ASSERT_EQ(storage->OpenCategory(GUID_TextEditorColorCategory, FCSF_READONLY), S_OK);
  ColorableItemInfo info{};
  ASSERT_EQ(storage->GetItem(u"Comment", &info), S_OK);
  EXPECT_EQ(info.crForeground, RGB(255, 0, 0));
  ASSERT_EQ(storage->GetItem(u"Keyword", &info), S_OK);
  EXPECT_EQ(info.crForeground, RGB(0, 0, 255));
}

TEST(FontAndColorStorage, DamagedSettingsLinesFallBackToDefaults) {
  // The file has a word where the font's size belongs and another where a colour belongs. It is
  // written before the environment exists, so the storage cannot have read anything else.
  kxtest::WriteFile(kx::host::FontAndColorStorage::SettingsFile(),
                    "category " + kx::com::FormatGuid(GUID_TextEditorFontCategory) +
                        "\nfont \"Mono\" zero\nitem \"Comment\" fg=oops\n");
  kx::host::Environment env;
  auto* storage = env.Builtin<kx::host::FontAndColorStorage>();
  ASSERT_EQ(storage->OpenCategory(GUID_TextEditorFontCategory, FCSF_READONLY), S_OK);
  FontInfo font{};
  ASSERT_EQ(storage->GetFont(nullptr, &font), S_OK);
  // A damaged line is dropped as a whole: the name Mono is readable, yet the default face is
  // returned.
  EXPECT_EQ(kx::com::BstrView(font.bstrFaceName), u"Courier New");
  SysFreeString(font.bstrFaceName);
}

TEST(WebBrowsing, NavigateHandsTheAddressOn) {
  kx::host::Environment env;
  ComPtr<IVsWebBrowsingService> web;
  ASSERT_EQ(env.QueryService(SID_SVsWebBrowsingService, web.Put()), S_OK);
  std::u16string seen;
  // The listener takes the place of a browser, so the test sees the address and nothing is opened.
  env.Builtin<kx::host::WebBrowsing>()->SetListener([&](const std::u16string& url) { seen = url; });
  ASSERT_EQ(web->Navigate(u"https://example.org/", 0, nullptr), S_OK);
  EXPECT_EQ(seen, u"https://example.org/");
}

TEST(VsShell, LoadUILibraryReadsThePackagesSatelliteKey) {
  kx::host::Environment env;
  constexpr GUID pkg = kx::com::Guid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  ComPtr<IVsShell> shell;
  ASSERT_EQ(env.QueryService(SID_SVsShell, shell.Put()), S_OK);
  HINSTANCE h = nullptr;
  // Without a SatelliteDll key for the package there is no library to load, and the call fails.
  EXPECT_EQ(shell->LoadUILibrary(pkg, 0, &h), E_FAIL);
  auto dir = kxtest::MakeTempDir("ui");
  // The resources are a text file here. It ends in .txt while the registry names fakeui.Dll, so
  // the load has to find the one from the name of the other.
  kxtest::WriteFile(dir / "fakeui.txt", "string 31 \"Python\"\n");
  std::string key = env.registry_root() + "\\Packages\\" + kx::com::FormatGuid(pkg) + "\\SatelliteDll";
  win::registry::SetValue(win::Hive::LocalMachine, key, "Path", dir.string());
  win::registry::SetValue(win::Hive::LocalMachine, key, "DllName", std::string("fakeui.Dll"));
  ASSERT_EQ(shell->LoadUILibrary(pkg, 0, &h), S_OK);
  EXPECT_EQ(win::LoadString(h, 31), u"Python");
  // The handle belongs to the caller, who gives it back once the string has been read.
  EXPECT_TRUE(win::FreeResourceHandle(h));
}

}  // namespace

// The shell window: its control gets the editor's font and the Python colours once.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>

#include <gtest/gtest.h>

#include "host/shell/environment.h"
#include "host/shell/font_color_storage.h"
#include "host/shell/ui_shell.h"
#include "project/package/package_ids.h"
#include "project/windows/shell_window.h"
#include "tests/support/test_env.h"

namespace {

using kx::com::ComPtr;

// Loads the control's library and calls its exported DllRegisterServer, which both tests do before
// creating a window. It returns void because the ASSERT macros need that, and nothing closes the
// library handle.
void RegisterShellControl() {
  void* lib = ::dlopen((kxtest::LibDir() / "libkxshellctl.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer"));
  ASSERT_EQ(reg(), S_OK);
}

void SetComment(kx::host::Environment& env, COLORREF colour) {
  auto* storage = env.Builtin<kx::host::FontAndColorStorage>();
  ASSERT_EQ(storage->OpenCategory(GUID_TextEditorColorCategory, 0), S_OK);
  // Each value follows its validity flag, so only the foreground colour is marked as set;
  // background and font flags are not.
  ColorableItemInfo info{TRUE, colour, FALSE, 0, FALSE, 0};
  ASSERT_EQ(storage->SetItem(u"Comment", &info), S_OK);
  storage->CloseCategory();
}

std::array<LONG, 3> StyleColour(IInteractiveShell* shell, LONG style) {
  // The HRESULT is dropped, so a call that writes nothing leaves -1 in each slot, which matches no
  // real colour component.
  std::array<LONG, 3> rgb{-1, -1, -1};
  shell->GetStyleColor(style, &rgb[0], &rgb[1], &rgb[2]);
  return rgb;
}

TEST(ShellWindow, CommentColourReachesBothCommentStylesAndOnlyOnce) {
  RegisterShellControl();
  kx::host::Environment env;
  // The colour must be stored before the window is shown, because a later ShowShell does not apply
  // it again.
  SetComment(env, RGB(0, 255, 0));
  kx::project::ShellWindow window(env.site());
  ASSERT_TRUE(window.CreateControl());
  ASSERT_EQ(window.ShowShell(), S_OK);
  auto shell = ComPtr<IUnknown>(window.control()).As<IInteractiveShell>();
  ASSERT_TRUE(shell);
  EXPECT_EQ(StyleColour(shell.Get(), 1), (std::array<LONG, 3>{0, 255, 0}));
  EXPECT_EQ(StyleColour(shell.Get(), 12), (std::array<LONG, 3>{0, 255, 0}));
  LONG r, g, b;
  EXPECT_EQ(shell->GetStyleColor(6, &r, &g, &b), E_INVALIDARG) << "no colour item sets style 6";
  kx::com::Bstr face;
  SHORT points = 0;
  ASSERT_EQ(shell->GetFont(face.Put(), &points), S_OK);
  EXPECT_EQ(face.View(), u"Courier New");
  EXPECT_EQ(points, 10);

  // Shown again: the same window, and the colours are not applied a second time.
  shell->SetStyleColor(1, 255, 0, 0);
  // Style 1 was just set to red by hand. If this second call applied the stored colours again, it
  // would read 0, 255, 0 instead of 255, 0, 0.
  ASSERT_EQ(window.ShowShell(), S_OK);
  EXPECT_EQ(StyleColour(shell.Get(), 1), (std::array<LONG, 3>{255, 0, 0}));
  EXPECT_EQ(env.Builtin<kx::host::UIShell>()->Frames().size(), 1u);
  auto* frame = env.Builtin<kx::host::UIShell>()->Frame(kx::project::GUID_InteractiveShellToolWindow);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->object(), window.control());
}

TEST(ShellWindow, ControlRunsTheInterpreterOnTheGivenStreams) {
  RegisterShellControl();
  kx::host::Environment env;
  kx::project::ShellWindow window(env.site());
  ASSERT_TRUE(window.CreateControl());
  auto shell = ComPtr<IUnknown>(window.control()).As<IInteractiveShell>();
  auto dir = kxtest::MakeTempDir("shell");
  kxtest::WriteFile(dir / "in.txt", "x = 6\nprint(x * 7)\nimport sys; sys.exit(4)\n");
  int in = ::open((dir / "in.txt").c_str(), O_RDONLY);
  int out = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Starts at a value the script does not exit with, so 4 can only come from Interact.
  LONG code = -1;
  // The same descriptor serves as both the second and third stream, so extra text on either would
  // break the exact match with the printed 6 * 7.
  ASSERT_EQ(shell->Interact(in, out, out, &code), S_OK);
  ::close(in);
  ::close(out);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(kxtest::ReadFile(dir / "out.txt"), "42\n");
}

}  // namespace

#pragma once
// The project package's numbered texts (UI library kxprojectui) and the
// error-info facility the project reports through.
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace kx::project {

// The text with that number; empty when the library or the text is missing.
std::u16string UiString(unsigned id);
// The text with each "%s" replaced, in turn, by the arguments.
std::u16string FormatUiString(unsigned id, std::u16string_view arg, std::u16string_view arg2 = {});
// Hands the error code and the formatted text to the error-info facility (the
// thread's error information, source "Kestrix") and returns the code.
HRESULT ReportError(HRESULT hr, unsigned id, std::u16string_view arg = {}, std::u16string_view arg2 = {});

}  // namespace kx::project

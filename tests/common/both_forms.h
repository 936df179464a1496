#pragma once
// Runs a path or text function on the narrow and the wide form of the same input
// and checks both against one expected (UTF-8) answer, so every table case covers
// both overloads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/text.h"

namespace kxtest {

template <class F>
void ExpectBothForms(F f, std::string_view in, std::string_view want) {
  EXPECT_EQ(f(in), want) << "narrow, input \"" << in << '"';
  const std::u16string wide = f(std::u16string_view(kx::AnsiToWide(in)));
  EXPECT_EQ(kx::WideToAnsi(wide), want) << "wide, input \"" << in << '"';
}

template <class F>
void ExpectBothForms(F f, std::string_view a, std::string_view b, std::string_view want) {
  EXPECT_EQ(f(a, b), want) << "narrow, inputs \"" << a << "\", \"" << b << '"';
  const std::u16string wide =
      f(std::u16string_view(kx::AnsiToWide(a)), std::u16string_view(kx::AnsiToWide(b)));
  EXPECT_EQ(kx::WideToAnsi(wide), want) << "wide, inputs \"" << a << "\", \"" << b << '"';
}

template <class F>
void ExpectBothFormsTrue(F f, std::string_view in, bool want) {
  EXPECT_EQ(f(in), want) << "narrow, input \"" << in << '"';
  EXPECT_EQ(f(std::u16string_view(kx::AnsiToWide(in))), want) << "wide, input \"" << in << '"';
}

}  // namespace kxtest

#pragma once
// Text as the requester holds it (UTF-16) and as the XML-RPC library takes it
// (wchar_t, one code point each on this platform).
#include <string>

namespace kx::requester {

// Surrogate pairs become one code point; a lone surrogate becomes U+FFFD.
std::wstring ToWide(const std::u16string& s);
// Code points above U+FFFF become surrogate pairs.
std::u16string FromWide(const wchar_t* s);

}  // namespace kx::requester

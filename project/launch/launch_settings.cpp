/*
 * Reads texts from the machine settings and the project file into values, and derives the
 * interpreter switches and the startup script from what it is given. Only DefaultListenerPort
 * reaches outside, to the registry; the other functions depend on their arguments alone. Text that
 * cannot be read gives zero or false, not an error.
 */
#include "project/launch/launch_settings.h"

#include <cstdlib>

#include "platform/win/registry.h"

namespace kx::launch {

namespace {
constexpr char kSettingsKey[] = "SOFTWARE\\Mavrel\\Kestrix";
}  // namespace

std::int32_t ListenerPortFromSetting(const std::optional<std::string>& value) {
  // Only missing or empty text gives 9000: "abc" has no digits, reads as 0, and that 0 is kept.
  if (!value || value->empty()) return 9000;
  return static_cast<std::int32_t>(std::strtol(value->c_str(), nullptr, 10));
}

std::int32_t DefaultListenerPort() {
  return ListenerPortFromSetting(win::registry::GetString(win::Hive::LocalMachine, kSettingsKey,
                                                          "RemoteWatcherPort"));
}

std::u16string InterpreterSwitches(const LaunchSettings& s) {
  std::u16string out;
  if (s.dontImplyImportSite) out += u" -S";
  if (s.unbufferedBinary) out += u" -u";
  if (s.verbose) out += u" -v";
  return out;
}

const char16_t* FlagText(bool value) { return value ? u"T" : u"F"; }
bool FlagFromText(std::u16string_view text) { return !text.empty() && text[0] == u'T'; }

std::int16_t PortFromText(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - u'0');  // wraps like the C conversion
  if (negative) value = 0u - value;
  // Keeps the low 16 bits as a signed value: "40000" becomes 40000 - 65536 = -25536, and "70000"
  // becomes 4464.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::optional<std::size_t> FindStartupScript(const std::vector<std::u16string>& fileNames,
                                             const std::vector<std::u16string>& extensions) {
  for (std::size_t i = 0; i < fileNames.size(); ++i)
    for (const auto& ext : extensions) {
      const auto& name = fileNames[i];
      // The size test comes first: for a name shorter than the extension the subtraction would
      // wrap and compare would throw.
      if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) return i;
    }
  return std::nullopt;
}

}  // namespace kx::launch

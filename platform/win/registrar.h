#pragma once
// Registry scripts, as components embed them to describe their registration:
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {DC47EAA3-CFB8-438A-86D5-2776675C2FAB} = s 'Requester Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Root keys HKCR, HKCU, HKLM (or their long names). A key is a name (a word, or
// text in single quotes with '' for a quote) with an optional default value
// (`= s 'text'` or `= d 123`) and an optional body in braces holding subkeys and
// named values (`val Name = s 'text'`, `val Count = d 0x10`). A key may be marked:
//   ForceRemove  register deletes the key's whole tree first; unregister deletes it.
//   NoRemove     unregister keeps the key but still removes what the script put below it.
//   Delete       register deletes the key's tree; unregister leaves it alone.
// An unmarked key is removed on unregister only when nothing but what the script
// put there is left in it. Keywords, root names and value types ignore case.
// %NAME% in names and texts is replaced from the replacement table, %% is a percent
// sign; the replacement text is taken literally, never read as script.
//
// A script is parsed completely before anything is written and then applied as one
// registry transaction, so a malformed script changes nothing.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace win::registrar {

// Replacement variables by name (e.g. "MODULE" -> the component's path).
using Replacements = std::map<std::string, std::string>;

// A malformed script: the message names the line and what was expected there.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& what);
  int line() const { return line_; }

 private:
  int line_;
};

// What one run did.
struct Changes {
  int keys_created = 0;
  int keys_removed = 0;  // key trees deleted, each counted once
  int values_set = 0;
  int values_removed = 0;
};

// Both throw ScriptError for a bad script and win::RegistryError when the registry
// cannot be read or written; in either case the registry is unchanged.
Changes Register(std::string_view script, const Replacements& replacements = {});
Changes Unregister(std::string_view script, const Replacements& replacements = {});

// Parses the script without touching the registry; throws ScriptError.
void Check(std::string_view script, const Replacements& replacements = {});

}  // namespace win::registrar

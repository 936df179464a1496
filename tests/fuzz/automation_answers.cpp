// What the Python automation objects answer: the bridge's JSON result turned into a
// VARIANT (as a call's result or out value), and the completion object's answer
// strings turned into completion entries, for every result command.
//
// Input: the first byte picks the reader; the rest is the answer. Object references
// ("$obj") need a live child and are left to the bridge's own tests.
#include <nlohmann/json.hpp>

#include "automation/json_variant.h"
#include "langsvc/completion_list.h"
#include "platform/com/variant.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = kxfuzz::Text(data + 1, size - 1);
  if (data[0] & 1) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || text.find("$obj") != std::string_view::npos) return 0;
    VARIANT v;
    if (SUCCEEDED(kx::automation::JsonToVariant(j, nullptr, "fuzz", &v))) {
      nlohmann::json back;
      kx::automation::VariantToJson(v, &back);
      VariantClear(&v);
    }
    return 0;
  }
  std::u16string answer;
  for (unsigned char c : text) answer += c == 0xFF ? u'\xD83D' : char16_t(c);
  for (DWORD command = 262; command <= 271; ++command) {
    const char16_t separator = kx::langsvc::SeparatorOf(command);
    for (const auto& e : kx::langsvc::ParseCompletionAnswer(answer, separator, command))
      KXFUZZ_CHECK(e.name.size() <= answer.size() || e.name == u"????", "an entry longer than its answer");
  }
  return 0;
}

// Requester answers: the whole XML-RPC response decoded into the records, through
// every method that reads one (the network replaced by the fuzz input).
#include "requester/requester_calls.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kx::requester;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RequesterCalls* calls = [] {
    auto* c = new RequesterCalls;
    c->Connect("localhost", "1", u"cookie");
    return c;
  }();
  std::string answer(kxfuzz::Text(data, size));
  calls->SetTransport([&](std::string_view) { return answer; });
  bool alive = false;
  std::u16string text;
  std::vector<PropertyRecord> props;
  PropertyRecord prop;
  std::vector<FrameRecord> frames;
  std::int32_t n = 0;
  calls->Hello(&alive);
  calls->GetContextNamesAsString(0, &text);
  calls->GetContext(u"Locals", 0, 10, &props);
  calls->GetChildrenInfos(0, u"x", 16, &props);
  calls->GetContextRows(u"locals", 0, 10, &props);
  calls->GetChildrenRows(0, u"x", 10, 2, 5, &props);
  calls->GetDebugPropertyInfo(0, u"x", 10, &prop);
  calls->SetDebugProperty(0, u"x", u"1", 10);
  calls->GetNumFrames(&n);
  calls->GetFrames(&frames);
  calls->ResumeExecution(1);
  calls->AddBreakpoint(u"/a.py", 3, false, u"", &n);
  calls->GetSourceCode(u"/a.py", &text);
  // A failed call always says why.
  KXFUZZ_CHECK(!calls->error().fault || !calls->error().text.empty());
  return 0;
}

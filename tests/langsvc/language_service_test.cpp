// The language service's colours: colour classes, the colorizer over a real
// StyleEngine created through the local registry, and closed-service answers.
#include "langsvc/language_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/local_registry.h"
#include "host/editor/text_buffer.h"
#include "platform/com/bstr.h"
#include "tests/style/style_component.h"

// Counts allocations, to show that colouring a line allocates nothing (not
// under AddressSanitizer, which owns operator new).
namespace {
// Builds the language service directly over a small site and an in-memory string table, so each
// test decides what the service can reach. For colouring, the service asks the site for the local
// registry, creates the engine there and returns a colorizer, which writes one colour number per
// character plus one for the line end and returns the state for the next line. The fixture
// registers the engine beforehand; the failure test needs a home where it is not registered. The
// counter here is fed by the replaced operator new and read by the allocation test.
std::atomic<long> g_allocations{0};
}
#if defined(__SANITIZE_ADDRESS__)
// The macro is defined either way because the allocation test reads it in an ordinary if, which
// has to compile in both builds.
#define KX_COUNTING_NEW 0
#else
#define KX_COUNTING_NEW 1
// Replaces the global operator new. The default array form calls this one, so arrays are counted
// too; direct malloc calls are not.
void* operator new(std::size_t n) {
  // Atomic, since any thread may allocate.
  ++g_allocations;
  // malloc(0) may return null, which would look like exhausted memory, while new has to return a
  // usable pointer even for 0 bytes. Such a request therefore takes 1 byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// GCC 12 takes the replaced pair for a mismatch once it inlines both into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may call this sized form instead of the plain one. Both must end in free, because
// the memory came from malloc.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace kx::langsvc {
namespace {

using kx::com::ComPtr;

// The environment's service provider, offering the local registry or not.
class Site final : public kx::com::Object<IServiceProvider> {
 public:
  explicit Site(bool withRegistry) : withRegistry_(withRegistry) {}
  HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override {
    // Checked before anything is written through the pointer. The result is then cleared, so a
    // refused request leaves null behind.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // GetColorizer hands this same code on to its caller, which the failure test relies on.
    if (!withRegistry_ || service != SID_SLocalRegistry) return E_NOINTERFACE;
    // The temporary holds the registry until the end of the statement. A successful QueryInterface
    // adds the caller's reference, which keeps the object alive; a refused one lets it go.
    return kx::com::Make<kx::host::LocalRegistry>()->QueryInterface(riid, ppv);
  }

 private:
  bool withRegistry_;
};

// Passing this table keeps a test independent of the installed kxlangui library, which the service
// uses when no table is given.
win::ResourceLibrary Ui() {
  return win::ResourceLibrary::FromText("string 111 \"Python\"\nstring 118 \".py\"\n");
}

// Takes ownership of the BSTR. The text is copied before the free, since the view points into the
// string's own memory.
std::u16string Take(BSTR b) {
  std::u16string s(kx::com::BstrView(b));
  SysFreeString(b);
  return s;
}

TEST(LanguageService, ColorClassesAndTheirDefaults) {
  auto service = kx::com::Make<LanguageService>(nullptr, kx::com::Make<Site>(true).Get(), Ui());
  int count = 0;
  ASSERT_EQ(service->GetItemCount(&count), S_OK);
  EXPECT_EQ(count, 9);
  struct Want {
    const char16_t* name;
    COLORINDEX fg;
  } want[] = {{u"Keyword", CI_BLUE},         {u"Comment", CI_DARKGREEN},   {u"Identifier", CI_USERTEXT_FG},
              {u"String", CI_USERTEXT_FG},   {u"Number", CI_USERTEXT_FG},  {u"Triple quote", CI_USERTEXT_FG},
              {u"Class name", CI_DARKGREEN}, {u"Function name", CI_BLUE},  {u"Operator", CI_USERTEXT_FG}};
  // Items count from 1, so item i is checked against want[i - 1]. The same numbers appear in the
  // colorizer's output, for instance 1 for a keyword and 9 for an operator; 0 there is plain text
  // and has no item.
  for (int i = 1; i <= 9; ++i) {
    ComPtr<IVsColorableItem> item;
    ASSERT_EQ(service->GetColorableItem(i, item.Put()), S_OK) << i;
    BSTR name = nullptr;
    ASSERT_EQ(item->GetDisplayName(&name), S_OK);
    EXPECT_EQ(Take(name), want[i - 1].name);
    COLORINDEX fg, bg;
    ASSERT_EQ(item->GetDefaultColors(&fg, &bg), S_OK);
    EXPECT_EQ(fg, want[i - 1].fg) << i;
    EXPECT_EQ(bg, CI_USERTEXT_BK);
    // Starts at 7 so that the expected 0 must have been written by the call.
    DWORD flags = 7;
    EXPECT_EQ(item->GetDefaultFontFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0u);
  }
  ComPtr<IVsColorableItem> item;
  // 0 and 10 are the nearest indexes outside the range 1 to 9.
  EXPECT_EQ(service->GetColorableItem(0, item.Put()), E_INVALIDARG);
  EXPECT_EQ(service->GetColorableItem(10, item.Put()), E_INVALIDARG);
  EXPECT_EQ(service->GetColorableItem(1, nullptr), E_POINTER);
}

TEST(LanguageService, NameAndExtensionsFromTheResourceLibrary) {
  auto service = kx::com::Make<LanguageService>(nullptr, nullptr, Ui());
  BSTR s = nullptr;
  ASSERT_EQ(service->GetLanguageName(&s), S_OK);
  EXPECT_EQ(Take(s), u"Python");
  ASSERT_EQ(service->GetFileExtensions(&s), S_OK);
  EXPECT_EQ(Take(s), u".py");
  EXPECT_EQ(service->GetLanguageName(nullptr), E_POINTER);
  EXPECT_EQ(service->GetFileExtensions(nullptr), E_POINTER);

  // The installed kxlangui library holds the same texts.
  auto installed = kx::com::Make<LanguageService>(nullptr, nullptr);
  ASSERT_EQ(installed->GetLanguageName(&s), S_OK);
  EXPECT_EQ(Take(s), u"Python");
  ASSERT_EQ(installed->GetFileExtensions(&s), S_OK);
  EXPECT_EQ(Take(s), u".py");
}

TEST(LanguageService, EveryCallAfterCloseIsUnexpected) {
  auto service = kx::com::Make<LanguageService>(nullptr, kx::com::Make<Site>(true).Get(), Ui());
  service->Close();
  BSTR s = nullptr;
  int count = 0;
  ComPtr<IVsColorableItem> item;
  ComPtr<IVsColorizer> colorizer;
  IVsCodeWindowManager* manager = nullptr;
  auto buffer = kx::com::Make<kx::host::TextBuffer>();
  EXPECT_EQ(service->GetLanguageName(&s), E_UNEXPECTED);
  EXPECT_EQ(service->GetFileExtensions(&s), E_UNEXPECTED);
  EXPECT_EQ(service->GetColorizer(buffer.Get(), colorizer.Put()), E_UNEXPECTED);
  // The window is null, and the answer is still E_UNEXPECTED: the closed state is reported ahead
  // of a bad argument.
  EXPECT_EQ(service->GetCodeWindowManager(nullptr, &manager), E_UNEXPECTED);
  EXPECT_EQ(service->GetItemCount(&count), E_UNEXPECTED);
  EXPECT_EQ(service->GetColorableItem(1, item.Put()), E_UNEXPECTED);
}

TEST(LanguageService, GetColorizerFailuresLeaveNothingBehind) {
  auto buffer = kx::com::Make<kx::host::TextBuffer>();
  ComPtr<IVsColorizer> colorizer;

  auto noRegistry = kx::com::Make<LanguageService>(nullptr, kx::com::Make<Site>(false).Get(), Ui());
  EXPECT_EQ(noRegistry->GetColorizer(buffer.Get(), colorizer.Put()), E_NOINTERFACE);

  // The engine is not registered in this KESTRIX_HOME.
  auto service = kx::com::Make<LanguageService>(nullptr, kx::com::Make<Site>(true).Get(), Ui());
  EXPECT_EQ(service->GetColorizer(buffer.Get(), colorizer.Put()), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(colorizer);
  // The engine could not be created, so the service must not keep a half-built engine or source
  // that a later call would take for a working one.
  EXPECT_EQ(service->currentEngine(), nullptr);
  EXPECT_EQ(service->currentSource(), nullptr);
  EXPECT_EQ(service->GetColorizer(nullptr, colorizer.Put()), E_INVALIDARG);
  EXPECT_EQ(service->GetColorizer(buffer.Get(), nullptr), E_POINTER);
}

// Gives each test a five-line buffer with a live colorizer. The engine is registered before the
// service asks for it, and a failed assertion in SetUp keeps the test body from running.
class ColorizerTest : public testing::Test {
 protected:
  void SetUp() override {
    kxtest::RegisterStyleComponent();
    service = kx::com::Make<LanguageService>(nullptr, kx::com::Make<Site>(true).Get(), Ui());
    buffer = kx::com::Make<kx::host::TextBuffer>();
    buffer->SetText(
        u"class A:  # c\n"          // 0
        u"\n"                       // 1
        u"    s = \"\"\"doc\n"      // 2
        u"more\"\"\" + 'x' + \"y\n"  // 3
        u"## block 1.5 def f(): []");  // 4
    ASSERT_EQ(service->GetColorizer(buffer.Get(), colorizer.Put()), S_OK);
    ASSERT_TRUE(colorizer);
  }

  // Colours line `line` as the editor would; `length` defaults to its length.
  std::vector<ULONG> Colour(LONG line, LONG* result, LONG length = -1, LONG state = 99) {
    if (length < 0) length = static_cast<LONG>(buffer->LineText(line).size());
    // One entry more than the line has characters, for the line end. The 0xEE filling shows up in
    // a comparison wherever the colorizer wrote nothing.
    std::vector<ULONG> attrs(length + 1, 0xEE);
    *result = colorizer->ColorizeLine(line, length, buffer->LineText(line).c_str(), state, attrs.data());
    return attrs;
  }

  ComPtr<LanguageService> service;
  ComPtr<kx::host::TextBuffer> buffer;
  ComPtr<IVsColorizer> colorizer;
};

TEST_F(ColorizerTest, ColoursEachCharacterByItsStyle) {
  BOOL flag = FALSE;
  EXPECT_EQ(colorizer->GetStateMaintenanceFlag(&flag), S_OK);
  EXPECT_EQ(flag, TRUE);
  // Starts at -1 so that the expected 0 must come from the call.
  LONG start = -1;
  EXPECT_EQ(colorizer->GetStartState(&start), S_OK);
  EXPECT_EQ(start, 0);
  EXPECT_NE(service->currentEngine(), nullptr);
  EXPECT_NE(service->currentSource(), nullptr);
  EXPECT_TRUE(service->currentSource()->initialized());

  LONG result = 0;
  // "class" gives five 1s, A is a class name (7), the colon an operator (9), and "# c" three 2s.
  // The last 0 is the line end: 13 characters, 14 entries. The returned state is 0 although Colour
  // passes 99 in, so it comes from the engine.
  EXPECT_EQ(Colour(0, &result), (std::vector<ULONG>{1, 1, 1, 1, 1, 0, 7, 9, 0, 0, 2, 2, 2, 0}));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Colour(2, &result), (std::vector<ULONG>{0, 0, 0, 0, 3, 0, 9, 0, 6, 6, 6, 6, 6, 6, 0}));
  EXPECT_EQ(result, 7);  // the line ends inside """
  // Triple quote, then a closed and an unclosed one-quote string: all strings.
  EXPECT_EQ(Colour(3, &result),
            (std::vector<ULONG>{6, 6, 6, 6, 6, 6, 6, 0, 9, 0, 4, 4, 4, 0, 9, 0, 4, 4, 0}));
  EXPECT_EQ(Colour(4, &result)[0], 2u);  // block comment
}

TEST_F(ColorizerTest, EmptyAndMismatchedLinesArePlain) {
  LONG result = 0;
  EXPECT_EQ(Colour(1, &result), (std::vector<ULONG>{0}));
  EXPECT_EQ(result, 0);
  // The editor's length differs from the engine's: plain, end entry included.
  EXPECT_EQ(Colour(0, &result, 5), (std::vector<ULONG>(6, 0)));
  // A line the engine does not have: plain, and the state passed in comes back.
  std::vector<ULONG> attrs(4, 0xEE);
  EXPECT_EQ(colorizer->ColorizeLine(40, 3, u"abc", 5, attrs.data()), 5);
  EXPECT_EQ(attrs, (std::vector<ULONG>(4, 0)));
}

TEST_F(ColorizerTest, StateAtEndOfLine) {
  EXPECT_EQ(colorizer->GetStateAtEndOfLine(2, 14, nullptr, 0), 7);
  EXPECT_EQ(colorizer->GetStateAtEndOfLine(3, 18, nullptr, 7), 0);
  EXPECT_EQ(colorizer->GetStateAtEndOfLine(99, 0, nullptr, 42), 42);
}

TEST_F(ColorizerTest, ColouringALineAllocatesNothing) {
  if (!KX_COUNTING_NEW) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  // Allocated before the counter is read. The longest line has 24 characters and needs 25 entries,
  // so 64 are enough for all five lines. LineText runs inside the counted stretch, so it may not
  // allocate either.
  std::vector<ULONG> attrs(64);
  long before = g_allocations.load();
  LONG sum = 0;
  for (int round = 0; round < 10; ++round)
    for (LONG line = 0; line < 5; ++line)
      sum += colorizer->ColorizeLine(line, static_cast<LONG>(buffer->LineText(line).size()), nullptr, 0,
                                     attrs.data());
  EXPECT_EQ(g_allocations.load(), before);
  EXPECT_GT(sum, 0);
}

TEST_F(ColorizerTest, CloseColorizerClosesTheBufferSource) {
  // Taking the source leaves the service without one. The test's own reference lets it look at the
  // source after the colorizer has closed it.
  ComPtr<BufferSource> source = service->TakeCurrentSource();
  ASSERT_TRUE(source);
  EXPECT_EQ(service->currentSource(), nullptr);
  colorizer->CloseColorizer();
  EXPECT_TRUE(source->closed());
  EXPECT_EQ(source->engine(), nullptr);
  LONG result = 0;
  // A closed colorizer treats a line like one the engine doesn't have: 13 characters and the end
  // entry are plain, and the state 3 is returned unchanged.
  EXPECT_EQ(Colour(0, &result, -1, 3), std::vector<ULONG>(14, 0));
  EXPECT_EQ(result, 3);
  LONG start = 0;
  EXPECT_EQ(colorizer->GetStartState(&start), E_UNEXPECTED);
  colorizer->CloseColorizer();  // twice is harmless
}

}  // namespace
}  // namespace kx::langsvc

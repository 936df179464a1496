// The language server's incremental sync: a document opened and then edited range
// by range must hold the text the edits describe, split into the same lines and
// styled the same as a document freshly opened with that text.
//
// Input: the opening text up to the first NUL byte, then edits, each five bytes
// (start line, start character, end line, end character, text length) and the text.
// Bytes stand for the characters U+0000-U+00FD; 0xFE and 0xFF for the two halves
// of a surrogate pair.

#include <vector>

#include "host/lsp/document.h"
#include "platform/com/comptr.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/style_engine.h"

using kx::lsp::Document;
using kx::lsp::Position;

namespace {

std::unique_ptr<Document> Open(const std::u16string& text) {
  auto doc = std::make_unique<Document>("python", 1, text);
  kx::com::ComPtr<IStyleEngine> engine;
  if (FAILED(kxfuzz::CreateStyleEngine(engine.Put()))) kxfuzz::Finding("no StyleEngine");
  doc->Attach(std::move(engine));
  return doc;
}

char16_t Char(std::uint8_t b) { return b == 0xFE ? u'\xD83D' : b == 0xFF ? u'\xDE00' : char16_t(b); }

// Offsets where each line starts, by the line break rules (CR LF, LF, CR).
std::vector<std::size_t> LineStarts(const std::u16string& t) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
    if (t[i] == u'\r' || t[i] == u'\n') starts.push_back(i + 1);
  }
  return starts;
}

std::size_t Offset(const std::u16string& t, const std::vector<std::size_t>& starts, Position p) {
  std::size_t o = starts[std::size_t(p.line)] + std::size_t(p.character);
  return o > t.size() ? t.size() : o;
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

void ExpectSame(Document& doc, const std::u16string& text) {
  auto fresh = Open(text);
  KXFUZZ_CHECK(doc.LineCount() == fresh->LineCount(), "line count after edits: " + Narrow(text));
  for (LONG i = 0; i < doc.LineCount(); ++i) {
    KXFUZZ_CHECK(doc.LineText(i) == fresh->LineText(i), "line text after edits");
    LONG a = 0, b = 0;
    doc.engine()->GetLineState(i, &a);
    fresh->engine()->GetLineState(i, &b);
    KXFUZZ_CHECK(a == b, "line state after edits");
    const BYTE* sa = nullptr;
    const BYTE* sb = nullptr;
    LONG na = 0, nb = 0;
    doc.engine()->GetLineStyles(i, 0, &sa, &na);
    std::vector<BYTE> styles(sa, sa + na);
    fresh->engine()->GetLineStyles(i, 0, &sb, &nb);
    KXFUZZ_CHECK(std::vector<BYTE>(sb, sb + nb) == styles, "line styles after edits");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  std::u16string text;
  while (i < size && data[i] != 0) text += Char(data[i++]);
  ++i;
  auto doc = Open(text);
  ExpectSame(*doc, text);
  while (i + 5 <= size) {
    kx::lsp::Range range{{data[i], data[i + 1]}, {data[i + 2], data[i + 3]}};
    std::size_t length = data[i + 4];
    i += 5;
    std::u16string insert;
    for (; length > 0 && i < size; --length) insert += Char(data[i++]);

    const Position start = kx::lsp::Resolve(doc->buffer(), range.start);
    const Position end = kx::lsp::Resolve(doc->buffer(), range.end);
    const auto starts = LineStarts(text);
    const std::size_t s = Offset(text, starts, start), e = Offset(text, starts, end);
    HRESULT hr = doc->Edit(range, insert);
    // Refused when inverted as sent, before clamping could hide it, or after.
    if (range.end < range.start || end < start) {
      KXFUZZ_CHECK(FAILED(hr), "an inverted range was applied");
      KXFUZZ_CHECK(doc->buffer()->Text() == text, "an inverted range changed the text");
      continue;
    }
    KXFUZZ_CHECK(SUCCEEDED(hr), "an edit failed");
    std::u16string next = text.substr(0, s) + insert + text.substr(e);
    text = std::move(next);
    KXFUZZ_CHECK(doc->buffer()->Text() == text, "the buffer does not hold the edited text");
    ExpectSame(*doc, text);
  }
  return 0;
}

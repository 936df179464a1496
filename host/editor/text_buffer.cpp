/*
 * Holds text as a list of lines, each with its own line end, and keeps at least one line at all
 * times. Reads check their positions against that list. An edit goes through ReplaceLines, which
 * splices the lines, joins split line breaks, moves the markers and only then tells the sinks.
 * Markers and sinks are held by reference, while a marker has just a plain pointer back to the
 * buffer.
 */
#include "host/editor/text_buffer.h"

#include <fstream>
#include <sstream>

#include "host/editor/text_marker.h"
#include "platform/win/codepage.h"

namespace kx::host {
namespace {

std::u16string_view EolText(int eol) {
  switch (eol) {
    case eolCRLF: return u"\r\n";
    case eolCR: return u"\r";
    case eolLF: return u"\n";
  }
  // eolNONE ends up here, so a last line without a break adds nothing to Text().
  return u"";
}

}  // namespace

TextBuffer::TextBuffer() : lines_(1) {}

TextBuffer::~TextBuffer() {
  // Callers may still hold markers after the buffer is gone, so each one must lose its plain
  // buffer pointer. Clients get OnBeforeBufferClose, and Detach(false) then spares them a second
  // notice.
  for (auto& m : markers_) {
    if (m->client()) m->client()->OnBeforeBufferClose();
    m->Detach(false);
  }
}

HRESULT TextBuffer::CreateLineMarker(long iMarkerType, LONG iStartLine, LONG iStartIndex, LONG iEndLine,
                                     LONG iEndIndex, IVsTextMarkerClient* pClient, IVsTextLineMarker** ppMarker) {
  if (ppMarker) *ppMarker = nullptr;
  if (!ValidPosition(iStartLine, iStartIndex) || !ValidPosition(iEndLine, iEndIndex) || iEndLine < iStartLine ||
      (iEndLine == iStartLine && iEndIndex < iStartIndex))
    return E_INVALIDARG;
  auto marker = kx::com::Make<TextMarker>(this, iMarkerType, TextSpan{iStartLine, iStartIndex, iEndLine, iEndIndex},
                                          pClient);
  markers_.push_back(marker);
  // The list keeps its own reference, so the marker lives on even when the caller asks for no
  // pointer.
  if (ppMarker) *ppMarker = marker.Detach();
  return S_OK;
}

HRESULT TextBuffer::CountMarkers(LONG* pcMarkers) {
  if (!pcMarkers) return E_POINTER;
  *pcMarkers = static_cast<LONG>(markers_.size());
  return S_OK;
}

void TextBuffer::DropMarker(TextMarker* marker) {
  std::erase_if(markers_, [&](const auto& m) { return m.Get() == marker; });
}

// Cuts at CR, LF or CRLF and gives lastEol to the final piece. The result is never empty: "a\r\nb"
// gives "a" with CRLF and "b" with lastEol, "a\n" gives "a" and an empty line, and empty text
// gives one empty line.
std::vector<TextBuffer::Line> TextBuffer::SplitLines(std::u16string_view text, int lastEol) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\n' && text[i] != u'\r') continue;
    int eol = eolLF;
    if (text[i] == u'\r') {
      eol = i + 1 < text.size() && text[i + 1] == u'\n' ? eolCRLF : eolCR;
    }
    lines.push_back({std::u16string(text.substr(start, i - start)), eol});
    // Steps over the LF of a CRLF pair, which would otherwise count as a second break.
    if (eol == eolCRLF) ++i;
    start = i + 1;
  }
  lines.push_back({std::u16string(text.substr(start)), lastEol});
  return lines;
}

void TextBuffer::SetText(std::u16string_view text) { lines_ = SplitLines(text, eolNONE); }

bool TextBuffer::LoadFile(const std::filesystem::path& file) {
  // Binary mode keeps the file's CR and LF bytes as they are, so the line ends can be told apart.
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  SetText(win::Utf8ToUtf16(ss.str()));
  return true;
}

std::u16string TextBuffer::Text() const {
  std::u16string out;
  for (const auto& l : lines_) {
    out += l.text;
    out += EolText(l.eol);
  }
  return out;
}

DWORD TextBuffer::Advise(IVsTextLinesEvents* sink) {
  if (!sink) return 0;
  DWORD cookie = nextCookie_++;
  sinks_.push_back({cookie, kx::com::ComPtr<IVsTextLinesEvents>(sink)});
  return cookie;
}

void TextBuffer::Unadvise(DWORD cookie) {
  std::erase_if(sinks_, [&](const Sink& s) { return s.cookie == cookie; });
}

HRESULT TextBuffer::AdviseTextLinesEvents(IVsTextLinesEvents* pSink, DWORD* pdwCookie) {
  if (!pSink || !pdwCookie) return E_POINTER;
  *pdwCookie = Advise(pSink);
  return S_OK;
}

HRESULT TextBuffer::UnadviseTextLinesEvents(DWORD dwCookie) {
  Unadvise(dwCookie);
  return S_OK;
}

// An index equal to the line's length is valid: it is the position just before the line end. Signs
// are tested before the casts, since a negative value would turn into a huge unsigned one.
bool TextBuffer::ValidPosition(LONG line, LONG index) const {
  return line >= 0 && static_cast<std::size_t>(line) < lines_.size() && index >= 0 &&
         static_cast<std::size_t>(index) <= lines_[line].text.size();
}

HRESULT TextBuffer::GetLineCount(LONG* piLineCount) {
  if (!piLineCount) return E_POINTER;
  *piLineCount = static_cast<LONG>(lines_.size());
  return S_OK;
}

HRESULT TextBuffer::GetLengthOfLine(LONG iLine, LONG* piLength) {
  if (!piLength) return E_POINTER;
  *piLength = 0;
  if (!ValidPosition(iLine, 0)) return E_INVALIDARG;
  *piLength = static_cast<LONG>(lines_[iLine].text.size());
  return S_OK;
}

HRESULT TextBuffer::GetLineText(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex,
                                BSTR* pbstrBuf) {
  if (!pbstrBuf) return E_POINTER;
  *pbstrBuf = nullptr;
  if (!ValidPosition(iStartLine, iStartIndex) || !ValidPosition(iEndLine, iEndIndex) ||
      iEndLine < iStartLine || (iEndLine == iStartLine && iEndIndex < iStartIndex))
    return E_INVALIDARG;
  std::u16string out;
  // Line ends are added only between lines. With "ab" CRLF "cd", the span (0,1) to (1,1) gives
  // "b\r\nc".
  for (LONG l = iStartLine; l <= iEndLine; ++l) {
    const Line& line = lines_[l];
    std::size_t from = l == iStartLine ? iStartIndex : 0;
    std::size_t to = l == iEndLine ? iEndIndex : line.text.size();
    out.append(line.text, from, to - from);
    if (l != iEndLine) out += EolText(line.eol);
  }
  *pbstrBuf = kx::com::AllocBstr(out);
  // A null BSTR stands for an empty string, so null is an allocation failure only when there was
  // text to copy.
  return *pbstrBuf || out.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT TextBuffer::GetLineData(LONG iLine, LINEDATA* pLineData, MARKERDATA*) {
  if (!pLineData) return E_POINTER;
  *pLineData = LINEDATA{};
  if (!ValidPosition(iLine, 0)) return E_INVALIDARG;
  const Line& line = lines_[iLine];
  // Points into the buffer's own string without copying, so the pointer holds only until that line
  // changes. The line end is reported in iEolType and is not part of the length.
  pLineData->pszText = line.text.c_str();
  pLineData->iLength = static_cast<LONG>(line.text.size());
  pLineData->iEolType = line.eol;
  return S_OK;
}

HRESULT TextBuffer::ReleaseLineData(LINEDATA* pLineData) {
  // GetLineData allocates nothing, so clearing the struct is all there is to release.
  if (!pLineData) return E_POINTER;
  *pLineData = LINEDATA{};
  return S_OK;
}

HRESULT TextBuffer::ReplaceLines(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex,
                                 const OLECHAR* pszText, LONG iNewLen, TextSpan* pChangedSpan) {
  if (!ValidPosition(iStartLine, iStartIndex) || !ValidPosition(iEndLine, iEndIndex) ||
      iEndLine < iStartLine || (iEndLine == iStartLine && iEndIndex < iStartIndex) || iNewLen < 0 ||
      (iNewLen > 0 && !pszText))
    return E_INVALIDARG;
  std::u16string_view insert(pszText ? pszText : u"", static_cast<std::size_t>(iNewLen));

  // The first new line keeps the start line's head; the last one gets the
  // end line's tail and line end.
  const Line& endLine = lines_[iEndLine];
  // The tail and line end are copied out here because endLine refers into lines_, and the erase
  // below ends its life.
  std::u16string tail = endLine.text.substr(iEndIndex);
  std::vector<Line> fresh = SplitLines(insert, endLine.eol);
  // Measured before the tail is added, because the changed span must end where the new text ends.
  std::size_t lastLength = fresh.back().text.size();
  fresh.front().text.insert(0, lines_[iStartLine].text, 0, iStartIndex);
  // A single-line insert ends behind the kept head: "XY" put at column 2 ends at 2 + 2 = 4. With
  // several lines, the last one starts at column 0 and needs no shift.
  if (fresh.size() == 1) lastLength += iStartIndex;
  fresh.back().text += tail;

  lines_.erase(lines_.begin() + iStartLine, lines_.begin() + iEndLine + 1);
  lines_.insert(lines_.begin() + iStartLine, fresh.begin(), fresh.end());

  // The old end stays in coordinates from before the edit, while the new end refers to the spliced
  // lines. The marker and sink code needs both.
  TextLineChange change{iStartLine, iStartIndex, iEndLine, iEndIndex,
                        iStartLine + static_cast<LONG>(fresh.size()) - 1,
                        static_cast<LONG>(lastLength)};
  // A carriage return and a line feed that the edit brought together are one
  // line break, as in a fresh load of the same text: at the end of the new
  // text (it ends in CR, the old line end was LF) or at its start (it starts
  // with LF right after a line that ends in CR).
  auto joinsBreak = [&](LONG line) {
    return line > 0 && lines_[line].text.empty() && lines_[line].eol == eolLF && lines_[line - 1].eol == eolCR;
  };
  // Inserting "\r" at (0,1) in "a\nb" first gives "a" CR, an empty LF line and "b". The empty line
  // is folded into a CRLF, and the new end moves from (1,0) to (0,1).
  if (joinsBreak(change.iNewEndLine)) {
    lines_[change.iNewEndLine - 1].eol = eolCRLF;
    lines_.erase(lines_.begin() + change.iNewEndLine);
    --change.iNewEndLine;
    change.iNewEndIndex = static_cast<LONG>(lines_[change.iNewEndLine].text.size());
    if (change.iNewEndLine < change.iStartLine) {
      // The whole new text went into the line end before the start.
      change.iStartLine = change.iNewEndLine;
      change.iStartIndex = change.iNewEndIndex;
    }
  }
  if (change.iStartLine <= change.iNewEndLine && joinsBreak(change.iStartLine)) {
    const bool single = change.iStartLine == change.iNewEndLine;
    lines_[change.iStartLine - 1].eol = eolCRLF;
    lines_.erase(lines_.begin() + change.iStartLine);
    --change.iStartLine;
    --change.iNewEndLine;
    change.iStartIndex = static_cast<LONG>(lines_[change.iStartLine].text.size());
    if (single) change.iNewEndIndex = change.iStartIndex;
  }
  if (pChangedSpan)
    *pChangedSpan = {change.iStartLine, change.iStartIndex, change.iNewEndLine, change.iNewEndIndex};
  // Markers follow the text; one whose whole text went is invalid.
  std::vector<kx::com::ComPtr<TextMarker>> gone;
  for (const auto& m : markers_)
    if (!m->Follow(change)) gone.push_back(m);
  // Invalidate removes the marker from markers_, so it cannot run inside the loop above. The
  // references in gone keep each marker alive meanwhile.
  for (const auto& m : gone) m->Invalidate();
  // A sink may unadvise while being told.
  std::vector<Sink> sinks = sinks_;
  for (const auto& s : sinks) s.events->OnChangeLineText(&change, TRUE);
  return S_OK;
}

}  // namespace kx::host

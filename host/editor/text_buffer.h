#pragma once
// TextBuffer: the editor's text buffer stand-in. Lines of UTF-16 text with
// their line ends, read through IVsTextLines, changed through ReplaceLines;
// every change is reported to the advised IVsTextLinesEvents sinks.
#include "platform/vsip/persist_file.h"
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/text_lines.h"
#include "platform/vsip/text_markers.h"

namespace kx::host {

class TextMarker;

class TextBuffer final
    : public kx::com::Object<IVsTextLines, IVsTextLinesEventsAdvise, IVsTextLinesMarkers, IPersistFileFormat> {
 public:
  TextBuffer();  // one empty line
  ~TextBuffer() override;

  // Replaces the whole text without reporting a change (loading).
  void SetText(std::u16string_view text);
  // Loads a UTF-8 file; false when it cannot be read.
  bool LoadFile(const std::filesystem::path& file);
  std::u16string Text() const;
  const std::u16string& LineText(std::size_t line) const { return lines_[line].text; }

  // The document's file name (what GetCurFile gives; none when empty).
  void set_file_name(std::u16string name) { fileName_ = std::move(name); }
  HRESULT GetCurFile(LPOLESTR* ppszFilename, DWORD* pnFormatIndex) override;
  // The rest of the persistence contract is the document window's, not the buffer's.
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty(BOOL*) override { return E_NOTIMPL; }
  HRESULT InitNew(DWORD) override { return E_NOTIMPL; }
  HRESULT Load(LPCOLESTR, DWORD, BOOL) override { return E_NOTIMPL; }
  HRESULT Save(LPCOLESTR, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT GetFormatList(LPOLESTR*) override { return E_NOTIMPL; }

  // Sinks are told of every change; the cookie is never 0.
  DWORD Advise(IVsTextLinesEvents* sink);
  void Unadvise(DWORD cookie);

  HRESULT AdviseTextLinesEvents(IVsTextLinesEvents* pSink, DWORD* pdwCookie) override;
  HRESULT UnadviseTextLinesEvents(DWORD dwCookie) override;

  // IVsTextLinesMarkers: markers follow every edit until invalidated.
  HRESULT CreateLineMarker(long iMarkerType, LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex,
                           IVsTextMarkerClient* pClient, IVsTextLineMarker** ppMarker) override;
  HRESULT CountMarkers(LONG* pcMarkers) override;
  void DropMarker(TextMarker* marker);

  HRESULT GetLineCount(LONG* piLineCount) override;
  HRESULT GetLengthOfLine(LONG iLine, LONG* piLength) override;
  HRESULT GetLineText(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex,
                      BSTR* pbstrBuf) override;
  HRESULT GetLineData(LONG iLine, LINEDATA* pLineData, MARKERDATA* pMarkerData) override;
  HRESULT ReleaseLineData(LINEDATA* pLineData) override;
  HRESULT ReplaceLines(LONG iStartLine, LONG iStartIndex, LONG iEndLine, LONG iEndIndex,
                       const OLECHAR* pszText, LONG iNewLen, TextSpan* pChangedSpan) override;

 private:
  struct Line {
    std::u16string text;
    int eol = eolNONE;
  };
  static std::vector<Line> SplitLines(std::u16string_view text, int lastEol);
  bool ValidPosition(LONG line, LONG index) const;

  std::vector<Line> lines_;
  struct Sink {
    DWORD cookie;
    kx::com::ComPtr<IVsTextLinesEvents> events;
  };
  std::vector<Sink> sinks_;
  std::vector<kx::com::ComPtr<TextMarker>> markers_;
  DWORD nextCookie_ = 1;
  std::u16string fileName_;
};

}  // namespace kx::host

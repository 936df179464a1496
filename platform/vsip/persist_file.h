#pragma once
// Persistence contracts of a project: its file through IPersistFileFormat, the XML
// DOM reader and XML writer components it reads and writes that file with, and the
// environment's structured-file service for the older sectioned format. Interface
// ids the documents do not fix are ours.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IPersist : IUnknown {
  KX_INTERFACE_ID("0000010C-0000-0000-C000-000000000046", IUnknown);
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};

struct IPersistFileFormat : IPersist {
  KX_INTERFACE_ID("3AFAE242-B530-11D0-8199-00A0C91BBEE3", IPersist);
  virtual HRESULT IsDirty(BOOL* pfIsDirty) = 0;
  virtual HRESULT InitNew(DWORD nFormatIndex) = 0;
  virtual HRESULT Load(LPCOLESTR pszFilename, DWORD grfMode, BOOL fReadOnly) = 0;
  virtual HRESULT Save(LPCOLESTR pszFilename, BOOL fRemember, DWORD nFormatIndex) = 0;
  virtual HRESULT SaveCompleted(LPCOLESTR pszFilename) = 0;
  // *ppszFilename is allocated with CoTaskMemAlloc; the caller frees it.
  virtual HRESULT GetCurFile(LPOLESTR* ppszFilename, DWORD* pnFormatIndex) = 0;
  virtual HRESULT GetFormatList(LPOLESTR* ppszFormatList) = 0;
};

// ---- XML DOM reader ---------------------------------------------------------------

struct IXMLDOMNode;
struct IXMLDOMNodeList : IUnknown {
  KX_INTERFACE_ID("6EDF735B-526B-468F-8261-36D6B0349D96", IUnknown);
  virtual HRESULT get_length(LONG* listLength) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** listItem) = 0;
};

struct IXMLDOMNamedNodeMap : IUnknown {
  KX_INTERFACE_ID("F595A8BF-93E7-4B4D-BD9C-0DB58F90DD21", IUnknown);
  // S_FALSE and null when the element has no attribute of that name.
  virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;
};

struct IXMLDOMNode : IUnknown {
  KX_INTERFACE_ID("1DFDB340-51A5-4E2F-A5FA-A0332998ADE7", IUnknown);
  virtual HRESULT get_text(BSTR* text) = 0;
  // Null for nodes other than elements.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributeMap) = 0;
  // Child paths: names separated by "/", relative to this node.
  virtual HRESULT selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) = 0;
  virtual HRESULT selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
};

struct IXMLDOMDocument2 : IXMLDOMNode {
  KX_INTERFACE_ID("40E81276-F7E9-4CB7-B7DA-8D60DE3408E7", IXMLDOMNode);
  virtual HRESULT put_async(VARIANT_BOOL isAsync) = 0;
  // *isSuccessful is VARIANT_FALSE (and the result S_FALSE) when the file cannot be
  // read or does not parse.
  virtual HRESULT load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
};
inline constexpr CLSID CLSID_XMLDOMDocument = ::kx::com::Guid("F6D90F11-9C73-11D3-B32E-00C04F990BB4");

// ---- XML writer -------------------------------------------------------------------

// Writes one document element by element. Close replaces the file atomically: the
// document goes to a temporary file in the same folder first, so a failed or broken
// save leaves the old file as it was.
struct IKxXmlWriter : IUnknown {
  KX_INTERFACE_ID("95EB792C-F02E-4B0F-AF3A-4BC106584E64", IUnknown);
  virtual HRESULT Open(LPCOLESTR pszFilename) = 0;
  virtual HRESULT StartDocument() = 0;
  virtual HRESULT EndDocument() = 0;
  virtual HRESULT Comment(LPCOLESTR pszText) = 0;
  virtual HRESULT Attribute(LPCOLESTR pszName, LPCOLESTR pszValue) = 0;
  virtual HRESULT LastAttribute(LPCOLESTR pszName, LPCOLESTR pszValue) = 0;
  virtual HRESULT StartElement(LPCOLESTR pszName) = 0;
  virtual HRESULT EndElement() = 0;
  // Writes the file; fails (leaving the old file) when it cannot be written whole.
  virtual HRESULT Close() = 0;
};
inline constexpr CLSID CLSID_KxXmlWriter = ::kx::com::Guid("16D97F7B-C67E-4A51-BBCE-4654B00BC63B");

// ---- structured-file service (the older sectioned format) ------------------------

enum SectionEntryKind : DWORD {
  SECTION_ENTRY_TEXT = 1,     // a property with a text value
  SECTION_ENTRY_NUMBER = 2,   // a property with a 32-bit integer value
  SECTION_ENTRY_SECTION = 3,  // a nested section
};

struct IVsSectionReader : IUnknown {
  KX_INTERFACE_ID("EC9ABAFB-E744-44B5-8771-0B875EE6FC5C", IUnknown);
  // The next entry in file order; S_FALSE at the end of the section. Text values come
  // in *pbstrValue, numbers in *plValue, nested sections in *ppSection.
  virtual HRESULT ReadNext(SectionEntryKind* pKind, BSTR* pbstrName, BSTR* pbstrValue, LONG* plValue,
                           IVsSectionReader** ppSection) = 0;
};

struct IVsSectionWriter : IUnknown {
  KX_INTERFACE_ID("69719A79-914F-490D-A395-A3ACF375CC1C", IUnknown);
  virtual HRESULT WriteText(LPCOLESTR pszName, LPCOLESTR pszValue) = 0;
  virtual HRESULT WriteNumber(LPCOLESTR pszName, LONG lValue) = 0;
  virtual HRESULT BeginSection(LPCOLESTR pszName) = 0;
  virtual HRESULT EndSection() = 0;
  virtual HRESULT Close() = 0;
};

struct IVsStructuredFileIO : IUnknown {
  KX_INTERFACE_ID("12B43F9F-8550-4FFA-850F-FE9D4D396C20", IUnknown);
  // "Display text (*.ext)\n*.ext\n", allocated with CoTaskMemAlloc.
  virtual HRESULT BuildFormatList(LPCOLESTR pszDisplayText, LPCOLESTR pszExtension, LPOLESTR* ppszFormatList) = 0;
  // Opens a sectioned file; its format index comes back in *pnFormatIndex.
  virtual HRESULT OpenForRead(LPCOLESTR pszFilename, IVsSectionReader** ppReader, DWORD* pnFormatIndex) = 0;
  virtual HRESULT CreateForWrite(LPCOLESTR pszFilename, DWORD nFormatIndex, IVsSectionWriter** ppWriter) = 0;
};
inline constexpr GUID SID_SVsStructuredFileIO = IVsStructuredFileIO::iid;

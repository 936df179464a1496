/*
 * Declares the COM contracts between a task list and the providers that feed it. Items are pulled,
 * not pushed: the list calls EnumTaskItems on a provider and walks the enumerator, then asks the
 * single items for their text, position and state. Registration yields a cookie that names the
 * provider in later refresh and unregister calls.
 */
#pragma once
// The task list: providers register with it and hand it their items, which it
// enumerates again when a provider asks it to refresh.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/vsip/text_lines.h"

// Lower values are more urgent, so an ascending sort puts TP_HIGH first.
enum VSTASKPRIORITY : int { TP_HIGH = 0, TP_NORMAL = 1, TP_LOW = 2 };
enum VSTASKCATEGORY : int { CAT_COMMENTS = 20, CAT_CODESENSE = 30 };
// Standard task images.
inline constexpr LONG BMP_SQUIGGLE = -2;
// Negative, so it cannot collide with an index into an image list, which counts from 0.
inline constexpr LONG BMP_COMMENT = -3;

struct IVsTaskItem : IUnknown {
  KX_INTERFACE_ID("5F8B3E2A-1C4D-4B6E-8F9A-0B1C2D3E4F61", IUnknown);
  virtual HRESULT get_Priority(VSTASKPRIORITY* ptpPriority) = 0;
  virtual HRESULT Category(VSTASKCATEGORY* pCat) = 0;
  virtual HRESULT SubcategoryIndex(int* pIndex) = 0;
  virtual HRESULT ImageListIndex(LONG* pIndex) = 0;
  virtual HRESULT get_Checked(BOOL* pfChecked) = 0;
  virtual HRESULT get_Text(BSTR* pbstrName) = 0;
  virtual HRESULT Document(BSTR* pbstrMkDocument) = 0;
  virtual HRESULT Line(LONG* piLine) = 0;
  virtual HRESULT Column(LONG* piCol) = 0;
  virtual HRESULT CanDelete(BOOL* pfCanDelete) = 0;
  virtual HRESULT IsReadOnly(int field, BOOL* pfReadOnly) = 0;
  virtual HRESULT HasHelp(BOOL* pfHasHelp) = 0;
  virtual HRESULT NavigateTo() = 0;
};

// What a shown item marks in its buffer (read by editors that draw it).
struct IVsTaskItemSpan : IUnknown {
  // Separate from IVsTaskItem, so a reader queries the item for it and must handle items that do
  // not support it.
  KX_INTERFACE_ID("6A9C4F3B-2D5E-4C7F-9A0B-1C2D3E4F5A72", IUnknown);
  virtual HRESULT GetSpan(TextSpan* pSpan) = 0;
};

struct IVsEnumTaskItems : IUnknown {
  KX_INTERFACE_ID("7BAD5A4C-3E6F-4D80-AB1C-2D3E4F5A6B83", IUnknown);
  // By the COM enumerator convention, asking for 10 when 4 remain stores 4 in pceltFetched and
  // returns S_FALSE.
  virtual HRESULT Next(ULONG celt, IVsTaskItem** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Reset() = 0;
};

struct IVsTaskProvider : IUnknown {
  KX_INTERFACE_ID("8CBE6B5D-4F70-4E91-BC2D-3E4F5A6B7C94", IUnknown);
  virtual HRESULT EnumTaskItems(IVsEnumTaskItems** ppenum) = 0;
  virtual HRESULT ImageList(void** phImageList) = 0;
  virtual HRESULT SubcategoryList(ULONG cbstr, BSTR* rgbstr, ULONG* pcActual) = 0;
  virtual HRESULT ReRegistrationKey(BSTR* pbstrKey) = 0;
  virtual HRESULT OnTaskListFinalRelease(IUnknown* pTaskList) = 0;
};

struct IVsTaskList : IUnknown {
  KX_INTERFACE_ID("9DCF7C6E-5081-4FA2-8D3E-4F5A6B7C8DA5", IUnknown);
  virtual HRESULT RegisterTaskProvider(IVsTaskProvider* pProvider, DWORD* pdwProviderCookie) = 0;
  virtual HRESULT UnregisterTaskProvider(DWORD dwProviderCookie) = 0;
  virtual HRESULT RefreshTasks(DWORD dwProviderCookie) = 0;
};

// The service id equals the interface id, so one GUID serves for both arguments of QueryService.
inline constexpr GUID SID_SVsTaskList = IVsTaskList::iid;

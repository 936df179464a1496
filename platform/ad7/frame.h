/*
 * Declares how a stopped frame is described and tied to source. A stack frame yields a code
 * context (a place in the program) and a document context (a place in a file), and the two lead to
 * one another: a code context returns its document context, and a document context enumerates its
 * code contexts. Frames also lead to their thread, their properties and an expression context for
 * evaluation.
 */
#pragma once
// Stack frames and the code and document contexts that place them in a source file.
#include "platform/ad7/contract.h"

struct IDebugStackFrame2 : IUnknown {
  KX_INTERFACE_ID("CE958606-5A00-40A2-8241-212F5656C48A", IUnknown);
  virtual HRESULT GetCodeContext(IDebugCodeContext2** context) = 0;
  virtual HRESULT GetDocumentContext(IDebugDocumentContext2** context) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  // fields selects what to compute using FIF_ bits; the record reports what it really holds in
  // m_dwValidFields, which may be less than was asked for.
  virtual HRESULT GetInfo(FRAMEINFO_FLAGS fields, UINT radix, FRAMEINFO* info) = 0;
  virtual HRESULT GetPhysicalStackRange(UINT64* low, UINT64* high) = 0;
  virtual HRESULT GetExpressionContext(IDebugExpressionContext2** context) = 0;
  virtual HRESULT GetLanguageInfo(BSTR* language, GUID* languageId) = 0;
  virtual HRESULT GetDebugProperty(IDebugProperty2** property) = 0;
  // count and properties are separate outputs: the first gives the number of entries, the second
  // the enumerator that delivers them.
  virtual HRESULT EnumProperties(DEBUGPROP_INFO_FLAGS fields, UINT radix, REFGUID filter,
                                 DWORD timeout, ULONG* count,
                                 IEnumDebugPropertyInfo2** properties) = 0;
  virtual HRESULT GetThread(IDebugThread2** thread) = 0;
};

struct IDebugMemoryContext2 : IUnknown {
  KX_INTERFACE_ID("2BF695E6-DF94-41A5-AE75-547DE394647C", IUnknown);
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetInfo(CONTEXT_INFO_FIELDS fields, CONTEXT_INFO* info) = 0;
  virtual HRESULT Add(UINT64 count, IDebugMemoryContext2** result) = 0;
  virtual HRESULT Subtract(UINT64 count, IDebugMemoryContext2** result) = 0;
  // contexts is an array of contextCount entries tested under one compare rule, and matched
  // receives the zero-based index of the first that satisfies it, not a count of matches.
  virtual HRESULT Compare(CONTEXT_COMPARE compare, IDebugMemoryContext2** contexts,
                          DWORD contextCount, DWORD* matched) = 0;
};

// Extends the memory context, whose five members follow IUnknown's three, so GetDocumentContext
// sits in slot 8 counting from zero. Adding a member to the base would shift both members declared
// here.
struct IDebugCodeContext2 : IDebugMemoryContext2 {
  KX_INTERFACE_ID("B120ACB8-29F3-46E7-BE6C-0B6870A34C8C", IDebugMemoryContext2);
  virtual HRESULT GetDocumentContext(IDebugDocumentContext2** context) = 0;
  virtual HRESULT GetLanguageInfo(BSTR* language, GUID* languageId) = 0;
};

struct IDebugDocumentContext2 : IUnknown {
  KX_INTERFACE_ID("265FF3DD-BF54-4E9A-9548-0F2FC74FEFE4", IUnknown);
  virtual HRESULT GetDocument(IDebugDocument2** document) = 0;
  virtual HRESULT GetName(GETNAME_TYPE type, BSTR* name) = 0;
  virtual HRESULT EnumCodeContexts(IEnumDebugCodeContexts2** contexts) = 0;
  virtual HRESULT GetLanguageInfo(BSTR* language, GUID* languageId) = 0;
  // Either pointer may be null.
  virtual HRESULT GetStatementRange(TEXT_POSITION* begin, TEXT_POSITION* end) = 0;
  virtual HRESULT GetSourceRange(TEXT_POSITION* begin, TEXT_POSITION* end) = 0;
  virtual HRESULT Compare(DOCCONTEXT_COMPARE compare, IDebugDocumentContext2** contexts,
                          DWORD contextCount, DWORD* matched) = 0;
  // count is signed, so a move can go backward as well as forward.
  virtual HRESULT Seek(int count, IDebugDocumentContext2** context) = 0;
};

struct IEnumDebugFrameInfo2 : IUnknown {
  KX_INTERFACE_ID("0F7617BA-D16F-4669-B6B7-EE413F1D2EEE", IUnknown);
  // Fills whole records in the caller's array, so the caller frees the strings and releases the
  // interface pointers inside the records it receives.
  virtual HRESULT Next(ULONG count, FRAMEINFO* frames, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDebugFrameInfo2** clone) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
};

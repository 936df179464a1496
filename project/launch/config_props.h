#pragma once
// The automation interfaces of a configuration: IProjectConfigProps (generic
// settings) and IPythonConfigProps (the Python ones). Both are dual: a macro reaches
// the same properties by name through IDispatch.
#include "platform/com/dispatch.h"

struct IProjectConfigProps : IDispatch {
  KX_INTERFACE_ID("9921C1CA-1522-4315-93B4-811E42AEF3A4", IDispatch);
  virtual HRESULT get_BuildArguments(BSTR* pVal) = 0;
  virtual HRESULT put_BuildArguments(BSTR newVal) = 0;
  virtual HRESULT get_Outputs(BSTR* pVal) = 0;
  virtual HRESULT put_Outputs(BSTR newVal) = 0;
  virtual HRESULT get_RunInShell(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_RunInShell(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_Use_CGI_Environment(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_Use_CGI_Environment(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_ScriptArguments(BSTR* pVal) = 0;
  virtual HRESULT put_ScriptArguments(BSTR newVal) = 0;
  virtual HRESULT get_LaunchOptions(BSTR* pVal) = 0;
};

struct IPythonConfigProps : IDispatch {
  KX_INTERFACE_ID("6480D6CD-E35F-4C15-AEFF-B6DBAFD89B99", IDispatch);
  virtual HRESULT get_CommandLine(BSTR* pVal) = 0;
  virtual HRESULT put_CommandLine(BSTR newVal) = 0;
  virtual HRESULT get_CommandLineArguments(BSTR* pVal) = 0;
  virtual HRESULT put_CommandLineArguments(BSTR newVal) = 0;
  virtual HRESULT get_AppType(SHORT* pVal) = 0;
  virtual HRESULT put_AppType(SHORT newVal) = 0;
  virtual HRESULT get_DontImplyImportSite(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_DontImplyImportSite(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_UnbufferedBinary(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_UnbufferedBinary(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_Verbose(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_Verbose(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_DebugRemotely(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_DebugRemotely(VARIANT_BOOL newVal) = 0;
  virtual HRESULT get_RemotePort(LONG* pVal) = 0;
  virtual HRESULT put_RemotePort(LONG newVal) = 0;
};

// Class ids of the two property pages a Python configuration names.
inline constexpr CLSID CLSID_LaunchPPG = ::kx::com::Guid("832DA5B4-BF91-4B9B-89DA-5FD85DF3FB3B");
inline constexpr CLSID CLSID_CustomPPG = ::kx::com::Guid("8ADC676C-6779-4C3A-AD7D-1790E392A445");

/*
 * Declares the abstract COM interfaces through which the environment walks a project's build
 * configurations. The path starts at IVsGetCfgProvider, which yields a provider; the provider
 * yields configurations, a configuration opens output groups, and a group lists its outputs. The
 * interfaces hold no state, so results come back through pointer parameters beside an HRESULT.
 * Virtual slots follow declaration order: moving, inserting or removing a method changes the
 * binary contract, and implementers and callers must then be rebuilt together.
 */
#pragma once
// The environment's configuration contracts: a project's configuration provider,
// its configurations, their output groups and property pages (just the members the
// project system uses). Interface ids the documents do not fix are ours.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IVsCfgProvider;
// Declared ahead because the two types refer to each other: IVsProjectCfg hands out its provider,
// and the provider opens an IVsProjectCfg.
struct IVsProjectCfgProvider;

struct IVsCfg : IUnknown {
  KX_INTERFACE_ID("00F9669B-F2EB-49D4-BF64-419F940E05F1", IUnknown);
  virtual HRESULT get_DisplayName(BSTR* pbstrDisplayName) = 0;
  virtual HRESULT get_IsDebugOnly(BOOL* pfIsDebugOnly) = 0;
  virtual HRESULT get_IsReleaseOnly(BOOL* pfIsReleaseOnly) = 0;
};

struct IVsOutput2;
struct IVsProjectCfg;
// Reading the outputs takes two calls to get_Outputs. With 3 outputs, a celt of 0 reports 3
// through pcActual; a second call with celt 3 and room for 3 pointers fetches them. By COM
// convention the caller releases the pointers it receives.
struct IVsOutputGroup : IUnknown {
  KX_INTERFACE_ID("AC78D971-3F0E-4E37-9D43-0CF3AE0B12B9", IUnknown);
  virtual HRESULT get_CanonicalName(BSTR* pbstrCanonicalName) = 0;
  virtual HRESULT get_DisplayName(BSTR* pbstrDisplayName) = 0;
  // Yields a name, not an object; IVsProjectCfg::OpenOutput is the call that takes an output's
  // canonical name.
  virtual HRESULT get_KeyOutput(BSTR* pbstrCanonicalName) = 0;
  virtual HRESULT get_ProjectCfg(IVsProjectCfg** ppIVsProjectCfg) = 0;
  // Count 0 with pcActual: the number of outputs; otherwise up to celt of them.
  virtual HRESULT get_Outputs(ULONG celt, IVsOutput2* rgpcfg[], ULONG* pcActual) = 0;
};

struct IVsProjectCfg : IVsCfg {
  KX_INTERFACE_ID("C5023186-CEF8-47EE-8249-FCA1D5483218", IVsCfg);
  virtual HRESULT get_ProjectCfgProvider(IVsProjectCfgProvider** ppIVsProjectCfgProvider) = 0;
  virtual HRESULT get_CanonicalName(BSTR* pbstrCanonicalName) = 0;
  // Typed as plain IUnknown, so the caller has to query the result for the build interface it
  // wants before using it.
  virtual HRESULT get_BuildableProjectCfg(IUnknown** ppIVsBuildableProjectCfg) = 0;
  virtual HRESULT OpenOutput(LPCOLESTR szOutputCanonicalName, IVsOutput2** ppIVsOutput) = 0;
  virtual HRESULT get_Platform(GUID* pguidPlatform) = 0;
  virtual HRESULT get_IsPackaged(BOOL* pfIsPackaged) = 0;
  virtual HRESULT get_IsSpecifyingOutputSupported(BOOL* pfIsSpecifyingOutputSupported) = 0;
  virtual HRESULT get_TargetCodePage(UINT* puiTargetCodePage) = 0;
  virtual HRESULT get_UpdateSequenceNumber(ULONGLONG* puliUSN) = 0;
  virtual HRESULT get_RootURL(BSTR* pbstrRootURL) = 0;
  // Output groups by type code (1 "Built", 4 "SourceFiles"); other types give E_FAIL.
  virtual HRESULT OpenOutputGroup(DWORD dwType, IVsOutputGroup** ppIVsOutputGroup) = 0;
};

// Extends the single chain IVsCfg, IVsProjectCfg, so one object pointer serves all three levels. A
// method added to either base shifts the slots of the two launch methods.
struct IVsDebuggableProjectCfg : IVsProjectCfg {
  KX_INTERFACE_ID("57516A71-5D02-4BAF-9CD1-CA2C60326145", IVsProjectCfg);
  virtual HRESULT DebugLaunch(DWORD grfLaunch) = 0;
  virtual HRESULT QueryDebugLaunch(DWORD grfLaunch, BOOL* pfCanLaunch) = 0;
};

struct IVsOutput2 : IUnknown {
  KX_INTERFACE_ID("FA63E7D3-DE9B-4DC5-9D27-879029F41483", IUnknown);
  virtual HRESULT get_DisplayName(BSTR* pbstrDisplayName) = 0;
  virtual HRESULT get_CanonicalName(BSTR* pbstrCanonicalName) = 0;
  virtual HRESULT get_DeploySourceURL(BSTR* pbstrDeploySourceURL) = 0;
  virtual HRESULT get_Type(GUID* pguidType) = 0;
  virtual HRESULT get_RootRelativeURL(BSTR* pbstrRelativePath) = 0;
  virtual HRESULT get_Property(LPCOLESTR szProperty, VARIANT* pvar) = 0;
};

struct IVsCfgProviderEvents : IUnknown {
  KX_INTERFACE_ID("E88B360B-FA15-4B1C-8CDF-E3692AEA3091", IUnknown);
  virtual HRESULT OnCfgNameAdded(LPCOLESTR pszCfgName) = 0;
  virtual HRESULT OnCfgNameDeleted(LPCOLESTR pszCfgName) = 0;
  // Configuration names can be renamed but platform names cannot, which matches the operations
  // IVsCfgProvider2 offers.
  virtual HRESULT OnCfgNameRenamed(LPCOLESTR pszOldName, LPCOLESTR pszNewName) = 0;
  virtual HRESULT OnPlatformNameAdded(LPCOLESTR pszPlatformName) = 0;
  virtual HRESULT OnPlatformNameDeleted(LPCOLESTR pszPlatformName) = 0;
};

struct IVsCfgProvider : IUnknown {
  KX_INTERFACE_ID("7FC83B46-9DD9-48A0-8ABB-E57C1343AA48", IUnknown);
  virtual HRESULT GetCfgs(ULONG celt, IVsCfg* rgpcfg[], ULONG* pcActual, DWORD* prgfFlags) = 0;
};

struct IVsProjectCfgProvider : IVsCfgProvider {
  KX_INTERFACE_ID("E3E80839-DF91-43CF-B670-81014166AC45", IVsCfgProvider);
  virtual HRESULT OpenProjectCfg(LPCOLESTR szProjectCfgCanonicalName, IVsProjectCfg** ppIVsProjectCfg) = 0;
  virtual HRESULT get_UsesIndependentConfigurations(BOOL* pfUsesIndependentConfigurations) = 0;
};

// Derives from IVsCfgProvider separately from IVsProjectCfgProvider. A class that implements both
// holds two IVsCfgProvider bases, so a cast to that base is ambiguous and must go through one of
// the derived interfaces.
struct IVsCfgProvider2 : IVsCfgProvider {
  KX_INTERFACE_ID("A2704BB7-2E8D-48E2-BF4D-7BBD5D4F73A5", IVsCfgProvider);
  virtual HRESULT GetCfgNames(ULONG celt, BSTR rgbstr[], ULONG* pcActual) = 0;
  virtual HRESULT GetPlatformNames(ULONG celt, BSTR rgbstr[], ULONG* pcActual) = 0;
  // A configuration is addressed by a name and a platform together: 2 names on 2 platforms make 4
  // possible pairs.
  virtual HRESULT GetCfgOfName(LPCOLESTR pszCfgName, LPCOLESTR pszPlatformName, IVsCfg** ppCfg) = 0;
  virtual HRESULT AddCfgsOfCfgName(LPCOLESTR pszCfgName, LPCOLESTR pszCloneCfgName, BOOL fPrivate) = 0;
  virtual HRESULT DeleteCfgsOfCfgName(LPCOLESTR pszCfgName) = 0;
  virtual HRESULT RenameCfgsOfCfgName(LPCOLESTR pszOldName, LPCOLESTR pszNewName) = 0;
  virtual HRESULT AddCfgsOfPlatformName(LPCOLESTR pszPlatformName, LPCOLESTR pszClonePlatformName) = 0;
  virtual HRESULT DeleteCfgsOfPlatformName(LPCOLESTR pszPlatformName) = 0;
  virtual HRESULT GetSupportedPlatformNames(ULONG celt, BSTR rgbstr[], ULONG* pcActual) = 0;
  virtual HRESULT GetCfgProviderProperty(LONG propid, VARIANT* pvar) = 0;
  virtual HRESULT AdviseCfgProviderEvents(IVsCfgProviderEvents* pCPE, DWORD* pdwCookie) = 0;
  // Takes the cookie that AdviseCfgProviderEvents stored, so the subscriber must keep it for as
  // long as it listens.
  virtual HRESULT UnadviseCfgProviderEvents(DWORD dwCookie) = 0;
};

// Property pages an object names for the environment's property-page frame.
struct CAUUID {
  // Number of GUIDs at pElems, not bytes: 2 pages mean cElems 2 and a 32-byte block. The caller of
  // GetPages frees the block with CoTaskMemFree.
  ULONG cElems;
  GUID* pElems;  // allocated with CoTaskMemAlloc
};
struct ISpecifyPropertyPages : IUnknown {
  KX_INTERFACE_ID("B196B28B-BAB4-101A-B69C-00AA00341D07", IUnknown);
  virtual HRESULT GetPages(CAUUID* pPages) = 0;
};

// How the environment reaches a project's configuration provider.
struct IVsGetCfgProvider : IUnknown {
  KX_INTERFACE_ID("608DBC41-B7AC-4572-B110-73D4007D0501", IUnknown);
  // Returns the base interface; a caller that needs IVsProjectCfgProvider or IVsCfgProvider2
  // queries the result for it.
  virtual HRESULT GetCfgProvider(IVsCfgProvider** ppCfgProvider) = 0;
};

#pragma once
// The environment's project contracts: a project's documents, its factory, the
// solution that opens projects through factories, source control and the edit
// check (just the members the project system uses). Interface ids the documents do
// not fix are ours.
#include "platform/com/unknown.h"
#include "platform/vsip/hierarchy.h"

using VSADDITEMOPERATION = DWORD;
inline constexpr VSADDITEMOPERATION VSADDITEMOP_OPENFILE = 1;
inline constexpr VSADDITEMOPERATION VSADDITEMOP_CLONEFILE = 2;
inline constexpr VSADDITEMOPERATION VSADDITEMOP_RUNWIZARD = 3;

using VSADDRESULT = LONG;
inline constexpr VSADDRESULT ADDRESULT_Failure = 0;
inline constexpr VSADDRESULT ADDRESULT_Success = -1;
inline constexpr VSADDRESULT ADDRESULT_Cancel = 1;

using VSDOCINPROJECT = LONG;
inline constexpr VSDOCINPROJECT DP_Standard = 60;  // the priority a project's own file answers

struct IVsProject : IUnknown {
  KX_INTERFACE_ID("DC63B7DF-BB29-4638-86CD-CE9A42990FAA", IUnknown);
  virtual HRESULT IsDocumentInProject(LPCOLESTR pszMkDocument, BOOL* pfFound, VSDOCINPROJECT* pdwPriority,
                                      VSITEMID* pitemid) = 0;
  virtual HRESULT GetMkDocument(VSITEMID itemid, BSTR* pbstrMkDocument) = 0;
  virtual HRESULT OpenItem(VSITEMID itemid, REFGUID rguidLogicalView, IUnknown* punkDocDataExisting,
                           IUnknown** ppWindowFrame) = 0;
  virtual HRESULT GetItemContext(VSITEMID itemid, IServiceProvider** ppSP) = 0;
  virtual HRESULT GenerateUniqueItemName(VSITEMID itemidLoc, LPCOLESTR pszExt, LPCOLESTR pszSuggestedRoot,
                                         BSTR* pbstrItemName) = 0;
  virtual HRESULT AddItem(VSITEMID itemidLoc, VSADDITEMOPERATION dwAddItemOperation, LPCOLESTR pszItemName,
                          ULONG cFilesToOpen, LPCOLESTR rgpszFilesToOpen[], void* hwndDlg,
                          VSADDRESULT* pResult) = 0;
};

struct IVsProject2 : IVsProject {
  KX_INTERFACE_ID("EC7CBE03-EAD3-409B-B113-CAFCF79F7627", IVsProject);
  virtual HRESULT RemoveItem(DWORD dwReserved, VSITEMID itemid, BOOL* pfResult) = 0;
  virtual HRESULT ReopenItem(VSITEMID itemid, REFGUID rguidEditorType, LPCOLESTR pszPhysicalView,
                             REFGUID rguidLogicalView, IUnknown* punkDocDataExisting,
                             IUnknown** ppWindowFrame) = 0;
};

struct IVsProject3 : IVsProject2 {
  KX_INTERFACE_ID("9ADC4959-CA5C-49E3-B615-A4BBFF90D853", IVsProject2);
  virtual HRESULT AddItemWithSpecific() = 0;
  virtual HRESULT OpenItemWithSpecific() = 0;
  virtual HRESULT TransferItem(LPCOLESTR pszMkDocumentOld, LPCOLESTR pszMkDocumentNew, IUnknown* punkWindowFrame) = 0;
};

// Creation flags of CreateProject.
inline constexpr DWORD CPF_CLONEFILE = 1;
inline constexpr DWORD CPF_OPENFILE = 2;

struct IVsProjectFactory : IUnknown {
  KX_INTERFACE_ID("6D61FA5E-704F-4BB2-A5D0-0C19188CE0FA", IUnknown);
  virtual HRESULT CanCreateProject(LPCOLESTR pszFilename, DWORD grfCreateFlags, BOOL* pfCanCreate) = 0;
  virtual HRESULT CreateProject(LPCOLESTR pszFilename, LPCOLESTR pszLocation, LPCOLESTR pszName, DWORD grfCreateFlags,
                                REFIID iidProject, void** ppvProject, BOOL* pfCanceled) = 0;
  virtual HRESULT SetSite(IServiceProvider* psp) = 0;
  virtual HRESULT Close() = 0;
};

// The solution: keeps the open projects and opens them through the factory that
// is registered for their project type.
struct IVsSolution : IUnknown {
  KX_INTERFACE_ID("7AAB018A-196A-4CFF-9BBD-748799DE411E", IUnknown);
  // Opens (CPF_OPENFILE) or creates (CPF_CLONEFILE) a project of the given type.
  virtual HRESULT CreateProject(REFGUID rguidProjectType, LPCOLESTR lpszMoniker, LPCOLESTR lpszLocation,
                                LPCOLESTR lpszName, DWORD grfCreateFlags, REFIID iidProject, void** ppProject) = 0;
  // Closes one project (the hierarchy) and drops it from the solution.
  virtual HRESULT CloseSolutionElement(DWORD grfCloseOpts, IVsHierarchy* pHier, DWORD docCookie) = 0;
  // The factories by project type, as the packages register them.
  virtual HRESULT RegisterProjectFactory(REFGUID rguidProjectType, IVsProjectFactory* pFactory, DWORD* pdwCookie) = 0;
  virtual HRESULT UnregisterProjectFactory(DWORD dwCookie) = 0;
};
inline constexpr GUID SID_SVsSolution = ::kx::com::Guid("7F7CD0DB-91EF-49DC-9FA9-02D128515DD4");

// Source control: projects register with the manager, which reports glyphs.
struct IVsSccManager2 : IUnknown {
  KX_INTERFACE_ID("53544C4D-B927-4320-B9DA-13D2CB3EA93B", IUnknown);
  virtual HRESULT RegisterSccProject(IUnknown* pscp2Project, LPCOLESTR pszSccProjectName, LPCOLESTR pszSccAuxPath,
                                     LPCOLESTR pszSccLocalPath, LPCOLESTR pszProvider) = 0;
  virtual HRESULT UnregisterSccProject(IUnknown* pscp2Project) = 0;
  // The glyph of each file; 0 for every file when no provider is active.
  virtual HRESULT GetSccGlyph(int cFiles, LPCOLESTR rgpszFullPaths[], DWORD rgsiGlyphs[], DWORD rgdwSccStatus[]) = 0;
};
inline constexpr GUID SID_SVsSccManager = ::kx::com::Guid("53544C4D-1927-4320-B9DA-13D2CB3EA93B");

struct IVsSccProject2 : IUnknown {
  KX_INTERFACE_ID("370722C5-E3DC-4402-A779-5BEEE9531D80", IUnknown);
  virtual HRESULT SccGlyphChanged(int cAffectedNodes, const VSITEMID rgitemidAffectedNodes[], const DWORD rgsiNewGlyphs[],
                                  const DWORD rgdwNewSccStatus[]) = 0;
  virtual HRESULT SetSccLocation(LPCOLESTR pszSccProjectName, LPCOLESTR pszSccAuxPath, LPCOLESTR pszSccLocalPath,
                                 LPCOLESTR pszSccProvider) = 0;
  // One full path per item, allocated with CoTaskMemAlloc (the array and each text).
  virtual HRESULT GetSccFiles(VSITEMID itemid, ULONG* pcFiles, LPOLESTR** prgpszFiles) = 0;
  virtual HRESULT GetSccSpecialFiles() = 0;
};

// The edit check: may these files be changed?
inline constexpr DWORD QER_EditOK = 0;
inline constexpr DWORD QER_NoEdit_UserCanceled = 1;
struct IVsQueryEditQuerySave2 : IUnknown {
  KX_INTERFACE_ID("53544C4D-5984-11D3-A606-005004775AB1", IUnknown);
  virtual HRESULT QueryEditFiles(DWORD rgfQueryEdit, int cFiles, const LPCOLESTR rgpszMkDocuments[],
                                 const DWORD rgrgf[], const void* rgFileInfo, DWORD* pfEditVerdict,
                                 DWORD* prgfMoreInfo) = 0;
};
inline constexpr GUID SID_SVsQueryEditQuerySave = ::kx::com::Guid("53544C4D-1984-11D3-A606-005004775AB1");

// The project's startup services, as a list of GUIDs.
struct IVsProjectStartupServices : IUnknown {
  KX_INTERFACE_ID("EEABD2BE-4F4F-4CCB-86AD-9F469C5C9686", IUnknown);
  // S_OK when added, 1 (S_FALSE) when already there; the null GUID gives E_INVALIDARG.
  virtual HRESULT AddStartupService(REFGUID guidService) = 0;
  virtual HRESULT RemoveStartupService(REFGUID guidService) = 0;
  // Count 0 with pcFetched: the number of services; otherwise up to cServices of them.
  virtual HRESULT GetStartupServices(ULONG cServices, GUID* rgServices, ULONG* pcFetched) = 0;
};

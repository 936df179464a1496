#pragma once
// The object manager: the libraries packages register, and the browser's walk over
// them. A front end asks it for a library's tree the way the object browser asks:
// projects, then each project's files, each file's classes (with their methods)
// and functions, every level read through the library's lists.
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/object_browser.h"

namespace kx::host {

struct BrowseNode {
  std::u16string name;
  DWORD list_type = 0;  // the list the node was shown in
  ULONG line = 0;       // its source line, 0-based
  std::u16string file;  // the document the node comes from (empty for projects)
  std::vector<BrowseNode> children;
};

// A list that failed to open: the node it was to open under, the code, and the
// failure's own words (error information of the call) when it left any.
struct BrowseFailure {
  std::u16string name;
  HRESULT hr = S_OK;
  std::u16string text;
};

class ObjectManager final : public kx::com::Object<IVsObjectManager> {
 public:
  static constexpr GUID kSid = SID_SVsObjectManager;
  using Interface = IVsObjectManager;

  HRESULT RegisterLibMgr(REFGUID clsid, IUnknown* manager, DWORD* cookie) override;
  HRESULT UnregisterLibMgr(DWORD cookie) override;

  // The registered library managers, in registration order.
  std::vector<kx::com::ComPtr<IVsLibraryMgr>> Managers() const;
  // The tree of one library as the browser shows it; a list that fails to open
  // leaves its node without children and notes the failure, with its own text, in
  // *failures.
  static HRESULT Browse(IVsLibrary* library, std::vector<BrowseNode>* projects,
                        std::vector<BrowseFailure>* failures = nullptr);

 private:
  struct Entry {
    GUID clsid;
    kx::com::ComPtr<IVsLibraryMgr> manager;
    DWORD cookie;
  };
  std::vector<Entry> entries_;
  DWORD next_cookie_ = 1;
};

}  // namespace kx::host

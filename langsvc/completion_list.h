#pragma once
// CompletionList: the view's completion set, filled from the completion
// object's answer strings (entries split by a separator, each with an optional
// kind that chooses its glyph and an optional description).
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/completion_set.h"
#include "platform/vsip/text_view.h"

namespace kx::langsvc {

// The result commands of the language command group and what they carry.
inline constexpr DWORD kCmdVarsAnswer = 262;
inline constexpr DWORD kCmdMethodsAnswer = 263;
inline constexpr DWORD kCmdPropertiesAnswer = 264;
inline constexpr DWORD kCmdFileListAnswer = 265;
inline constexpr DWORD kCmdArgNamesAnswer = 266;
inline constexpr DWORD kCmdCompletionMessage = 268;
inline constexpr DWORD kCmdSubPathsAnswer = 269;
inline constexpr DWORD kCmdTopLevelDirsAnswer = 270;
inline constexpr DWORD kCmdTopLevelNamesAnswer = 271;

// The pending slot of a result command, or -1 for a command that is none.
int PendingSlotOf(DWORD command);
// The separator between the entries of a command's answer (0: no list).
char16_t SeparatorOf(DWORD command);

struct CompletionEntry {
  std::u16string name;
  std::u16string description;
  LONG glyph = 0;
};

// The entries of an answer string; empty when it has none. Entries the
// answer announces but does not fill are named "????".
std::vector<CompletionEntry> ParseCompletionAnswer(std::u16string_view answer, char16_t separator, DWORD command);

class CompletionList final : public kx::com::Object<IVsCompletionSet> {
 public:
  explicit CompletionList(IVsTextView* view);

  // Fills the list from an answer; false (flags reset, entries kept) when it
  // is empty.
  bool Fill(std::u16string_view answer, char16_t separator, DWORD command);
  bool filled() const { return filled_; }
  void Detach() { view_.Reset(); }

  DWORD GetFlags() override { return flags_; }
  LONG GetCount() override { return static_cast<LONG>(entries_.size()); }
  HRESULT GetDisplayText(LONG iIndex, const OLECHAR** ppszText, LONG* piGlyph) override;
  HRESULT GetImageList(void** phImages) override;
  HRESULT GetInitialExtent(LONG* piLine, LONG* piStartCol, LONG* piEndCol) override;
  HRESULT GetBestMatch(const OLECHAR*, LONG, LONG*, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetDescriptionText(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT OnCommit(const OLECHAR*, LONG, BOOL, OLECHAR, BSTR*) override { return E_NOTIMPL; }
  void Dismiss() override;

 private:
  kx::com::ComPtr<IVsTextView> view_;
  DWORD flags_ = 0;
  std::vector<CompletionEntry> entries_;
  bool filled_ = false;
};

}  // namespace kx::langsvc

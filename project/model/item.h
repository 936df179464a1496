#pragma once
// Items of a project's tree: the project item at the root and one file item per
// file, in singly linked child lists, each known by a 32-bit item id.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vsip/hierarchy.h"

namespace kx::project {

// Kind codes; the tests below compare with AND, as the kinds nest.
inline constexpr std::uint32_t kKindItem = 1000;
inline constexpr std::uint32_t kKindProject = 1001;
inline constexpr std::uint32_t kKindFile = 1002;

// Flag bits.
inline constexpr std::uint32_t kItemPopulated = 1u << 0;
inline constexpr std::uint32_t kItemShown = 1u << 2;
inline constexpr std::uint32_t kItemSorted = 1u << 3;
inline constexpr std::uint32_t kItemInitialFlags = 20;  // bits 2 and 4

class CHierItem {
 public:
  explicit CHierItem(std::uint32_t kind);
  ~CHierItem();
  CHierItem(const CHierItem&) = delete;
  CHierItem& operator=(const CHierItem&) = delete;

  std::uint32_t Kind() const { return kind_; }
  bool IsFileLike() const { return (kind_ & kKindItem) == kKindItem; }
  bool IsProject() const { return (kind_ & kKindProject) == kKindProject; }
  bool IsFile() const { return (kind_ & kKindFile) == kKindFile; }
  bool IsContainer() const { return (kind_ & 1u) != 0; }

  VSITEMID Id() const { return id_; }
  std::uint32_t Flags() const { return flags_; }
  void SetFlags(std::uint32_t f) { flags_ = f; }
  bool IsShown() const { return (flags_ & kItemShown) != 0; }

  // The full path; the file name and, unless a caption was set, the caption follow it.
  const std::u16string& FullPath() const { return path_; }
  void SetPath(std::u16string path);
  std::u16string_view FileName() const { return std::u16string_view(path_).substr(name_pos_); }
  std::u16string_view Caption() const { return caption_ ? std::u16string_view(*caption_) : FileName(); }
  void SetCaption(std::u16string caption);

  CHierItem* Parent() const { return parent_; }
  CHierItem* NextSibling() const { return next_; }
  CHierItem* FirstChild() const { return first_; }
  CHierItem* LastChild() const { return last_; }

  // Child order: appended at the end, or (sorted containers) before the first child
  // whose name is greater, compared without case.
  void AddChild(CHierItem* child);
  // Takes the child out of the list (not deleted); false when it is not a child.
  bool RemoveChild(CHierItem* child);
  // The child with that caption (without case), or null.
  CHierItem* ChildByName(std::u16string_view name) const;
  // Descends name by name along "\" and "/" separated segments.
  CHierItem* ChildByPath(std::u16string_view path);

  bool dirty = false;  // kept on the project item only

 private:
  std::uint32_t kind_;
  VSITEMID id_;
  std::uint32_t flags_ = kItemInitialFlags;
  std::u16string path_;
  std::unique_ptr<std::u16string> caption_;  // only when it differs from the file name
  std::uint32_t name_pos_ = 0;
  CHierItem* parent_ = nullptr;
  CHierItem* next_ = nullptr;
  CHierItem* first_ = nullptr;
  CHierItem* last_ = nullptr;
};

// The process-wide registry of live items. -2 gives the project item of the asking
// project; -1 and ids of no live item E_FAIL; -3 (the selection) E_UNEXPECTED.
HRESULT LookupItem(VSITEMID id, CHierItem* root, CHierItem** item);
// Whether the item is alive (every incoming id is checked with this).
bool IsLiveItem(const CHierItem* item);
std::size_t LiveItemCount();
// Room for `more` items beyond the live ones, before a load adds many at once.
void ReserveLiveItems(std::size_t more);

}  // namespace kx::project

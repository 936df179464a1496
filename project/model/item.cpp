/*
 * Links items into a project's tree and gives each a process-wide id for as long as it lives. The
 * constructor enters the item in the registry and the destructor takes it out, so LookupItem finds
 * ids of live items only. A mutex guards the registry; the tree links have none. Deleting an item
 * neither unlinks it from its parent nor deletes its children.
 */
#include "project/model/item.h"

#include <mutex>
#include <unordered_map>

#include "common/paths.h"
#include "common/text.h"

namespace kx::project {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<VSITEMID, CHierItem*> items;
  VSITEMID next = 1;
  Registry() { items.reserve(349); }
};

Registry& Live() {
  static Registry* r = new Registry;  // outlives every item, even at exit
  return *r;
}

VSITEMID Enter(CHierItem* item) {
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  // Ids are handed out in turn; the reserved values and ids still in use are skipped.
  for (;;) {
    // After the counter wraps, emplace refuses an id that is still held and the loop tries the
    // next.
    VSITEMID id = r.next++;
    if (id == VSITEMID_NIL || id == VSITEMID_ROOT || id == VSITEMID_SELECTION || id == 0) continue;
    if (r.items.emplace(id, item).second) return id;
  }
}

}  // namespace

CHierItem::CHierItem(std::uint32_t kind) : kind_(kind), id_(Enter(this)) {}

CHierItem::~CHierItem() {
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  r.items.erase(id_);
}

void CHierItem::SetPath(std::u16string path) {
  path_ = std::move(path);
  // The name is kept as an offset: C:\p\a.py has 9 characters and its name 4, so it starts at 5. A
  // caption set earlier is dropped.
  name_pos_ = static_cast<std::uint32_t>(path_.size() - kx::FileName(std::u16string_view(path_)).size());
  caption_.reset();
}

void CHierItem::SetCaption(std::u16string caption) {
  caption_ = std::make_unique<std::u16string>(std::move(caption));
}

void CHierItem::AddChild(CHierItem* child) {
  child->parent_ = this;
  child->next_ = nullptr;
  if (!first_) {
    first_ = last_ = child;
    return;
  }
  if (flags_ & kItemSorted) {
    // Children that arrive in order go to the end without a walk. Otherwise the child lands before
    // the first greater caption: b goes between a and c. Equal captions keep their order of
    // arrival.
    if (CompareIgnoreCase(child->Caption(), last_->Caption()) > 0) {
      last_->next_ = child;
      last_ = child;
      return;
    }
    CHierItem* prev = nullptr;
    for (CHierItem* c = first_; c; prev = c, c = c->next_)
      if (CompareIgnoreCase(c->Caption(), child->Caption()) > 0) {
        child->next_ = c;
        if (prev) prev->next_ = child;
        else first_ = child;
        return;
      }
  }
  last_->next_ = child;
  last_ = child;
}

bool CHierItem::RemoveChild(CHierItem* child) {
  CHierItem* prev = nullptr;
  for (CHierItem* c = first_; c; prev = c, c = c->next_) {
    if (c != child) continue;
    if (prev) prev->next_ = c->next_;
    else first_ = c->next_;
    if (last_ == c) last_ = prev;
    c->next_ = nullptr;
    c->parent_ = nullptr;
    return true;
  }
  return false;
}

CHierItem* CHierItem::ChildByName(std::u16string_view name) const {
  for (CHierItem* c = first_; c; c = c->next_) {
    int cmp = CompareIgnoreCase(c->Caption(), name);
    if (cmp == 0) return c;
    // Past the name, sorted children cannot match. This relies on captions staying as they were in
    // AddChild, since SetCaption and SetPath do not sort again.
    if ((flags_ & kItemSorted) && cmp > 0) return nullptr;
  }
  return nullptr;
}

CHierItem* CHierItem::ChildByPath(std::u16string_view path) {
  CHierItem* at = this;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = path.size();
    // Leading or doubled separators give empty segments, which are skipped. A path of nothing else
    // gives null, not this item.
    if (end > start) {
      if (!at->IsContainer()) return nullptr;
      at = at->ChildByName(path.substr(start, end - start));
      if (!at) return nullptr;
    }
    start = end + 1;
  }
  return at == this ? nullptr : at;
}

HRESULT LookupItem(VSITEMID id, CHierItem* root, CHierItem** item) {
  *item = nullptr;
  if (id == VSITEMID_ROOT) {
    if (!root) return E_UNEXPECTED;
    *item = root;
    return S_OK;
  }
  if (id == VSITEMID_SELECTION) return E_UNEXPECTED;
  if (id == VSITEMID_NIL) return E_FAIL;
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  auto it = r.items.find(id);
  if (it == r.items.end()) return E_FAIL;
  *item = it->second;
  return S_OK;
}

bool IsLiveItem(const CHierItem* item) {
  if (!item) return false;
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  auto it = r.items.find(item->Id());
  return it != r.items.end() && it->second == item;
}

void ReserveLiveItems(std::size_t more) {
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  r.items.reserve(r.items.size() + more);
}

std::size_t LiveItemCount() {
  Registry& r = Live();
  std::lock_guard lock(r.mutex);
  return r.items.size();
}

}  // namespace kx::project

// The menu model: handles, items, templates and the item calls.

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ui/Kernel.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuPrivate.h"
#include "platform/ui/Resources.h"

namespace platform::ui {

namespace detail {

namespace {

// Handles: slot index + 1 in the high half, the slot's generation in the low
// half, so that a destroyed menu's handle never reaches a later menu.
struct Slot {
  // Part of the handle. It starts at 1 and FreeMenu raises it, so handles given out for an earlier
  // menu in this slot stop matching.
  uint32_t generation = 1;
  // Null while the slot is free for NewMenu to reuse. Because the menu lives on the heap, a Menu
  // pointer stays valid when the slot vector grows and moves its slots.
  std::unique_ptr<Menu> menu;
};

// The table is created on first use and never deleted, so menu calls made during static
// destruction still find it. It takes no lock itself: callers hold MenuLock().
std::vector<Slot>& Slots() {
  static auto* slots = new std::vector<Slot>;
  return *slots;
}

// Takes the lowest free slot, or adds one when all are in use. The first menu in slot 0 with
// generation 1 gets handle 0x100000001; after it is destroyed, the next menu there gets
// 0x100000002. The high half is index + 1, so no valid handle is null.
HMENU NewMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  std::vector<Slot>& slots = Slots();
  size_t index = 0;
  while (index < slots.size() && slots[index].menu) ++index;
  if (index == slots.size()) slots.emplace_back();
  Slot& slot = slots[index];
  slot.menu = std::make_unique<Menu>();
  slot.menu->popup = popup;
  uintptr_t value = (static_cast<uintptr_t>(index + 1) << 32) | slot.generation;
  return reinterpret_cast<HMENU>(value);
}

// Only takes the value apart; whether the slot exists and the generation matches is for the caller
// to check. A high half of 0, which includes the null handle, is refused because index + 1 is at
// least 1. The outputs are written only on success.
bool SplitHandle(HMENU menu, size_t* index, uint32_t* generation) {
  auto value = reinterpret_cast<uintptr_t>(menu);
  if ((value >> 32) == 0) return false;
  *index = static_cast<size_t>((value >> 32) - 1);
  *generation = static_cast<uint32_t>(value & 0xFFFFFFFFu);
  return true;
}

// Frees a menu and, recursively, the sub-menus its items hold. Stale or null handles are ignored.
// The caller holds MenuLock().
void FreeMenu(HMENU handle) {
  size_t index = 0;
  uint32_t generation = 0;
  if (!SplitHandle(handle, &index, &generation)) return;
  std::vector<Slot>& slots = Slots();
  if (index >= slots.size() || slots[index].generation != generation || !slots[index].menu) return;
  // The menu is taken out of its slot and the generation raised before the children are visited. A
  // sub-menu that leads back to this menu then meets a stale handle and the recursion ends.
  std::unique_ptr<Menu> menu = std::move(slots[index].menu);
  ++slots[index].generation;
  for (MenuItem& item : menu->items) {
    if (item.submenu != nullptr) FreeMenu(item.submenu);
  }
}

// The item at `position` of `menu` (MF_BYPOSITION) or the first item with
// the command (searching sub-menus depth-first); its menu in *owner.
MenuItem* FindItem(HMENU menu, UINT position, UINT flags, Menu** owner = nullptr, int depth = 0) {
  Menu* object = ResolveMenu(menu);
  // The depth limit ends a command search through menus that contain each other.
  if (object == nullptr || depth > 32) return nullptr;
  // A position counts only within `menu` itself; sub-menus are not entered.
  if (flags & MF_BYPOSITION) {
    if (position >= object->items.size()) return nullptr;
    if (owner) *owner = object;
    return &object->items[position];
  }
  for (MenuItem& item : object->items) {
    // Pop-up items and separators never match a command, even when their stored id equals it. The
    // returned pointer points into the owner's item vector, so adding or removing items there
    // invalidates it.
    if (item.submenu == nullptr && item.id == position && !(item.type & MF_SEPARATOR)) {
      if (owner) *owner = object;
      return &item;
    }
    if (item.submenu != nullptr) {
      MenuItem* found = FindItem(item.submenu, position, flags, owner, depth + 1);
      if (found != nullptr) return found;
    }
  }
  return nullptr;
}

// These two masks split the flags word of the AppendMenuA family into MenuItem::state and
// MenuItem::type. MF_POPUP is in neither: a non-null submenu marks a pop-up item.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kTypeBits =
    MF_SEPARATOR | MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK | MF_HELP | MF_BITMAP;

// Fills `item` from the flags and arguments of AppendMenuA and friends.
bool FillItem(MenuItem* item, UINT flags, UINT_PTR id_or_popup, LPCSTR text) {
  item->type = flags & kTypeBits;
  item->state = flags & kStateBits & ~MF_HILITE;
  item->submenu = nullptr;
  item->id = 0;
  if (flags & MF_POPUP) {
    auto submenu = reinterpret_cast<HMENU>(id_or_popup);
    Menu* object = ResolveMenu(submenu);
    if (object == nullptr) return false;
    // A menu made by CreateMenu becomes a pop-up once it is attached to an item.
    object->popup = true;
    item->submenu = submenu;
  } else {
    // Command ids keep 16 bits: 0x12345 is stored as 0x2345.
    item->id = static_cast<UINT>(id_or_popup & 0xFFFF);
  }
  // For an owner-drawn item the text argument is an opaque value of the application. It is stored
  // as a number and never read as a string, so the test must come before the text branches. A
  // bitmap item leaves the text as it was.
  if (flags & MF_OWNERDRAW) {
    item->data = reinterpret_cast<ULONG_PTR>(text);
  } else if (flags & MF_SEPARATOR) {
    item->text.clear();
  } else if (!(flags & MF_BITMAP)) {
    item->text = text != nullptr ? text : "";
  }
  return true;
}

// Builds depth-first: each sub-menu is complete before its handle is appended to the parent. An
// entry without text becomes a separator.
HMENU BuildMenu(const std::vector<MenuItemTemplate>& items, bool popup) {
  HMENU menu = NewMenu(popup);
  for (const MenuItemTemplate& entry : items) {
    UINT flags = entry.flags;
    if (entry.text == nullptr) flags |= MF_SEPARATOR;
    if (flags & MF_POPUP) {
      HMENU sub = BuildMenu(entry.items, true);
      AppendMenuA(menu, flags, reinterpret_cast<UINT_PTR>(sub), entry.text);
    } else {
      AppendMenuA(menu, flags, entry.command, entry.text);
    }
  }
  return menu;
}

}  // namespace

// Recursive because the calls nest: LoadMenuA holds it while BuildMenu runs NewMenu and
// AppendMenuA, which take it again. Like the slot table, it is never destroyed.
std::recursive_mutex& MenuLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Gives null for a null, unknown or destroyed handle. Hold MenuLock() for the call and for as long
// as the pointer is used, since another thread could destroy the menu otherwise.
Menu* ResolveMenu(HMENU menu) {
  size_t index = 0;
  uint32_t generation = 0;
  if (!SplitHandle(menu, &index, &generation)) return nullptr;
  std::vector<Slot>& slots = Slots();
  if (index >= slots.size() || slots[index].generation != generation) return nullptr;
  return slots[index].menu.get();
}

// Copies the items so that the caller can go through them without holding the lock. Sub-menu
// handles in the copy may go stale later and must be resolved again. On failure `items` is left
// unchanged.
bool SnapshotMenu(HMENU menu, std::vector<MenuItem>* items) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  Menu* object = ResolveMenu(menu);
  if (object == nullptr) return false;
  *items = object->items;
  return true;
}

// The part before the first tab: "&Open\tCtrl+O" gives "&Open", with the ampersand kept.
// MenuTextHint gives the "Ctrl+O" after it.
std::string MenuTextLabel(const std::string& text) {
  size_t tab = text.find('\t');
  return tab == std::string::npos ? text : text.substr(0, tab);
}

std::string MenuTextHint(const std::string& text) {
  size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The lower-cased character after the first single '&' of the label, or 0 for none. In "Save &&
// E&xit" the pair is skipped as a literal ampersand and the result is 'x'. An '&' at the very end
// marks nothing.
char MenuMnemonic(const std::string& text) {
  std::string label = MenuTextLabel(text);
  for (size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(label[i + 1])));
  }
  return 0;
}

// Drops each marking '&' and keeps the character after it, so "Save && E&xit" becomes "Save &
// Exit". A lone '&' at the end stays.
std::string MenuPlainText(const std::string& text) {
  std::string label = MenuTextLabel(text);
  std::string plain;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) ++i;
    plain += label[i];
  }
  return plain;
}

}  // namespace detail

using detail::FindItem;
using detail::MenuItem;
using detail::MenuLock;
using detail::ResolveMenu;

// Only names that ResourceIdFromName turns into a numeric id can be found; anything else, null
// included, fails with ERROR_RESOURCE_NAME_NOT_FOUND.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR menu_name) {
  WORD id = 0;
  const MenuTemplate* tmpl = nullptr;
  if (menu_name != nullptr && detail::ResourceIdFromName(menu_name, &id)) {
    tmpl = detail::FindMenuResource(instance, id);
  }
  if (tmpl == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Held over the whole build, so the tree is put together as one step for other threads.
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  return detail::BuildMenu(tmpl->items, false);
}

HMENU CreateMenu() { return detail::NewMenu(false); }
HMENU CreatePopupMenu() { return detail::NewMenu(true); }

// Also destroys the attached sub-menus. To keep one, detach it first with RemoveMenu.
BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  if (ResolveMenu(menu) == nullptr) return FALSE;
  detail::FreeMenu(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  return ResolveMenu(menu) != nullptr ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  detail::Menu* object = ResolveMenu(menu);
  if (object == nullptr) return FALSE;
  MenuItem item;
  if (!detail::FillItem(&item, flags, id_or_popup, text)) return FALSE;
  object = ResolveMenu(menu);
  object->items.push_back(std::move(item));
  return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  detail::Menu* owner = ResolveMenu(menu);
  if (owner == nullptr) return FALSE;
  size_t index = owner->items.size();
  if (flags & MF_BYPOSITION) {
    // Position 0xFFFFFFFF, or one at or past the end, appends.
    if (position != 0xFFFFFFFFu && position < owner->items.size()) index = position;
  } else {
    // The command may sit in a nested sub-menu. FindItem then moves `owner` to that menu, and the
    // new item goes in front of the found one there.
    MenuItem* at = FindItem(menu, position, MF_BYCOMMAND, &owner);
    if (at == nullptr) return FALSE;
    index = static_cast<size_t>(at - owner->items.data());
  }
  MenuItem item;
  if (!detail::FillItem(&item, flags & ~MF_BYPOSITION, id_or_popup, text)) return FALSE;
  owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  MenuItem* item = FindItem(menu, position, flags);
  if (item == nullptr) return FALSE;
  // The item keeps its text when it becomes owner-drawn (the test driver
  // finds it by that text); a replaced pop-up is destroyed, as its item is.
  MenuItem changed = *item;
  HMENU old_submenu = item->submenu;
  // Filling the copy leaves the live item untouched when the new pop-up handle is refused.
  if (!detail::FillItem(&changed, flags & ~MF_BYPOSITION, id_or_popup, text)) return FALSE;
  // Passing the item's present pop-up again keeps it alive; only a different one is freed.
  if (old_submenu != nullptr && old_submenu != changed.submenu) detail::FreeMenu(old_submenu);
  *item = std::move(changed);
  return TRUE;
}

namespace {

BOOL RemoveItem(HMENU menu, UINT position, UINT flags, bool destroy_submenu) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  detail::Menu* owner = nullptr;
  MenuItem* item = FindItem(menu, position, flags, &owner);
  if (item == nullptr) return FALSE;
  // Read before the erase, which invalidates `item`.
  HMENU submenu = item->submenu;
  owner->items.erase(owner->items.begin() + (item - owner->items.data()));
  if (destroy_submenu && submenu != nullptr) detail::FreeMenu(submenu);
  return TRUE;
}

}  // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  return RemoveItem(menu, position, flags, true);
}

// Only detaches the item. A sub-menu it held stays alive, and the caller must attach it elsewhere
// or destroy it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  return RemoveItem(menu, position, flags, false);
}

// Null stands both for a bad menu or position and for an item without a sub-menu.
HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  detail::Menu* object = ResolveMenu(menu);
  if (object == nullptr || position < 0 || static_cast<size_t>(position) >= object->items.size()) {
    return nullptr;
  }
  return object->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  detail::Menu* object = ResolveMenu(menu);
  return object == nullptr ? -1 : static_cast<int>(object->items.size());
}

// Pop-up items answer 0xFFFFFFFF, the same as a bad menu or position, since they have no command.
UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  detail::Menu* object = ResolveMenu(menu);
  if (object == nullptr || position < 0 || static_cast<size_t>(position) >= object->items.size()) {
    return 0xFFFFFFFFu;
  }
  const MenuItem& item = object->items[static_cast<size_t>(position)];
  if (item.submenu != nullptr) return 0xFFFFFFFFu;
  return item.id;
}

UINT GetMenuState(HMENU menu, UINT item_key, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  MenuItem* item = FindItem(menu, item_key, flags);
  if (item == nullptr) return 0xFFFFFFFFu;
  UINT state = item->type | item->state;
  if (item->submenu != nullptr) {
    detail::Menu* sub = ResolveMenu(item->submenu);
    UINT count = sub != nullptr ? static_cast<UINT>(sub->items.size()) : 0;
    // The item count takes the bits from 8 up, so the flags are cut to their low byte first: a
    // pop-up of 3 items has 0x300 there. Type and state bits above the low byte are not reported
    // for pop-ups.
    state = (count << 8) | (state & 0xFF) | MF_POPUP;
  }
  return state;
}

int GetMenuStringA(HMENU menu, UINT item_key, LPSTR buffer, int buffer_size, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  MenuItem* item = FindItem(menu, item_key, flags);
  // Cleared before the item is checked, so the caller has an empty string on failure too.
  if (buffer != nullptr && buffer_size > 0) buffer[0] = '\0';
  if (item == nullptr || (item->type & (MF_OWNERDRAW | MF_SEPARATOR | MF_BITMAP))) return 0;
  // Without a usable buffer the full length is returned, terminator not counted.
  if (buffer == nullptr || buffer_size <= 0) return static_cast<int>(item->text.size());
  // One byte is kept for the terminator: "Open" into a buffer of 3 gives "Op" and returns 2.
  size_t length = std::min(item->text.size(), static_cast<size_t>(buffer_size - 1));
  std::memcpy(buffer, item->text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

BOOL EnableMenuItem(HMENU menu, UINT item_key, UINT enable) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  MenuItem* item = FindItem(menu, item_key, enable & MF_BYPOSITION);
  if (item == nullptr) return -1;
  UINT previous = item->state & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so a call with neither of them enables the item. The result
  // is the old pair, or -1 when the item is not found, which keeps an enabled item's 0 distinct
  // from failure.
  item->state = (item->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(previous);
}

DWORD CheckMenuItem(HMENU menu, UINT item_key, UINT check) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  MenuItem* item = FindItem(menu, item_key, check & MF_BYPOSITION);
  if (item == nullptr) return 0xFFFFFFFFu;
  DWORD previous = item->state & MF_CHECKED;
  item->state = (item->state & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

// Checks one item of the range first..last and unchecks the others. The result is TRUE only when
// `check` was found inside the range. The radio mark is set on the chosen item and is not removed
// from the others.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  bool found = false;
  if (flags & MF_BYPOSITION) {
    detail::Menu* object = ResolveMenu(menu);
    if (object == nullptr) return FALSE;
    for (UINT i = first; i <= last && i < object->items.size(); ++i) {
      MenuItem& item = object->items[i];
      bool on = i == check;
      item.state = (item.state & ~MF_CHECKED) | (on ? MF_CHECKED : 0);
      if (on) {
        item.radio = true;
        found = true;
      }
    }
    return found ? TRUE : FALSE;
  }
  // Each id is searched on its own, sub-menus included, and ids that no item has are skipped.
  for (UINT id = first; id <= last; ++id) {
    MenuItem* item = FindItem(menu, id, MF_BYCOMMAND);
    if (item == nullptr) continue;
    bool on = id == check;
    item->state = (item->state & ~MF_CHECKED) | (on ? MF_CHECKED : 0);
    if (on) {
      item->radio = true;
      found = true;
    }
  }
  return found ? TRUE : FALSE;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item_key, BOOL by_position, LPMENUITEMINFOA info) {
  if (info == nullptr) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  MenuItem* item = FindItem(menu, item_key, by_position ? MF_BYPOSITION : MF_BYCOMMAND);
  if (item == nullptr) return FALSE;
  // The radio mark is kept in its own field and joined to the type bits only here;
  // SetMenuItemInfoA splits it off again.
  UINT type = item->type | (item->radio ? MFT_RADIOCHECK : 0);
  if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = type;
  if (info->fMask & MIIM_STATE) info->fState = item->state;
  if (info->fMask & MIIM_ID) info->wID = item->id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = item->submenu;
  if (info->fMask & MIIM_DATA) info->dwItemData = item->data;
  // MIIM_STRING asks for the text outright, while MIIM_TYPE includes it only for items that are
  // neither owner-drawn nor separators.
  bool wants_text = (info->fMask & MIIM_STRING) ||
                    ((info->fMask & MIIM_TYPE) && !(type & (MF_OWNERDRAW | MF_SEPARATOR)));
  if (wants_text) {
    // The conditional makes a temporary string, which the const reference keeps alive to the end
    // of this block.
    const std::string& text =
        item->type & (MF_OWNERDRAW | MF_SEPARATOR) ? std::string() : item->text;
    if (info->dwTypeData != nullptr && info->cch > 0) {
      size_t length = std::min(text.size(), static_cast<size_t>(info->cch - 1));
      std::memcpy(info->dwTypeData, text.data(), length);
      info->dwTypeData[length] = '\0';
      info->cch = static_cast<UINT>(length);
    } else {
      // With no buffer or a cch of 0, cch returns the full length. A caller can ask first, then
      // come back with a buffer of that length plus one.
      info->cch = static_cast<UINT>(text.size());
    }
  }
  return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item_key, BOOL by_position, LPCMENUITEMINFOA info) {
  if (info == nullptr) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(MenuLock());
  MenuItem* item = FindItem(menu, item_key, by_position ? MF_BYPOSITION : MF_BYCOMMAND);
  if (item == nullptr) return FALSE;
  if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) {
    item->type = info->fType & ~MFT_RADIOCHECK;
    item->radio = (info->fType & MFT_RADIOCHECK) != 0;
  }
  // MF_HILITE is dropped here as in FillItem, so these calls cannot set an item's highlight.
  if (info->fMask & MIIM_STATE) item->state = info->fState & ~MF_HILITE;
  if (info->fMask & MIIM_ID) item->id = info->wID;
  if (info->fMask & MIIM_SUBMENU) {
    // Null is accepted and detaches the sub-menu, which makes the item a plain command that can be
    // found by its id.
    if (info->hSubMenu != nullptr && ResolveMenu(info->hSubMenu) == nullptr) return FALSE;
    item->submenu = info->hSubMenu;
  }
  if (info->fMask & MIIM_DATA) item->data = info->dwItemData;
  if ((info->fMask & MIIM_STRING) || ((info->fMask & MIIM_TYPE) && !(info->fType & MF_OWNERDRAW) &&
                                      !(info->fType & MF_SEPARATOR))) {
    item->text = info->dwTypeData != nullptr ? info->dwTypeData : "";
  }
  return TRUE;
}

}  // namespace platform::ui

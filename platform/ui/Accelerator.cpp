// Keyboard accelerator tables and their translation.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/Kernel.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuPrivate.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"

namespace platform::ui {

namespace {

// Tables: slot index + 1 in the high half, the generation in the low half.
struct TableSlot {
  // Raised when a table is destroyed, so a handle to an earlier table in a reused slot no longer
  // matches.
  uint32_t generation = 1;
  // Null marks a free slot. The list is shared and constant, so a translation can go on reading it
  // even if the command it sends leads to the table being destroyed.
  std::shared_ptr<const std::vector<ACCEL>> entries;
};

// Allocated on first use and never freed, so the lock stays usable while static objects are
// destroyed at exit.
std::mutex& TableMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
// The caller must hold TableMutex, because adding a slot may move the vector's storage.
std::vector<TableSlot>& Tables() {
  static auto* tables = new std::vector<TableSlot>;
  return *tables;
}

// Takes the first free slot or adds one. Slot 0 in generation 1 gives the handle
// 0x0000000100000001; as the index is stored plus one, a handle is never null.
HACCEL NewTable(std::vector<ACCEL> entries) {
  std::lock_guard<std::mutex> lock(TableMutex());
  std::vector<TableSlot>& tables = Tables();
  size_t index = 0;
  while (index < tables.size() && tables[index].entries) ++index;
  if (index == tables.size()) tables.emplace_back();
  tables[index].entries = std::make_shared<const std::vector<ACCEL>>(std::move(entries));
  uintptr_t value = (static_cast<uintptr_t>(index + 1) << 32) | tables[index].generation;
  return reinterpret_cast<HACCEL>(value);
}

// Returns null for a null, stale or out-of-range handle, and writes *slot only when the generation
// matches.
std::shared_ptr<const std::vector<ACCEL>> FindTable(HACCEL table, size_t* slot = nullptr) {
  auto value = reinterpret_cast<uintptr_t>(table);
  if ((value >> 32) == 0) return nullptr;
  size_t index = static_cast<size_t>((value >> 32) - 1);
  auto generation = static_cast<uint32_t>(value & 0xFFFFFFFFu);
  std::lock_guard<std::mutex> lock(TableMutex());
  std::vector<TableSlot>& tables = Tables();
  if (index >= tables.size() || tables[index].generation != generation) return nullptr;
  if (slot != nullptr) *slot = index;
  return tables[index].entries;
}

bool KeyDown(int key) { return GetKeyState(key) < 0; }

// A command whose item in the window's menu is grayed or disabled is not
// sent (the key is still taken).
bool CommandDisabled(HWND window, WORD command) {
  HMENU menu = GetMenu(window);
  if (menu == nullptr) return false;
  UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
  // 0xFFFFFFFF means the menu has no such item. It is ruled out first because its set bits would
  // otherwise pass for grayed.
  return state != 0xFFFFFFFFu && (state & (MF_GRAYED | MF_DISABLED)) != 0;
}

}  // namespace

HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR table_name) {
  WORD id = 0;
  const AcceleratorTableTemplate* tmpl = nullptr;
  if (table_name != nullptr && detail::ResourceIdFromName(table_name, &id)) {
    tmpl = detail::FindAcceleratorResource(instance, id);
  }
  if (tmpl == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::vector<ACCEL> entries;
  for (const AcceleratorTemplate& entry : tmpl->entries) {
    entries.push_back(ACCEL{entry.flags, entry.key, entry.command});
  }
  return NewTable(std::move(entries));
}

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
  if (entries == nullptr || count <= 0) return nullptr;
  // The entries are copied, so the table does not depend on the caller's array afterwards.
  return NewTable(std::vector<ACCEL>(entries, entries + count));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  size_t slot = 0;
  if (!FindTable(table, &slot)) return FALSE;
  std::lock_guard<std::mutex> lock(TableMutex());
  Tables()[slot].entries.reset();
  ++Tables()[slot].generation;
  return TRUE;
}

int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg) {
  if (window == nullptr || msg == nullptr) return 0;
  bool virtual_key;
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      virtual_key = true;
      break;
    case WM_CHAR:
    case WM_SYSCHAR:
      virtual_key = false;
      break;
    default:
      return 0;
  }
  std::shared_ptr<const std::vector<ACCEL>> entries = FindTable(table);
  if (!entries) return 0;
  // Alt is down with the key: the context bit of the key message, or the
  // key state the thread's messages give.
  bool alt = (msg->lParam & (KF_ALTDOWN << 16)) != 0 || KeyDown(VK_MENU);
  bool shift = KeyDown(VK_SHIFT);
  bool control = KeyDown(VK_CONTROL);
  for (const ACCEL& entry : *entries) {
    bool entry_virtual = (entry.fVirt & FVIRTKEY) != 0;
    if (entry_virtual != virtual_key) continue;
    if (static_cast<WPARAM>(entry.key) != msg->wParam) continue;
    if (((entry.fVirt & FALT) != 0) != alt) continue;
    // Shift and Ctrl are compared for virtual keys only; a character message already reflects
    // them, as "A" and "a" differ.
    if (entry_virtual) {
      if (((entry.fVirt & FSHIFT) != 0) != shift) continue;
      if (((entry.fVirt & FCONTROL) != 0) != control) continue;
    }
    // The first matching entry decides: 1 is returned even when its command is disabled and not
    // sent, and later entries for the same key are not reached.
    if (!CommandDisabled(window, entry.cmd)) {
      // The 1 in the high word tells the window that the command came from an accelerator.
      SendMessageA(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    }
    return 1;
  }
  return 0;
}

}  // namespace platform::ui

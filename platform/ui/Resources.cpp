/*
 * Keeps a process-wide table from module instance to a private copy of its resources, and answers
 * lookups by id from it. Registering again replaces the table entry but keeps the older copy, so
 * pointers handed out earlier still point at live data. A lookup finds the module under the lock
 * and then scans its lists without it, which works because a stored copy is not changed after
 * registration.
 */
#include "platform/ui/Resources.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace platform::ui {

namespace {

// The program's own module instance: any non-null value that is no real
// address serves, as it is only ever compared.
HINSTANCE ProgramInstance() { return reinterpret_cast<HINSTANCE>(uintptr_t{0x00400000}); }

struct ModuleTable {
  std::mutex mutex;
  // Borrowed pointers into `all`; an instance without an entry has no resources.
  std::map<HINSTANCE, const ResourceModule*> current;
  // Every module ever registered, so that pointers into a replaced one stay
  // valid: programs register once, tests a handful of times.
  std::vector<std::unique_ptr<ResourceModule>> all;
};

ModuleTable& Modules() {
  static ModuleTable* table = new ModuleTable;  // never destroyed: used at exit
  return *table;
}

const ResourceModule* FindModule(HINSTANCE instance) {
  ModuleTable& table = Modules();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.current.find(instance);
  return it == table.current.end() ? nullptr : it->second;
}

// Scans in table order, so with duplicate ids the first entry wins. The result points into the
// module's own vector.
template <typename T, typename Id>
const T* FindById(const std::vector<T>& list, Id id) {
  for (const T& entry : list) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR module_name) {
  return module_name == nullptr ? ProgramInstance() : nullptr;
}

void RegisterResourceModule(HINSTANCE instance, const ResourceModule& module) {
  auto copy = std::make_unique<ResourceModule>(module);
  ModuleTable& table = Modules();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Must come before the move below, which leaves `copy` null.
  table.current[instance] = copy.get();
  table.all.push_back(std::move(copy));
}

void UnregisterResourceModule(HINSTANCE instance) {
  ModuleTable& table = Modules();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Drops the lookup entry; the copy stays in `all`.
  table.current.erase(instance);
}

namespace detail {

bool ResourceIdFromName(LPCSTR name, WORD* id) {
  // Tested before `name` is read: an integer resource is a number in pointer form, not an address.
  if (IS_INTRESOURCE(name)) {
    *id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    return true;
  }
  // The digit check keeps out blanks and signs that strtoul would accept, as in "# 5" or "#-1".
  if (name[0] != '#' || name[1] < '0' || name[1] > '9') return false;
  char* end = nullptr;
  unsigned long value = std::strtoul(name + 1, &end, 10);
  // "#123" gives 123; "#12a" stops at 'a' and "#70000" exceeds 16 bits, so both fail with `id`
  // untouched.
  if (*end != '\0' || value > 0xFFFF) return false;
  *id = static_cast<WORD>(value);
  return true;
}

const DialogTemplate* FindDialogResource(HINSTANCE instance, WORD id) {
  const ResourceModule* module = FindModule(instance);
  return module ? FindById(module->dialogs, id) : nullptr;
}

const MenuTemplate* FindMenuResource(HINSTANCE instance, WORD id) {
  const ResourceModule* module = FindModule(instance);
  return module ? FindById(module->menus, id) : nullptr;
}

const AcceleratorTableTemplate* FindAcceleratorResource(HINSTANCE instance, WORD id) {
  const ResourceModule* module = FindModule(instance);
  return module ? FindById(module->accelerators, id) : nullptr;
}

const StringTemplate* FindStringResource(HINSTANCE instance, UINT id) {
  const ResourceModule* module = FindModule(instance);
  return module ? FindById(module->strings, id) : nullptr;
}

const ImageTemplate* FindImageResource(HINSTANCE instance, UINT id, ImageKind kind) {
  const ResourceModule* module = FindModule(instance);
  if (module == nullptr) return nullptr;
  // A bitmap and an icon may share a number, so the kind must match too. A returned image has at
  // least one frame.
  for (const ImageTemplate& image : module->images) {
    if (image.id == id && image.kind == kind && !image.frames.empty()) return &image;
  }
  return nullptr;
}

}  // namespace detail

}  // namespace platform::ui

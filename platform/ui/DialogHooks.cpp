/*
 * Keeps two process-wide hooks, one for modal dialogs and message boxes and one for menus, each
 * behind a shared pointer, with one mutex guarding both. A setter swaps the pointer under the
 * lock; a call copies it under the lock and runs the hook afterwards.
 */
#include <memory>
#include <mutex>

#include "platform/ui/DialogInternal.h"

namespace platform::ui::detail {

namespace {

std::mutex& HookMutex() {
  // Allocated once and not freed, so it stays usable while static objects are destroyed at exit.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// Shared so that a hook being replaced on one thread finishes its call on
// another.
std::shared_ptr<ModalHook>& ModalHookSlot() {
  static auto* slot = new std::shared_ptr<ModalHook>;
  return *slot;
}
std::shared_ptr<MenuHook>& MenuHookSlot() {
  static auto* slot = new std::shared_ptr<MenuHook>;
  return *slot;
}

}  // namespace

void SetModalHook(ModalHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  ModalHookSlot() = hook ? std::make_shared<ModalHook>(std::move(hook)) : nullptr;
}

void CallModalHook(const ModalAppearance& appearance) {
  std::shared_ptr<ModalHook> hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = ModalHookSlot();
  }
  // Runs unlocked, so a hook may set a hook itself without deadlocking.
  if (hook) (*hook)(appearance);
}

void SetMenuHook(MenuHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  MenuHookSlot() = hook ? std::make_shared<MenuHook>(std::move(hook)) : nullptr;
}

void CallMenuHook(const MenuAppearance& appearance) {
  std::shared_ptr<MenuHook> hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = MenuHookSlot();
  }
  if (hook) (*hook)(appearance);
}

}  // namespace platform::ui::detail

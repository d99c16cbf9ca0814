/*
 * Keeps two maps that mirror each other, handle to object and object to handle, and changes both
 * under one lock, so that lookups in either direction agree.
 */
#include "foundation/HandleTable.h"

#include "platform/RandomSource.h"

uint32_t HandleTable::Add(const void* object) {
  if (object == nullptr) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  auto known = handles_.find(object);
  // Adds are not counted: after two Adds of one object a single Remove ends its handle.
  if (known != handles_.end()) return known->second;
  for (;;) {
    const uint32_t handle = platform::RandomNonZeroWord();
    if (handle == 0) return 0;
    if (objects_.count(handle) != 0) continue;
    try {
      objects_.emplace(handle, object);
      try {
        // Should this throw, the entry just made is taken back, or Find would know a handle that
        // HandleOf and Remove do not.
        handles_.emplace(object, handle);
      } catch (...) {
        objects_.erase(handle);
        throw;
      }
    } catch (...) {
      return 0;
    }
    return handle;
  }
}

void* HandleTable::Find(uint32_t handle) const {
  if (handle == 0) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : const_cast<void*>(it->second);
}

uint32_t HandleTable::HandleOf(const void* object) const {
  if (object == nullptr) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = handles_.find(object);
  return it == handles_.end() ? 0 : it->second;
}

bool HandleTable::Remove(const void* object) {
  if (object == nullptr) return false;
  std::lock_guard<std::mutex> hold(lock_);
  auto it = handles_.find(object);
  if (it == handles_.end()) return false;
  // Goes first, since it reads the handle through the iterator that the next line invalidates.
  objects_.erase(it->second);
  handles_.erase(it);
  return true;
}

size_t HandleTable::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return objects_.size();
}

HandleTable& HandleTable::Sessions() {
  static HandleTable table;
  return table;
}

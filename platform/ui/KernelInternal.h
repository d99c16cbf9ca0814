// Kernel handles inside the window layer: every handle CloseHandle accepts
// names a KernelObject registered here. A closed or unknown handle is found
// in no table, so calls on it fail cleanly. Thread-safe.
#pragma once

#include <memory>

#include "platform/ui/Shell.h"

namespace platform::ui::detail {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Takes the object and gives out its handle.
HANDLE RegisterKernelObject(std::unique_ptr<KernelObject> object);
// The live object of `handle` when it is a T, else null. The object stays
// valid until the handle is closed; a handle is used by one thread at a
// time.
KernelObject* FindKernelObject(HANDLE handle);
template <typename T>
T* FindKernelObjectAs(HANDLE handle) {
  return dynamic_cast<T*>(FindKernelObject(handle));
}

}  // namespace platform::ui::detail

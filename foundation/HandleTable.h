// HandleTable: the 32-bit handles by which the system's wire protocols name
// objects that live inside the process.
//
// Where a peer is given a number that later requests bring back (a user's
// session key, the management console's session key), the number must
// never be a memory address: it would tell the peer where the object lives,
// and a 64-bit address does not fit the protocols' 32-bit words. A
// HandleTable hands out a random, non-zero number for each object added to
// it, unique among the objects it holds, and maps it back to the object
// until it is removed. Random numbers come from the operating system's
// random source, so a handle cannot be guessed from another one.
//
// The table does not own its objects: whoever adds an object removes it
// before the object goes away.
//
// Thread-safe: every operation may be called from any thread at once. Not
// copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

class HandleTable {
 public:
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A new handle for `object`: random, non-zero, held by no other object of
  // the table. An object that has a handle already keeps it and gets it
  // again. 0 for a null object, or when memory or the random source fails.
  uint32_t Add(const void* object);
  // The object of the handle; null for 0 and for a handle not held.
  void* Find(uint32_t handle) const;
  template <class T>
  T* FindAs(uint32_t handle) const {
    return static_cast<T*>(Find(handle));
  }
  // The handle of the object; 0 when it has none.
  uint32_t HandleOf(const void* object) const;
  // Forgets the object's handle: true when it had one.
  bool Remove(const void* object);
  // The number of objects held.
  size_t Count() const;

  // The table of the session connections of this process: the session
  // keys of the client protocol and of the management console. The session
  // services remove a socket when its session ends.
  static HandleTable& Sessions();

 private:
  mutable std::mutex lock_;
  std::unordered_map<uint32_t, const void*> objects_;
  std::unordered_map<const void*, uint32_t> handles_;
};

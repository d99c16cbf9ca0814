// EntryAccess: holds an account's entry gate for one scope, the way every
// read-modify-write of an account's lists runs: the constructor enters the
// gate (DirectoryService::MESSAGE_WAITFORENTRYACCESS, at most 30 s) and
// copies the entry out, Release or the destructor leaves it. The copy names
// the account's live list objects, so a change through it changes the
// account's lists.
//
// Thread contract: one thread, the one that entered. Not copyable.
#pragma once

#include "accounts/AccountEntry.h"
#include "foundation/ByteBuffer.h"
#include "foundation/String.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"

class EntryAccess {
 public:
  // Enters the gate of `user` (none when `directory` is null); Held() tells.
  EntryAccess(DirectoryService* directory, const String& user)
      : directory_(directory), key_(DirectoryService::NameKey(user)) {
    held_ = directory_ != nullptr &&
            directory_->MESSAGE_WAITFORENTRYACCESS(AccountEntry::kUserName, key_, entry_) != 0;
  }
  // Leaves the gate, also for a thread that is being stopped.
  ~EntryAccess() {
    platform::UninterruptibleScope leaving;
    Release();
  }
  EntryAccess(const EntryAccess&) = delete;
  EntryAccess& operator=(const EntryAccess&) = delete;

  bool Held() const { return held_; }
  AccountEntry& Entry() { return entry_; }
  const ByteBuffer& Key() const { return key_; }
  // Leaves the gate; nothing when it is not held.
  void Release() {
    if (held_) directory_->MESSAGE_RELEASEENTRYACCESS(AccountEntry::kUserName, key_);
    held_ = false;
  }
  // Announces a change made in place to a list column, so that the writer
  // stores the account with the list's new text.
  int Touch(uint32_t column) {
    return directory_->MESSAGE_MODIFY(AccountEntry::kUserName, key_, column,
                                      entry_.BufferArray::Slot(column));
  }

 private:
  DirectoryService* directory_;
  ByteBuffer key_;
  AccountEntry entry_;
  bool held_ = false;
};

// AccountEntry: the record of one user account (credentials, profile,
// presence status, the addresses of the last session, privacy settings and
// presence lists), and UpdateMask, the selection of fields of a
// multiple-field change.
//
// A slot record of exactly 27 slots:
//
//   slot  field                tagged key             kind        default            class
//   0     user name            "UserName"             text        empty              runtime
//   1     password             "Password"             text        empty              private
//   2     session key          "SessionKey"           integer     0                  runtime
//   3     entry gate           (never tagged)         Gate*       null               runtime
//   4     first name           "FirstName"            text        empty              public
//   5     last name            "LastName"             text        empty              public
//   6     title                "Title"                text        empty              public
//   7     telephone            "Telephone"            text        empty              public
//   8     e-mail address       "Email"                text        empty              public
//   9     web address          "URL"                  text        empty              public
//   10    interests            "Interests"            text        empty              public
//   11    comments             "Comments"             text        empty              public
//   12    home directory       "HomeDirectory"        text        empty              public
//   13    user status          "UserStatus"           integer     0                  public
//   14    behind-proxy flag    "IsBehindProxy"        integer     0                  public
//   15    last login time      "LastLoginTimeStamp"   text        "Never logged in"  public
//   16    last logout time     "LastLogoutTimeStamp"  text        "Never logged in"  public
//   17    last local address   "LastLocalIPAddress"   text        "0.0.0.0"          public
//   18    last remote address  "LastRemoteIPAddress"  text        "0.0.0.0"          public
//   19    last proxy address   "LastProxyIPAddress"   text        "0.0.0.0"          public
//   20    status label         "StatusLabel"          text        empty              public
//   21    status description   "StatusDescription"    text        empty              public
//   22    privacy mode         "PrivacyMode"          integer     2                  private
//   23    allow list           "AllowList"            ContactSet* null               private
//   24    block list           "BlockList"            ContactSet* null               private
//   25    pending list         "PendingList"          PairList*   null               private
//   26    watcher list         (never tagged)         PairList*   null               runtime
//
// The lists are tagged as their text forms. The entry does not own the
// objects of slots 3 and 23-26: whoever builds the entry creates and frees
// them, and copying an entry copies the references, so copies in events and
// jobs point at the live objects of the server's entry.
//
// Thread contract: a value, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/SlotRecord.h"
#include "foundation/String.h"

class ContactSet;
class Gate;
class PairList;
class TaggedRecord;

class AccountEntry : public SlotRecord {
 public:
  enum Slot : uint32_t {
    kUserName = 0,
    kPassword = 1,
    kSessionKey = 2,
    kEntryGate = 3,
    kFirstName = 4,
    kLastName = 5,
    kTitle = 6,
    kTelephone = 7,
    kEmail = 8,
    kUrl = 9,
    kInterests = 10,
    kComments = 11,
    kHomeDirectory = 12,
    kUserStatus = 13,
    kIsBehindProxy = 14,
    kLastLoginTimeStamp = 15,
    kLastLogoutTimeStamp = 16,
    kLastLocalIpAddress = 17,
    kLastRemoteIpAddress = 18,
    kLastProxyIpAddress = 19,
    kStatusLabel = 20,
    kStatusDescription = 21,
    kPrivacyMode = 22,
    kAllowList = 23,
    kBlockList = 24,
    kPendingList = 25,
    kWatcherList = 26,
  };
  static constexpr uint32_t kSlotCount = 27;

  static constexpr const char* kNeverLoggedIn = "Never logged in";
  static constexpr const char* kNoAddress = "0.0.0.0";
  static constexpr int32_t kDefaultPrivacyMode = 2;

  // 27 slots set to their defaults.
  AccountEntry();
  explicit AccountEntry(const BufferArray& row) : SlotRecord(row) {}

  // Every slot to its default. Returns 1.
  int SetDefaults();

  // The tagged key of a slot; null for the two untagged slots and beyond.
  static const char* TaggedKeyOf(uint32_t slot);

  // Reads the 25 tagged fields; a key that is absent leaves its slot
  // unchanged, and so does an integer value shorter than four bytes. The
  // list keys are parsed into the entry's existing list objects and ignored
  // when the entry has none. Returns 1.
  int FromTaggedRecord(const TaggedRecord& record);
  // The full form, the stored form of an account: the 25 tagged fields in
  // slot order; a list whose object the entry lacks is an empty text.
  // Items the record holds are replaced in place, others appended. Returns 1.
  int ToTaggedRecord(TaggedRecord& record) const;
  // The status part: "IsBehindProxy", then slots 15 to 21 (no "UserName",
  // no "UserStatus"). Returns 1.
  int StatusToTaggedRecord(TaggedRecord& record) const;
  // The public part: "UserName", then slots 4 to 21. Returns 1.
  int PublicToTaggedRecord(TaggedRecord& record) const;
  // The short public part: "UserName" and slots 4 to 11. Returns 1.
  int SummaryToTaggedRecord(TaggedRecord& record) const;

  // Setters return the slot record's result (1, or 0 when memory ran out);
  // getters return a copy, 0 or null when the slot is unset.
  int SetUserName(const String& v) { return SetText(kUserName, v); }
  int SetPassword(const String& v) { return SetText(kPassword, v); }
  int SetSessionKey(int32_t v) { return SetInt(kSessionKey, v); }
  int SetEntryGate(Gate* v) { return SetPointer(kEntryGate, v); }
  int SetFirstName(const String& v) { return SetText(kFirstName, v); }
  int SetLastName(const String& v) { return SetText(kLastName, v); }
  int SetTitle(const String& v) { return SetText(kTitle, v); }
  int SetTelephone(const String& v) { return SetText(kTelephone, v); }
  int SetEmail(const String& v) { return SetText(kEmail, v); }
  int SetURL(const String& v) { return SetText(kUrl, v); }
  int SetInterests(const String& v) { return SetText(kInterests, v); }
  int SetComments(const String& v) { return SetText(kComments, v); }
  int SetHomeDirectory(const String& v) { return SetText(kHomeDirectory, v); }
  int SetUserStatus(int32_t v) { return SetInt(kUserStatus, v); }
  int SetIsBehindProxy(int32_t v) { return SetInt(kIsBehindProxy, v); }
  int SetLastLoginTimeStamp(const String& v) { return SetText(kLastLoginTimeStamp, v); }
  int SetLastLogoutTimeStamp(const String& v) { return SetText(kLastLogoutTimeStamp, v); }
  int SetLastLocalIPAddress(const String& v) { return SetText(kLastLocalIpAddress, v); }
  int SetLastRemoteIPAddress(const String& v) { return SetText(kLastRemoteIpAddress, v); }
  int SetLastProxyIPAddress(const String& v) { return SetText(kLastProxyIpAddress, v); }
  int SetStatusLabel(const String& v) { return SetText(kStatusLabel, v); }
  int SetStatusDescription(const String& v) { return SetText(kStatusDescription, v); }
  int SetPrivacyMode(uint32_t v) { return SetUInt(kPrivacyMode, v); }
  int SetAllowList(ContactSet* v) { return SetPointer(kAllowList, v); }
  int SetBlockList(ContactSet* v) { return SetPointer(kBlockList, v); }
  int SetPendingList(PairList* v) { return SetPointer(kPendingList, v); }
  int SetWatcherList(PairList* v) { return SetPointer(kWatcherList, v); }

  String GetUserName() const { return GetText(kUserName); }
  String GetPassword() const { return GetText(kPassword); }
  int32_t GetSessionKey() const { return GetInt(kSessionKey); }
  Gate* GetEntryGate() const { return GetPointerAs<Gate>(kEntryGate); }
  String GetFirstName() const { return GetText(kFirstName); }
  String GetLastName() const { return GetText(kLastName); }
  String GetTitle() const { return GetText(kTitle); }
  String GetTelephone() const { return GetText(kTelephone); }
  String GetEmail() const { return GetText(kEmail); }
  String GetURL() const { return GetText(kUrl); }
  String GetInterests() const { return GetText(kInterests); }
  String GetComments() const { return GetText(kComments); }
  String GetHomeDirectory() const { return GetText(kHomeDirectory); }
  int32_t GetUserStatus() const { return GetInt(kUserStatus); }
  int32_t GetIsBehindProxy() const { return GetInt(kIsBehindProxy); }
  String GetLastLoginTimeStamp() const { return GetText(kLastLoginTimeStamp); }
  String GetLastLogoutTimeStamp() const { return GetText(kLastLogoutTimeStamp); }
  String GetLastLocalIPAddress() const { return GetText(kLastLocalIpAddress); }
  String GetLastRemoteIPAddress() const { return GetText(kLastRemoteIpAddress); }
  String GetLastProxyIPAddress() const { return GetText(kLastProxyIpAddress); }
  String GetStatusLabel() const { return GetText(kStatusLabel); }
  String GetStatusDescription() const { return GetText(kStatusDescription); }
  uint32_t GetPrivacyMode() const { return GetUInt(kPrivacyMode); }
  ContactSet* GetAllowList() const { return GetPointerAs<ContactSet>(kAllowList); }
  ContactSet* GetBlockList() const { return GetPointerAs<ContactSet>(kBlockList); }
  PairList* GetPendingList() const { return GetPointerAs<PairList>(kPendingList); }
  PairList* GetWatcherList() const { return GetPointerAs<PairList>(kWatcherList); }

 private:
  // Writes the tagged fields of the slots [first, last] in slot order.
  void WriteSlots(TaggedRecord& record, uint32_t first, uint32_t last) const;
};

// The flags of a multiple-field change: one per AccountEntry slot, all 0 when
// made, and one spare integer. A value; one thread at a time.
class UpdateMask {
 public:
  static constexpr uint32_t kFlagCount = AccountEntry::kSlotCount;

  UpdateMask() = default;

  // The flag of slot `i`; for `i` above 26 the spare integer.
  int32_t At(uint32_t i) const { return i < kFlagCount ? flags_[i] : spare_; }
  // Stores the flag: 1. 0, changing nothing, for `i` above 26.
  int Set(uint32_t i, int32_t value);
  // A new array of the 27 flags (without the spare), owned by the receiver;
  // null when memory runs out.
  std::unique_ptr<int[]> Clone() const;
  // The 27 flags, as IndexedTable::UpdateColumns takes a mask.
  const int* Flags() const { return flags_; }

 private:
  int flags_[kFlagCount] = {};
  int32_t spare_ = 0;
};

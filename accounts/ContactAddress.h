// ContactAddress: a user of the system as a user name and the name of the
// server that keeps the account (a host name or a dotted IPv4 address).
//
// Text form: the user name, "!", the server name. Key: both names lower-cased
// (ASCII A-Z only) and joined by "!"; two addresses are the same contact when
// their keys are equal.
//
// A slot record (slot 0 the user name, slot 1 the server name): a value,
// copied whole. Thread contract: one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/SlotRecord.h"
#include "foundation/String.h"

class ContactAddress : public SlotRecord {
 public:
  static constexpr uint32_t kUser = 0;
  static constexpr uint32_t kServer = 1;
  static constexpr uint32_t kSlotCount = 2;
  // Joins the user name and the server name.
  static constexpr char kSeparator = '!';
  // Server names of this length or more are not resolved.
  static constexpr uint32_t kResolveBufferSize = 512;

  // Two empty names.
  ContactAddress() : SlotRecord(kSlotCount) {}
  ContactAddress(const String& user, const String& server);

  int SetUser(const String& user) { return SetText(kUser, user); }
  int SetServer(const String& server) { return SetText(kServer, server); }
  String GetUser() const { return GetText(kUser); }
  String GetServer() const { return GetText(kServer); }

  // Splits the text at its last "!": the user name before it, the server
  // name after it, both kept in their letter case, either may be empty. 1 on
  // success; 0, with the address unchanged, for an empty text, a text
  // without "!" or one that holds a zero byte.
  int Parse(const String& text);
  // `key` becomes the key. Returns 1.
  int ToKey(String& key) const;
  String Key() const;
  // The text form.
  String ToText() const;

  // Whether the server name names another server: 0 this host, 1 another
  // server (a loopback address counts as another server, so that a status
  // change for it is forwarded over TCP), -1 when the name does not resolve
  // or is too long to resolve.
  int IsRemote() const;
};

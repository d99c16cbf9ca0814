// A client of a running server, speaking the client protocol over TCP as a
// user's program does: one request on a connection of its own (header,
// go-ahead, body, reply, and the further steps of the multi-step requests),
// and the pushes on a session connection. For the tests that run vrn as a
// program and for load drivers.
//
// The server is named by its address; its client port is the fixed one,
// moved by the port offset like every client's (foundation/Socket).
//
// One thread at a time for each object; any number of objects at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TaggedRecord.h"

class LoginClient;

// How one request ended, as the client saw it.
struct Answer {
  bool answered = false;  // a reply came (to the last step)
  uint32_t status = 0;    // its status: 1 success, 0 failure
  TaggedRecord record;    // its body

  bool Succeeded() const { return answered && status == 1; }
  // The failure's "ErrorCode"; 999 when there is none.
  uint32_t ErrorCode() const { return record.GetUInt("ErrorCode", 999); }
};

class ProtocolClient {
 public:
  // Requests go to `host`; connections refused while the server starts are
  // tried again for up to `patience_ms`.
  explicit ProtocolClient(std::string host = "127.0.0.1", int patience_ms = 3000);

  // A one-step request: header, go-ahead, the body, the reply.
  Answer Request(uint32_t type, const TaggedRecord& body) const;

  // "ACCOUNTCREATE" of a user with a password.
  Answer CreateAccount(const std::string& user, const std::string& password) const;
  // "ACCOUNTLOOKUP" of a user of this server, asked by `requester`.
  Answer LookupAccount(const std::string& user, const std::string& requester = "someone") const;
  // "STATUSUPDATE" of a logged-in user.
  Answer UpdateStatus(const std::string& user, uint32_t session_key, int32_t status,
                      const std::string& label = std::string()) const;
  // "WATCHERLISTRETRIEVE": the record holds "WatcherList".
  Answer RetrieveWatchers(const std::string& user, uint32_t session_key) const;
  // "CONTACTSEARCH" by `requester` (a user of this server) with the
  // criteria record ("SearchType", "KeyWord", ...): `profiles` gets the
  // profiles found.
  Answer Search(const std::string& requester, const TaggedRecord& criteria,
                std::vector<TaggedRecord>* profiles) const;
  // "PRESENCESUBSCRIBE" with a watchee list ("watchee!server;watcher!server"
  // pairs joined by "|"): `statuses` gets one record per pair.
  Answer Subscribe(const std::string& watchee_list, std::vector<TaggedRecord>* statuses) const;
  // "NOTEUPLOAD" of a note without attachments from `sender` (a user of
  // `sender_server`) to `addressee`, a user of this server. Succeeded when
  // the server's last step confirmed it.
  Answer UploadNote(const std::string& sender, const std::string& sender_server,
                    const std::string& addressee, const std::string& text) const;
  // "NOTEDOWNLOAD" of a logged-in user, confirming (and so deleting) each
  // note: their texts, in the server's order. False when the exchange
  // broke off or was refused.
  bool DownloadNotes(const std::string& user, uint32_t session_key,
                     std::vector<std::string>& texts) const;

  const std::string& host() const { return host_; }

 private:
  std::string host_;
  int patience_ms_;
};

// The next push on a session connection, passing over its beats: the push
// message record {"ProtocolId", "ProtocolData"}. False when none came
// within `seconds`.
bool ReceivePush(LoginClient& session, TaggedRecord& push, int seconds = 10);

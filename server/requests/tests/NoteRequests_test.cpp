/*
 * Runs note uploads, note downloads and system message downloads as a client would, then checks
 * the stored files, the log records and the error codes. Upload plays the sender and returns the
 * code of the step that was refused; Download plays alice and confirms or declines the notes one
 * by one. Between the two, StoredNotes looks into the directory service directly, so a test can
 * follow a note from upload through storage to deletion. Downloads need alice online with session
 * key 11, which SetUp arranges.
 */
#include "server/requests/NoteRequests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/IFFIO.h"
#include "foundation/LittleEndian.h"
#include "server/network/ClientProtocol.h"
#include "server/testing/RequestTesting.h"

namespace {

// One note as a client sends or receives it.
struct Note {
  std::string text;
  // Sent in this order, each behind its own length word. An empty string is a valid attachment and
  // travels as a zero length with no bytes after it.
  std::vector<std::string> attachments;
};

class NoteRequestTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    AddUser("alice");
    AddUser("bob");
    // Download sends this same key 11. The status must not be 0, or her downloads are refused with
    // kErrorNotPermitted.
    SetOnline("alice", 11, 2);
  }

  // ASSERT_TRUE returns from the function it stands in, so this has to be void; a failed send ends
  // the helper but not its caller.
  static void SendWord(ClientConnection& client, uint32_t value) {
    uint8_t bytes[4];
    StoreLittleEndian32(bytes, value);
    ASSERT_TRUE(client.SendBytes(bytes, 4));
  }
  static uint32_t ReceiveWord(ClientConnection& client) {
    const std::vector<uint8_t> bytes = client.Receive(4);
    // A short read gives 0xFFFFFFFF instead of loading from fewer than four bytes.
    return bytes.size() == 4 ? LoadLittleEndian32(bytes.data()) : 0xFFFFFFFF;
  }
  static void ExpectHeader(ClientConnection& client, uint32_t status, uint32_t length) {
    // No caller expects a 9, so a field that was left unfilled cannot pass the comparisons below.
    uint32_t word = 0, got_status = 9, got_length = 9;
    ASSERT_TRUE(client.ReceiveHeader(word, got_status, got_length));
    EXPECT_EQ(word, kClientWord);
    EXPECT_EQ(got_status, status);
    EXPECT_EQ(got_length, length);
  }

  // Uploads a note from `sender` to `addressee`; the reply code of the step
  // that failed, or 999 when the upload completed.
  uint32_t Upload(const char* sender, const char* addressee, const Note& note,
                  uint32_t declared = 0xFFFFFFFF) {
    // The default of `declared` means no override, and the true count is sent. A test that passes
    // kMaxNoteAttachments + 1 with an empty list makes the description claim more than will ever
    // follow.
    const uint32_t count = declared == 0xFFFFFFFF ? note.attachments.size() : declared;
    TaggedRecord description;
    description.Set("Note", note.text.data(), static_cast<uint32_t>(note.text.size()));
    description.SetUInt("NumberOfAttachments", count);
    // Not the real total. Download expects the same number back, which shows that the description
    // reaches the addressee with the value the sender put in.
    description.SetUInt("TotalAttachmentSize", 12345);
    TaggedRecord first = MakeRecord({{"RequesteeUserName", addressee},
                                     {"RequesteeServerName", "here"},
                                     {"RequesterUserName", sender},
                                     {"RequesterServerName", "there"}});
    // The description is sent raw, without a header, in a later step, so the server learns its
    // length from here; the two must agree.
    first.SetUInt("NoteTDSize", description.Length());
    const ByteBuffer bytes = first.ToBuffer();

    ClientConnection client(NetworkService::kNetworkPort);
    // The header announces the body's length, but the body itself waits until the server has sent
    // an empty header and its speed limit.
    EXPECT_TRUE(client.SendWords({kClientWord, kRequestNoteUpload, bytes.Length()}));
    ExpectHeader(client, 1, 0);
    Reply speed = ReadReply(client);
    EXPECT_EQ(speed.status, 1u);
    EXPECT_EQ(speed.record.GetInt("SpeedLimit"), 102400);
    EXPECT_TRUE(client.SendBytes(bytes.Data(), bytes.Length()));
    Reply step = ReadReply(client);
    // This reply answers the address record, the next one the description, and the last one all
    // attachments together. A refusal at any of them ends the upload with that code.
    if (step.status != 1) return step.ErrorCode();
    EXPECT_TRUE(client.SendBytes(description.Data(), description.Length()));
    step = ReadReply(client);
    if (step.status != 1) return step.ErrorCode();
    for (const std::string& attachment : note.attachments) {
      SendWord(client, static_cast<uint32_t>(attachment.size()));
      if (!attachment.empty()) {
        EXPECT_TRUE(client.SendBytes(attachment.data(), attachment.size()));
      }
    }
    step = ReadReply(client);
    if (step.status != 1) return step.ErrorCode();
    EXPECT_EQ(step.record.ItemCount(), 0u);
    return 999;
  }

  // Downloads the notes of alice; `confirm` says for each note whether it is
  // confirmed, and the download stops at the first that is not.
  std::vector<Note> Download(const std::vector<bool>& confirm, uint32_t* listed = nullptr) {
    auto client = Begin(
        kRequestNoteDownload,
        MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}, {"#SpeedLimit", "10000000"}}));
    Reply reply = ReadReply(*client);
    EXPECT_EQ(reply.status, 1u);
    const uint32_t count = reply.record.GetUInt("NumberOfNotes");
    if (listed != nullptr) *listed = count;
    // The server sends no note before this go-ahead, an empty header with status 1.
    EXPECT_TRUE(client->SendWords({kClientWord, 1, 0}));
    std::vector<Note> notes;
    for (uint32_t i = 0; i < count; ++i) {
      // A note arrives as a length word, a record of that length, and then a length word and the
      // bytes for each attachment the record counts. A wrong length anywhere would shift all that
      // follows.
      const uint32_t length = ReceiveWord(*client);
      TaggedRecord record;
      EXPECT_EQ(record.Parse(client->Receive(length).data(), length), 1);
      EXPECT_EQ(record.GetUInt("TotalAttachmentSize"), 12345u);
      Note note;
      note.text = record.GetBuffer("Note").View();
      for (uint32_t a = 0; a < record.GetUInt("NumberOfAttachments"); ++a) {
        const uint32_t n = ReceiveWord(*client);
        const std::vector<uint8_t> bytes = n > 0 ? client->Receive(n) : std::vector<uint8_t>();
        note.attachments.emplace_back(bytes.begin(), bytes.end());
      }
      notes.push_back(note);
      // Notes beyond the end of `confirm` count as declined. With {true} and two stored notes, the
      // first is confirmed, the second gets status 0, and the loop stops there.
      const bool yes = i < confirm.size() && confirm[i];
      EXPECT_TRUE(client->SendWords({kClientWord, yes ? 1u : 0u, 0}));
      if (!yes) break;
    }
    // The closing header has status 1 even after a declined note; the log record is where the
    // difference shows.
    ExpectHeader(*client, 1, 0);
    return notes;
  }

  // Asks the directory service instead of sending a request, so no session is involved. An empty
  // store is also expected to load with result 1 and a count of 0. The loaded array belongs to the
  // caller.
  uint32_t StoredNotes() {
    IFFIO* files = nullptr;
    uint32_t count = 0, total = 0;
    EXPECT_EQ(
        directory_->MESSAGE_LOADFILES(DirectoryService::kNoteFile, "alice", files, count, total),
        1);
    delete[] files;
    return count;
  }
};

TEST_F(NoteRequestTest, UploadedNoteIsDownloadedWithEveryAttachmentAndDeleted) {
  // The empty attachment comes first and a short one last, so an error in handling the zero length
  // or the 10000 bytes would garble what follows.
  const Note sent{"hello", {"", std::string(10000, 'x'), "end"}};
  ASSERT_EQ(Upload("bob", "alice", sent), 999u);
  EXPECT_EQ(StoredNotes(), 1u);
  const std::vector<Note> got = Download({true});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "hello");
  EXPECT_EQ(got[0].attachments, sent.attachments);
  // Confirming the note is what deletes it; the count was 1 before the download.
  EXPECT_EQ(StoredNotes(), 0u);
  EXPECT_EQ(host_.LastLog(LogRecord::NOTEDOWNLOAD).success, 1);
  const LogRecord upload = host_.LastLog(LogRecord::NOTEUPLOAD);
  EXPECT_EQ(upload.success, 1);
  EXPECT_EQ(upload.text[2].Str(), "bob");
  EXPECT_EQ(upload.text[4].Str(), "alice");
}

TEST_F(NoteRequestTest, AStoredNoteIsReadableByTheServersUserOnly) {
  ASSERT_EQ(Upload("bob", "alice", Note{"private", {"attached"}}), 999u);
  namespace fs = std::filesystem;
  int notes = 0;
  for (const auto& item : fs::recursive_directory_iterator(root_.path())) {
    if (!item.is_regular_file() || item.path().extension() != ".nts") continue;
    ++notes;
    // The mask keeps the read, write and execute bits of owner, group and others, so any access
    // beyond the owner's read and write fails.
    EXPECT_EQ(item.status().permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << item.path();
  }
  // Without this count the test would also pass if the walk found no note file at all.
  EXPECT_EQ(notes, 1);
}

TEST_F(NoteRequestTest, AnEmptyNoteWithoutAttachmentsKeepsItsTwoChunks) {
  ASSERT_EQ(Upload("bob", "alice", Note{"", {}}), 999u);
  // The file has to be examined before the download below, because a confirmed download deletes
  // it.
  IFFIO* files = nullptr;
  uint32_t count = 0, total = 0;
  ASSERT_EQ(
      directory_->MESSAGE_LOADFILES(DirectoryService::kNoteFile, "alice", files, count, total), 1);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(files[0].CountChunks(), 2);
  delete[] files;
  const std::vector<Note> got = Download({true});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "");
  EXPECT_TRUE(got[0].attachments.empty());
}

TEST_F(NoteRequestTest, ABlockedSendersNoteIsTakenAndThrownAway) {
  // The blocked address matches the server name "there" that Upload sends for every requester.
  SetPrivacy("alice", 2, "", "bob!there");
  // The sender still goes through all steps and gets the same 999 as for a stored note, so the
  // replies do not reveal the block.
  EXPECT_EQ(Upload("bob", "alice", Note{"spam", {"abc", "def"}}), 999u);
  EXPECT_EQ(StoredNotes(), 0u);
  // carol has no account here; a sender need not be known to the server, but the addressee must
  // be.
  EXPECT_EQ(Upload("carol", "alice", Note{"hi", {}}), 999u);
  EXPECT_EQ(StoredNotes(), 1u);
  EXPECT_EQ(Upload("bob", "nobody", Note{"x", {}}), kErrorUnknownUser);
}

TEST_F(NoteRequestTest, DecliningAfterTheSecondOfThreeKeepsTheSecondAndThird) {
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_EQ(Upload("bob", "alice", Note{text, {text}}), 999u);
    // File names carry the second of their making; one second holds many.
  }
  // "one" is confirmed and deleted, "two" is received but declined, and "three" is never sent. Two
  // notes therefore remain, and the log counts the download as unsuccessful.
  const std::vector<Note> got = Download({true, false});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "one");
  EXPECT_EQ(got[1].text, "two");
  EXPECT_EQ(StoredNotes(), 2u);
  EXPECT_EQ(host_.LastLog(LogRecord::NOTEDOWNLOAD).success, 0);
  const std::vector<Note> rest = Download({true, true});
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].text, "two");
  EXPECT_EQ(rest[1].text, "three");
}

TEST_F(NoteRequestTest, UploadLimitsAreCheckedBeforeStoring) {
  EXPECT_EQ(Upload("bob", "alice", Note{"x", {}}, kMaxNoteAttachments + 1), kErrorNoMemory);
  // An attachment longer than the limit is refused from its length alone.
  TaggedRecord description;
  // Upload always sends the bytes after the length, so the exchange is written out here to stop at
  // the length word.
  description.SetString("Note", "x");
  description.SetUInt("NumberOfAttachments", 1);
  TaggedRecord first = MakeRecord({{"RequesteeUserName", "alice"},
                                   {"RequesteeServerName", "here"},
                                   {"RequesterUserName", "bob"},
                                   {"RequesterServerName", "there"}});
  first.SetUInt("NoteTDSize", description.Length());
  const ByteBuffer bytes = first.ToBuffer();
  ClientConnection client(NetworkService::kNetworkPort);
  ASSERT_TRUE(client.SendWords({kClientWord, kRequestNoteUpload, bytes.Length()}));
  ExpectHeader(client, 1, 0);
  // Unchecked replies still have to be read, or the next ReadReply would return this one instead
  // of its own.
  ReadReply(client);
  ASSERT_TRUE(client.SendBytes(bytes.Data(), bytes.Length()));
  ReadReply(client);
  ASSERT_TRUE(client.SendBytes(description.Data(), description.Length()));
  ReadReply(client);
  // No attachment bytes follow, so the refusal shows that the server does not wait for them.
  SendWord(client, kMaxAttachmentLength + 1);
  EXPECT_EQ(ReadReply(client).ErrorCode(), kErrorNoMemory);
  EXPECT_EQ(StoredNotes(), 0u);
}

TEST_F(NoteRequestTest, DownloadsCheckTheSessionBeforeTheStatus) {
  AddUser("carol");
  // carol has a valid key but status 0. Her right key gives kErrorNotPermitted and her wrong key
  // kErrorSession; if the status were tested first, both would give the former.
  SetOnline("carol", 33, 0);
  struct Case {
    const char* label;
    uint32_t type;
    const char* user;
    const char* key;
    uint32_t code;
  };
  // bob has an account but was never online, and his key of 0 is refused too, so a zero key does
  // not open an account without a session.
  const Case cases[] = {
      {"notes, offline, right key", kRequestNoteDownload, "carol", "33", kErrorNotPermitted},
      {"notes, offline, wrong key", kRequestNoteDownload, "carol", "34", kErrorSession},
      {"notes, never logged in", kRequestNoteDownload, "bob", "0", kErrorSession},
      {"notes, unknown", kRequestNoteDownload, "nobody", "1", kErrorUnknownUser},
      {"messages, offline, right key", kRequestSystemMessageDownload, "carol", "33",
       kErrorNotPermitted},
      {"messages, wrong key", kRequestSystemMessageDownload, "alice", "12", kErrorSession},
  };
  for (const Case& c : cases) {
    Reply reply = Request(c.type, MakeRecord({{"UserName", c.user}, {"#SessionKey", c.key}}));
    EXPECT_EQ(reply.status, 0u) << c.label;
    EXPECT_EQ(reply.ErrorCode(), c.code) << c.label;
  }
}

TEST_F(NoteRequestTest, SystemMessagesWithNoneEndWithTheWaitOnly) {
  auto client = Begin(kRequestSystemMessageDownload,
                      MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}}));
  Reply reply = ReadReply(*client);
  ASSERT_EQ(reply.status, 1u);
  // The default of 99 makes a missing field fail instead of passing as zero messages.
  EXPECT_EQ(reply.record.GetUInt("NumberOfSystemMessages", 99), 0u);
  ASSERT_TRUE(client->SendWords({kClientWord, 1, 0}));
  // Unlike a note download, this one ends with the connection closing and no final header.
  EXPECT_TRUE(client->ClosedWithoutReply(5));
  EXPECT_EQ(host_.LastLog(LogRecord::SYSTEMMESSAGEDOWNLOAD).success, 1);
}

TEST_F(NoteRequestTest, APermissionRequestToAnOfflineUserIsDeliveredAtItsNextDownload) {
  // With key and status at 0 the request is stored instead of pushed to a session. She must be
  // online again before the download, which would otherwise be refused.
  SetOnline("alice", 0, 0);
  ASSERT_EQ(Request(kRequestPrivacyRequest, MakeRecord({{"RequesteeUserName", "alice"},
                                                        {"RequesteeServerName", "here"},
                                                        {"RequesterUserName", "dave"},
                                                        {"RequesterServerName", "127.0.0.1"}}))
                .status,
            1u);
  SetOnline("alice", 11, 2);
  auto client = Begin(kRequestSystemMessageDownload,
                      MakeRecord({{"UserName", "alice"}, {"#SessionKey", "11"}}));
  Reply reply = ReadReply(*client);
  ASSERT_EQ(reply.record.GetUInt("NumberOfSystemMessages"), 1u);
  ASSERT_TRUE(client->SendWords({kClientWord, 1, 0}));
  const uint32_t length = ReceiveWord(*client);
  TaggedRecord message;
  ASSERT_EQ(message.Parse(client->Receive(length).data(), length), 1);
  EXPECT_EQ(message.GetInt("MessageType"), 2);
  EXPECT_EQ(message.GetString("RequesterUserName").Str(), "dave");
  // This confirmation removes the stored message, as the count of 0 below shows.
  ASSERT_TRUE(client->SendWords({kClientWord, 1, 0}));
  EXPECT_TRUE(client->ClosedWithoutReply(5));
  EXPECT_EQ(host_.LastLog(LogRecord::SYSTEMMESSAGEDOWNLOAD).success, 1);
  IFFIO* files = nullptr;
  uint32_t count = 0, total = 0;
  directory_->MESSAGE_LOADFILES(DirectoryService::kSystemMessageFile, "alice", files, count, total);
  delete[] files;
  EXPECT_EQ(count, 0u);
}

}  // namespace

#include "server/requests/NoteRequests.h"

#include <memory>
#include <new>

#include "accounts/AccountEntry.h"
#include "accounts/RequestAddress.h"
#include "foundation/IFFIO.h"
#include "foundation/Socket.h"
#include "platform/Thread.h"
#include "server/directory/DirectoryService.h"
#include "server/network/ClientProtocol.h"
#include "server/requests/ClientRequest.h"
#include "server/requests/RequestHost.h"
#include "server/requests/StatusRequests.h"

namespace {

constexpr char kSpeedLimitKey[] = "SpeedLimit";
constexpr char kNoteTDSizeKey[] = "NoteTDSize";
constexpr char kNoteKey[] = "Note";
constexpr char kNumberOfAttachmentsKey[] = "NumberOfAttachments";
constexpr char kTotalAttachmentSizeKey[] = "TotalAttachmentSize";
constexpr char kNumberOfNotesKey[] = "NumberOfNotes";
constexpr char kTotalSizeKey[] = "TotalSize";
constexpr char kNumberOfSystemMessagesKey[] = "NumberOfSystemMessages";

// A stored chunk that is read into memory (a note's description, its text,
// a system message) is at most as long as a request body.
constexpr uint32_t kMaxStoredRecord = kMaxRequestBodyLength;

// The files of a listing, closed when the request ends.
struct FileList {
  ~FileList() {
    // Closing files at the end of a request that is being stopped must not
    // unwind out of this destructor.
    platform::UninterruptibleScope closing;
    delete[] files;
  }
  IFFIO* files = nullptr;
  uint32_t count = 0;
  uint32_t total_size = 0;
};

// A note file being written; deleted unless it is committed.
class NoteFile {
 public:
  explicit NoteFile(DirectoryService& directory) : directory_(directory) {}
  ~NoteFile() {
    platform::UninterruptibleScope closing;
    Discard();
  }
  NoteFile(const NoteFile&) = delete;
  NoteFile& operator=(const NoteFile&) = delete;

  bool Create(const String& user) {
    open_ = directory_.MESSAGE_CREATEFILE(DirectoryService::kNoteFile, user, file_) != 0;
    return open_;
  }
  IFFIO& File() { return file_; }
  // Deletes the partial file; nothing once it is committed or discarded.
  void Discard() {
    if (open_) directory_.MESSAGE_DESTORYFILE(DirectoryService::kNoteFile, file_);
    open_ = false;
  }
  bool Commit() {
    open_ = false;
    return directory_.MESSAGE_COMMITFILE(DirectoryService::kNoteFile, file_) != 0;
  }

 private:
  DirectoryService& directory_;
  IFFIO file_;
  bool open_ = false;
};

// Reads the next chunk of a stored file into `bytes`: false at the end, on
// an error, or for a chunk above the limit.
bool ReadStoredChunk(IFFIO& file, ByteBuffer& bytes) {
  const uint32_t length = file.NextChunkLength();
  if (length > kMaxStoredRecord) return false;
  if (length == 0) {
    bytes = ByteBuffer();
    return file.ReadChunk(nullptr, 0) != 0;
  }
  return bytes.Allocate(length) && file.ReadChunk(bytes.Data(), length) != 0;
}

// Receives one attachment of `length` bytes in pieces, writing each to the
// chunk when `file` is given.
bool ReceiveAttachment(ClientRequest& request, uint32_t length, IFFIO* file, uint8_t* piece) {
  if (file != nullptr && !file->BeginChunk(length)) return false;
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < kAttachmentPiece ? length - done : kAttachmentPiece;
    if (!request.GetSocket().ReceiveExact(piece, n, request.Timeout())) return false;
    if (file != nullptr && !file->WriteChunkPart(piece, n)) return false;
    done += n;
  }
  return file == nullptr || file->EndChunk() != 0;
}

int RunNoteUpload(ClientRequest& request) {
  TaggedRecord speed;
  speed.SetInt(kSpeedLimitKey, request.Host().SpeedLimit());
  if (!SendReply(request.GetSocket(), request.Word(), MessageHeader::kStatusSuccess, speed)) {
    return 0;
  }
  TaggedRecord body;
  if (!request.ReceiveRecord(body)) return 0;
  RequestAddress address;
  address.FromTaggedRecord(body);
  request.LogAddress(address);

  AccountEntry addressee;
  if (!request.FindAccount(address.GetRequesteeUserName(), addressee)) {
    return request.Fail(kErrorUnknownUser);
  }
  // A note the addressee does not let through is taken in full, answered
  // alike and never written.
  const bool stored = IsContactAllowed(request.Host(), address);
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess)) return 0;

  TaggedRecord description;
  ByteBuffer description_bytes;
  if (!request.ReceiveBytes(body.GetUInt(kNoteTDSizeKey), description_bytes,
                            kMaxRequestBodyLength)) {
    return 0;
  }
  if (description.Parse(description_bytes) == 0) description.Clear();
  const uint32_t attachments = description.GetUInt(kNumberOfAttachmentsKey);
  if (attachments > kMaxNoteAttachments) return request.Fail(kErrorNoMemory);

  NoteFile note(*request.Host().Directory());
  // A refused note is deleted before the refusal's closing wait.
  auto fail = [&](uint32_t code) {
    note.Discard();
    return request.Fail(code);
  };
  IFFIO* file = nullptr;
  if (stored) {
    if (!note.Create(addressee.GetUserName())) return fail(kErrorGeneral);
    file = &note.File();
    TaggedRecord counts;
    counts.SetUInt(kNumberOfAttachmentsKey, attachments);
    counts.SetUInt(kTotalAttachmentSizeKey, description.GetUInt(kTotalAttachmentSizeKey));
    const ByteBuffer text = description.GetBuffer(kNoteKey);
    if (!file->WriteChunk(counts.Data(), counts.Length()) ||
        !file->WriteChunk(text.Data(), text.Length())) {
      return fail(kErrorGeneral);
    }
  }
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess)) return 0;
  std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kAttachmentPiece]);
  if (!piece) return fail(kErrorNoMemory);
  for (uint32_t i = 0; i < attachments; ++i) {
    uint32_t length = 0;
    if (!request.ReceiveWord(length)) {
      note.Discard();
      return 0;
    }
    if (length > kMaxAttachmentLength) return fail(kErrorNoMemory);
    if (!ReceiveAttachment(request, length, file, piece.get())) {
      // A write that failed is answered; a peer that went away is not.
      if (file != nullptr && file->GetStatus() == IFFIO::kStatusIoError) {
        return fail(kErrorGeneral);
      }
      note.Discard();
      return 0;
    }
  }
  if (stored && !note.Commit()) return fail(kErrorGeneral);
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess)) return 0;
  request.SetSuccess();
  request.Linger();
  return 1;
}

// The steps both downloads share up to the listing: the body, the account,
// the session and then the status, the files of the kind.
bool BeginDownload(ClientRequest& request, int kind, TaggedRecord& body, FileList& list) {
  if (!request.ReceiveRecord(body)) return false;
  const String user = body.GetString(kUserNameKey);
  request.Log().text[2] = user;
  AccountEntry entry;
  if (!request.FindAccount(user, entry)) {
    request.Fail(kErrorUnknownUser);
    return false;
  }
  if (!SessionMatches(entry, body)) {
    request.Fail(kErrorSession);
    return false;
  }
  if (entry.GetUserStatus() == kStatusOffline) {
    request.Fail(kErrorNotPermitted);
    return false;
  }
  DirectoryService* directory = request.Host().Directory();
  if (!directory->MESSAGE_LOADFILES(kind, entry.GetUserName(), list.files, list.count,
                                    list.total_size)) {
    request.Fail(kErrorGeneral);
    return false;
  }
  return true;
}

// Receives the client's answer: 1 go on, 0 stop (answered with the closing
// header and the wait), -1 the connection failed.
int ReceiveAnswer(ClientRequest& request) {
  MessageHeader answer;
  if (!request.ReceiveHeader(answer)) return -1;
  if (answer.type_or_status != 0) return 1;
  if (request.SendStatusHeader(MessageHeader::kStatusSuccess)) request.Linger();
  return 0;
}

// Sends one stored note: its record and its attachments.
bool SendNote(ClientRequest& request, IFFIO& file, uint32_t rate) {
  ByteBuffer counts_bytes;
  ByteBuffer text;
  if (!ReadStoredChunk(file, counts_bytes) || !ReadStoredChunk(file, text)) return false;
  TaggedRecord counts;
  if (counts.Parse(counts_bytes) == 0) counts.Clear();
  const uint32_t attachments = counts.GetUInt(kNumberOfAttachmentsKey);
  TaggedRecord note;
  note.Set(kNoteKey, text);
  note.SetUInt(kNumberOfAttachmentsKey, attachments);
  note.SetUInt(kTotalAttachmentSizeKey, counts.GetUInt(kTotalAttachmentSizeKey));
  if (!request.SendCountedRecord(note)) return false;
  // Every declared attachment goes, an empty one included; a file that
  // holds fewer is damaged and ends the download.
  for (uint32_t i = 0; i < attachments; ++i) {
    if (file.NextChunkLength() == 0) {
      if (!file.ReadChunk(nullptr, 0) || !request.SendWord(0)) return false;
      continue;
    }
    const uint8_t* bytes = nullptr;
    const uint32_t length = file.MapNextChunk(&bytes);
    if (bytes == nullptr) return false;
    const bool sent = request.SendWord(length) &&
                      SendBodyAtRate(request.GetSocket(), bytes, length, kAttachmentPiece, rate);
    file.UnmapChunk();
    if (!sent) return false;
  }
  return true;
}

int RunNoteDownload(ClientRequest& request) {
  TaggedRecord body;
  FileList list;
  if (!BeginDownload(request, DirectoryService::kNoteFile, body, list)) return 0;
  uint32_t rate = body.GetUInt(kSpeedLimitKey);
  if (rate == 0) rate = static_cast<uint32_t>(request.Host().SpeedLimit());
  TaggedRecord reply;
  reply.SetUInt(kNumberOfNotesKey, list.count);
  reply.SetUInt(kTotalSizeKey, list.total_size);
  if (!SendReply(request.GetSocket(), request.Word(), MessageHeader::kStatusSuccess, reply)) {
    return 0;
  }
  if (ReceiveAnswer(request) <= 0) return 0;
  DirectoryService* directory = request.Host().Directory();
  for (uint32_t i = 0; i < list.count; ++i) {
    if (!SendNote(request, list.files[i], rate)) return 0;
    if (ReceiveAnswer(request) <= 0) return 0;
    directory->MESSAGE_DESTORYFILE(DirectoryService::kNoteFile, list.files[i]);
  }
  if (!request.SendStatusHeader(MessageHeader::kStatusSuccess)) return 0;
  request.SetSuccess();
  request.Linger();
  return 1;
}

int RunSystemMessageDownload(ClientRequest& request) {
  TaggedRecord body;
  FileList list;
  if (!BeginDownload(request, DirectoryService::kSystemMessageFile, body, list)) return 0;
  TaggedRecord reply;
  reply.SetUInt(kNumberOfSystemMessagesKey, list.count);
  if (!SendReply(request.GetSocket(), request.Word(), MessageHeader::kStatusSuccess, reply)) {
    return 0;
  }
  if (ReceiveAnswer(request) <= 0) return 0;
  DirectoryService* directory = request.Host().Directory();
  for (uint32_t i = 0; i < list.count; ++i) {
    ByteBuffer bytes;
    if (!ReadStoredChunk(list.files[i], bytes)) return 0;
    if (!request.SendWord(bytes.Length()) ||
        !SendBody(&request.GetSocket(), bytes.Data(), bytes.Length())) {
      return 0;
    }
    if (ReceiveAnswer(request) <= 0) return 0;
    directory->MESSAGE_DESTORYFILE(DirectoryService::kSystemMessageFile, list.files[i]);
  }
  request.SetSuccess();
  request.Linger();
  return 1;
}

}  // namespace

int NOTEUPLOAD(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::NOTEUPLOAD, RunNoteUpload);
}

int NOTEDOWNLOAD(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::NOTEDOWNLOAD, RunNoteDownload);
}

int SYSTEMMESSAGEDOWNLOAD(RequestHost& host, Socket& socket, const MessageHeader& header) {
  return ServeClientRequest(host, socket, header, LogRecord::SYSTEMMESSAGEDOWNLOAD,
                            RunSystemMessageDownload);
}

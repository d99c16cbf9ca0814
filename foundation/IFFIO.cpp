/*
 * Reads or writes a chunk file through one handle, the mode given to Open deciding which methods
 * work. While reading, the file position stands just behind the length word of the next chunk and
 * next_length_ holds that word; ReadChunk, SeekChunk and UnmapChunk move past chunk bytes and then
 * call ReadLengthAhead to restore this. While writing, a chunk goes out whole through WriteChunk,
 * or in parts through BeginChunk, WriteChunkPart and EndChunk in that order.
 */
#include "foundation/IFFIO.h"

#include <cstring>

#include "foundation/LittleEndian.h"

namespace {

constexpr char kTag[] = "IFFIO";
constexpr uint32_t kTagLength = 5;
constexpr uint32_t kLengthBytes = 4;
constexpr uint64_t kTagChunkBytes = kLengthBytes + kTagLength;

using Mode = platform::FileHandle::Mode;
using Origin = platform::FileHandle::Origin;

// Reads a length word at the current position; false on a failed or short
// read.
bool ReadLength(platform::FileHandle& file, uint32_t* length) {
  uint8_t word[kLengthBytes];
  if (file.Read(word, kLengthBytes) != kLengthBytes) return false;
  *length = LoadLittleEndian32(word);
  return true;
}

}  // namespace

IFFIO::IFFIO() : tag_(kTag) {}

IFFIO::~IFFIO() { Close(); }

bool IFFIO::HasLastingStatus() const {
  return status_ == kStatusIoError || status_ == kStatusBadTag;
}

// Leaves path_, mode_ and chunk_count_ as they were; the methods that use them test IsOpen first,
// and the next Open resets them through Close.
void IFFIO::CloseKeepingStatus() {
  view_.Unmap();
  mapped_ = false;
  handle_.Close();
  streaming_ = false;
  next_length_ = 0;
  has_next_ = false;
}

void IFFIO::ReadLengthAhead() {
  uint32_t length = 0;
  if (ReadLength(handle_, &length)) {
    next_length_ = length;
    has_next_ = true;
  } else {
    // One to three stray bytes at the end, or a failed read, count as the end of the file too.
    next_length_ = 0;
    has_next_ = false;
    status_ = kStatusNoChunk;
  }
}

bool IFFIO::ReadTagChunk() {
  if (handle_.Seek(0, Origin::kBegin) != 0) {
    status_ = kStatusIoError;
    return false;
  }
  uint32_t length = 0;
  if (!ReadLength(handle_, &length)) {
    status_ = kStatusIoError;
    return false;
  }
  char tag[kTagLength];
  if (length != kTagLength || handle_.Read(tag, kTagLength) != kTagLength ||
      std::memcmp(tag, kTag, kTagLength) != 0) {
    status_ = kStatusBadTag;
    return false;
  }
  ReadLengthAhead();
  return true;
}

int IFFIO::Open(const String& path, int mode) {
  Close();
  path_ = path;
  status_ = kStatusOk;
  chunk_count_ = -1;
  const std::string host_path(path.Text());

  if (mode == kCreate) {
    if (!handle_.Open(host_path, Mode::kCreateAlways, true)) {
      status_ = kStatusOpenFailed;
      return 0;
    }
    mode_ = kCreate;
    uint8_t tag_chunk[kTagChunkBytes];
    StoreLittleEndian32(tag_chunk, kTagLength);
    std::memcpy(tag_chunk + kLengthBytes, kTag, kTagLength);
    if (!WriteAll(tag_chunk, sizeof tag_chunk)) {
      CloseKeepingStatus();
      return 0;
    }
    return 1;
  }

  if (mode != kRead || !handle_.Open(host_path, Mode::kReadExisting)) {
    status_ = kStatusOpenFailed;
    return 0;
  }
  mode_ = kRead;
  uint8_t head[kTagChunkBytes];
  int64_t got = handle_.Read(head, sizeof head);
  // Sorts short files by status: 3 bytes give status 4, 8 bytes give 7. The length word's value is
  // not looked at here; nine bytes with the right tag behind a wrong length get through and fail
  // in ReadTagChunk.
  if (got < static_cast<int64_t>(kLengthBytes)) {
    status_ = kStatusIoError;
  } else if (got != static_cast<int64_t>(kTagChunkBytes) ||
             std::memcmp(head + kLengthBytes, kTag, kTagLength) != 0) {
    status_ = kStatusBadTag;
  } else if (ReadTagChunk()) {
    return 1;
  }
  CloseKeepingStatus();
  return 0;
}

int IFFIO::Close() {
  const bool was_open = handle_.IsOpen();
  CloseKeepingStatus();
  mode_ = kRead;
  status_ = kStatusOk;
  chunk_count_ = -1;
  path_ = String();
  mapped_offset_ = 0;
  mapped_length_ = 0;
  declared_length_ = 0;
  streamed_bytes_ = 0;
  return was_open ? 1 : 0;
}

String IFFIO::GetPath() const { return handle_.IsOpen() ? path_ : String(); }

uint32_t IFFIO::NextChunkLength() const {
  return handle_.IsOpen() && mode_ == kRead ? next_length_ : 0;
}

int IFFIO::ReadChunk(void* buffer, uint32_t n) {
  if (!handle_.IsOpen() || mode_ != kRead || HasLastingStatus()) return 0;
  // Past the last chunk there is nothing to read, not even an empty chunk.
  if (!has_next_) {
    status_ = kStatusNoChunk;
    return 0;
  }
  if (n != next_length_) {
    status_ = kStatusWrongSize;
    return 0;
  }
  if (n != 0 && !buffer) {
    status_ = kStatusNoData;
    return 0;
  }
  status_ = kStatusOk;
  if (n != 0 && handle_.Read(buffer, n) != static_cast<int64_t>(n)) {
    status_ = kStatusIoError;
    return 0;
  }
  // Reading the last chunk returns 1 yet leaves status 9, set here, so the status alone does not
  // tell a failed read.
  ReadLengthAhead();
  return 1;
}

bool IFFIO::WriteAll(const void* data, uint32_t n) {
  if (n != 0 && handle_.Write(data, n) != static_cast<int64_t>(n)) {
    status_ = kStatusIoError;
    return false;
  }
  return true;
}

int IFFIO::WriteChunk(const void* data, uint32_t n) {
  if (!handle_.IsOpen() || mode_ != kCreate || HasLastingStatus() || streaming_) return 0;
  if (n != 0 && !data) {
    status_ = kStatusNoData;
    return 0;
  }
  uint8_t word[kLengthBytes];
  StoreLittleEndian32(word, n);
  // When the bytes fail after the length word went out, the file ends in a partial chunk; the
  // status 4 set by WriteAll then stops further chunks from being put behind it.
  return WriteAll(word, kLengthBytes) && WriteAll(data, n) ? 1 : 0;
}

int IFFIO::CountChunks() {
  if (!handle_.IsOpen() || mode_ != kRead) return -1;
  if (chunk_count_ >= 0) return chunk_count_;
  // Positioned reads leave the file position where it is.
  uint8_t head[kTagChunkBytes];
  if (handle_.ReadAt(0, head, kLengthBytes) != kLengthBytes) {
    status_ = kStatusIoError;
    return -1;
  }
  if (LoadLittleEndian32(head) != kTagLength ||
      handle_.ReadAt(kLengthBytes, head + kLengthBytes, kTagLength) != kTagLength ||
      std::memcmp(head + kLengthBytes, kTag, kTagLength) != 0) {
    status_ = kStatusBadTag;
    return -1;
  }
  int count = 0;
  uint64_t offset = kTagChunkBytes;
  uint8_t word[kLengthBytes];
  while (handle_.ReadAt(offset, word, kLengthBytes) == kLengthBytes) {
    ++count;
    // Chunks of 3 and 0 bytes: offset 9 moves to 16, then to 20, where no word can be read, giving
    // 2. The sum is 64 bits wide, so a length near the 32-bit limit cannot wrap it back.
    offset += kLengthBytes + uint64_t{LoadLittleEndian32(word)};
  }
  chunk_count_ = count;
  return count;
}

int IFFIO::SeekChunk(int n) {
  if (!handle_.IsOpen() || mode_ != kRead || n < 0 || n >= CountChunks()) return 0;
  if (!ReadTagChunk()) {
    CloseKeepingStatus();
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    if (!has_next_ || handle_.Seek(next_length_, Origin::kCurrent) < 0) {
      status_ = kStatusIoError;
      CloseKeepingStatus();
      return 0;
    }
    ReadLengthAhead();
  }
  // The count may come from an earlier call, so the file has to show the chunk again; status 4
  // replaces the 9 that ReadLengthAhead left.
  if (!has_next_) {
    status_ = kStatusIoError;
    CloseKeepingStatus();
    return 0;
  }
  return 1;
}

uint32_t IFFIO::MapNextChunk(const uint8_t** chunk) {
  *chunk = nullptr;
  if (!handle_.IsOpen() || mode_ != kRead || mapped_ || !has_next_) return 0;
  const int64_t position = handle_.Seek(0, Origin::kCurrent);
  if (position < 0 || !view_.Map(handle_)) return 0;
  // The position is the chunk's first byte, the length word having been read already. The sum is
  // formed in 64 bits, so a huge length fails here rather than wrapping to an offset inside the
  // view.
  if (static_cast<uint64_t>(position) + next_length_ > view_.Size()) {
    view_.Unmap();
    status_ = kStatusIoError;
    return 0;
  }
  mapped_ = true;
  mapped_offset_ = static_cast<uint64_t>(position);
  mapped_length_ = next_length_;
  // An open chunk file holds at least its tag chunk, so the view has data.
  *chunk = view_.Data() + mapped_offset_;
  // An empty chunk gives 0 as well, but with a non-null pointer, and still has to be released with
  // UnmapChunk.
  return mapped_length_;
}

int IFFIO::UnmapChunk() {
  if (!handle_.IsOpen() || mode_ != kRead || !mapped_) return 0;
  view_.Unmap();
  mapped_ = false;
  if (handle_.Seek(static_cast<int64_t>(mapped_offset_ + mapped_length_), Origin::kBegin) < 0) {
    status_ = kStatusIoError;
    // Still 1, for the view is gone; only the status tells that the file did not move on.
    return 1;
  }
  ReadLengthAhead();
  return 1;
}

int IFFIO::BeginChunk(uint32_t n) {
  if (!handle_.IsOpen() || mode_ != kCreate || streaming_ || HasLastingStatus()) return 0;
  uint8_t word[kLengthBytes];
  StoreLittleEndian32(word, n);
  if (!WriteAll(word, kLengthBytes)) return 0;
  streaming_ = true;
  declared_length_ = n;
  streamed_bytes_ = 0;
  return 1;
}

int IFFIO::WriteChunkPart(const void* data, uint32_t n) {
  if (!handle_.IsOpen() || !streaming_ || HasLastingStatus()) return 0;
  if (n != 0 && !data) {
    status_ = kStatusNoData;
    return 0;
  }
  if (!WriteAll(data, n)) return 0;
  // Counted in 64 bits, so parts adding up to more than 4 GiB do not wrap round to the declared
  // length.
  streamed_bytes_ += n;
  return 1;
}

int IFFIO::EndChunk() {
  if (!handle_.IsOpen() || !streaming_) return 0;
  streaming_ = false;
  if (streamed_bytes_ != declared_length_) {
    // The length word no longer describes the bytes after it.
    status_ = kStatusIoError;
    return 0;
  }
  return 1;
}

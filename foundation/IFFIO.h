// IFFIO: the chunk file in which the server keeps its note and
// system-message files. A tag chunk is followed by length-prefixed chunks,
// read one chunk ahead: after every read the length of the next chunk is
// already known.
//
// File format (all integers u32 little-endian):
//   offset 0   4 bytes   5, the length of the tag
//   offset 4   5 bytes   "IFFIO"
//   offset 9   4 bytes   L0, the length of chunk 0
//   offset 13  L0 bytes  the bytes of chunk 0
//   ...                  further chunks, each [length][bytes], to the end
// There is no chunk count and no trailer; a chunk may be empty. The tag
// chunk is not counted: chunk 0 is the first one after it. What the chunks
// hold is the business of the file's users.
//
// Every operation reports by its result and by the status (the k* codes
// below); statuses 4 and 7 are lasting: while one stands, reads and writes
// refuse at once. An object that meets a wrong tag or an I/O error while
// opening or seeking closes itself, keeping the status.
//
// Thread contract: an object belongs to one thread; several objects may
// read one file at once. Not copyable.
#pragma once

#include <cstdint>

#include "foundation/String.h"
#include "platform/File.h"

class IFFIO {
 public:
  static constexpr int kRead = 0;
  static constexpr int kCreate = 1;

  static constexpr int kStatusOk = 0;
  static constexpr int kStatusOpenFailed = 1;
  static constexpr int kStatusIoError = 4;    // a read or write error, or a short one
  static constexpr int kStatusNoData = 6;     // no data or buffer given
  static constexpr int kStatusBadTag = 7;     // the file does not begin with the tag chunk
  static constexpr int kStatusWrongSize = 8;  // the buffer size is not the next chunk's length
  static constexpr int kStatusNoChunk = 9;    // there is no further chunk

  // Closed, tag "IFFIO", status 0, chunks not yet counted.
  IFFIO();
  IFFIO(const IFFIO&) = delete;
  IFFIO& operator=(const IFFIO&) = delete;
  ~IFFIO();

  // kCreate: creates the file (replacing an existing one; a new one is mode
  // 0600) and writes the tag chunk. kRead: opens an existing file, checks
  // the tag chunk and reads the length of chunk 0 ahead; a file of the tag
  // chunk alone opens with status 9. 1 on success; 0 with the object closed
  // on failure (status 1: the file could not be opened; 4: shorter than a
  // length word; 7: no tag).
  int Open(const String& path, int mode);
  // Releases a mapped chunk, closes the file and resets every field; 1, or
  // 0 when nothing was open.
  int Close();
  int IsOpen() const { return handle_.IsOpen() ? 1 : 0; }
  // The path while open, else the empty String.
  String GetPath() const;
  int GetStatus() const { return status_; }

  // kRead: the length of the next unread chunk, 0 at the end; 0 in kCreate
  // or when closed.
  uint32_t NextChunkLength() const;
  // kRead: reads the next chunk, which must be exactly `n` bytes long, into
  // `buffer` and reads the following length ahead: 1. 0 when closed, in
  // kCreate, under status 4 or 7, after the last chunk (status 9), for a
  // wrong size (status 8, the position is kept), for no buffer (status 6)
  // or on a failed or short read (status 4).
  int ReadChunk(void* buffer, uint32_t n);
  // kCreate: writes the chunk [n][n bytes] at the end: 1. 0 under status 4
  // or 7, with status 6 for no data, with status 4 on a write error.
  int WriteChunk(const void* data, uint32_t n);

  // kRead: the number of chunks after the tag, counted once per open (a
  // truncated last chunk counts); the position is kept. -1 when closed, in
  // kCreate, or on an error.
  int CountChunks();
  // kRead: positions the file before chunk `n` with its length read ahead:
  // 1. 0 when `n` is not below the chunk count, or when the file fails
  // (the object is then closed).
  int SeekChunk(int n);

  // kRead: maps the file read-only and points `chunk` at the next chunk's
  // bytes, without copying; returns that chunk's length. 0 with a null
  // pointer when a chunk is mapped already, there is no further chunk, the
  // chunk runs past the end of the file (status 4) or the map fails.
  uint32_t MapNextChunk(const uint8_t** chunk);
  // Releases the view of MapNextChunk, moves past the chunk and reads the
  // following length ahead (status 9 at the end): 1. 0 when nothing was
  // mapped.
  int UnmapChunk();

  // kCreate: starts a chunk of `n` bytes that are written in parts: writes
  // its length word. 1; 0 when a streamed chunk is open already, under
  // status 4 or 7, or on a write error (status 4).
  int BeginChunk(uint32_t n);
  // Writes `n` more bytes of the streamed chunk: 1 (also for n 0). 0 when no
  // streamed chunk is open, under status 4 or 7, for no data (status 6), or
  // on a write error (status 4).
  int WriteChunkPart(const void* data, uint32_t n);
  // Ends the streamed chunk: 1. 0 when none is open, and 0 with status 4
  // when the bytes written differ from the declared length (the file is
  // then damaged and the status stands).
  int EndChunk();

 private:
  bool HasLastingStatus() const;
  // Closes the handle and the view but keeps the status, for the failures
  // that close the object.
  void CloseKeepingStatus();
  // Reads the next length word ahead: next length and "has a next chunk",
  // or status 9 at the end.
  void ReadLengthAhead();
  // From the start: the tag chunk, then the length of chunk 0 ahead. False
  // with status 4 or 7.
  bool ReadTagChunk();
  bool WriteAll(const void* data, uint32_t n);

  platform::FileHandle handle_;
  platform::MappedFile view_;
  int mode_ = kRead;
  int status_ = kStatusOk;
  uint32_t next_length_ = 0;
  bool has_next_ = false;
  int chunk_count_ = -1;
  String tag_;
  String path_;
  // The mapped chunk: its offset in the file and its length.
  bool mapped_ = false;
  uint64_t mapped_offset_ = 0;
  uint32_t mapped_length_ = 0;
  // The streamed chunk between BeginChunk and EndChunk.
  bool streaming_ = false;
  uint32_t declared_length_ = 0;
  uint64_t streamed_bytes_ = 0;
};

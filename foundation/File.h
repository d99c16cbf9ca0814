// File: the sequential file of the system. It reads configuration files
// and the client upgrade package (mode 0) and appends log lines (mode 2).
// Beside it: CreateEmptyFile, which claims a new file name, and
// ExtractDirectory, which gives the folder part of a path.
//
// Paths are the system's own (backslashes, drive letters); the platform
// layer maps them onto the host. Nothing throws; results say what happened.
// Thread contract: a File belongs to one thread. Not copyable.
#pragma once

#include <cstdint>

#include "foundation/String.h"
#include "platform/File.h"

class File {
 public:
  static constexpr int kRead = 0;    // an existing file, from its start
  static constexpr int kAppend = 2;  // written at its end, created when missing

  // Closed.
  File() = default;
  // File(), then Open(path, mode).
  File(const String& path, int mode);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes an open file.
  ~File();

  // Closes any open file, then opens `path` in `mode` (kRead or kAppend):
  // 1, or 0 when the file cannot be opened or the mode is another (the
  // object stays closed). The path is kept even when the open fails. A file
  // kAppend creates is mode 0600.
  int Open(const String& path, int mode);
  // Closes the file, empties the path, zeroes the mode and the counters; 1,
  // also when nothing was open.
  int Close();
  int IsOpen() const { return handle_.IsOpen() ? 1 : 0; }

  // kRead only: up to `n` bytes into `buffer`; the count read. 0 at the end
  // of the file, on an error, in kAppend, when closed, or for n 0 or no
  // buffer.
  uint32_t Read(void* buffer, uint32_t n);
  // kRead only: reads one byte at a time until `n` bytes are stored, a
  // stored byte equals `delimiter` (it is kept), or a read yields nothing.
  // The count stored; no terminator is added. 0 when closed, in kAppend, or
  // for n 0 or no buffer.
  uint32_t ReadUntil(void* buffer, uint32_t n, char delimiter);
  // kAppend only: writes `n` bytes at the end; the count written. 0 on an
  // error, in kRead, when closed, or for n 0 or no data.
  uint32_t Write(const void* data, uint32_t n);

  // The low 32 bits of the file's size; 0 when closed.
  uint32_t Size() const;

  int Mode() const { return mode_; }
  uint32_t BytesRead() const { return bytes_read_; }
  uint32_t BytesWritten() const { return bytes_written_; }
  const String& Path() const { return path_; }

 private:
  platform::FileHandle handle_;
  int mode_ = kRead;
  uint32_t bytes_read_ = 0;
  uint32_t bytes_written_ = 0;
  String path_;
};

// Creates `path` only if it does not exist, sets its last-write time to now
// and closes it: 1. 0 when the file exists or cannot be created (an existing
// file is left untouched). The new file is mode 0600.
int CreateEmptyFile(const String& path);

// The path up to, not including, its last "\"; the empty String when the
// path holds no "\".
String ExtractDirectory(const String& path);

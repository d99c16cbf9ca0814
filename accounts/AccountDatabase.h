// AccountDatabase: the account database engine over the ".dbx" file.
//
// Records are tagged records that carry "UserName" (account files hold the
// full form of AccountEntry). They are kept in a file of fixed-size blocks,
// with an in-memory index from the lower-case user name to the record's first
// block. The file format is described once, in AccountDatabase.cpp.
//
// Every operation sets the status (Status(), the kStatus codes); those that
// return 1 or 0 return 1 on success.
//
// What the engine promises about crashes (a process killed at any moment):
// - a record whose Insert or Modify returned is in the file, and so is, after
//   a Modify, either the old or the new record, never neither;
// - where a crash leaves two records of one name, opening the file keeps the
//   one written last and frees the other; a Delete removes every record of
//   its name, so a deleted account never comes back;
// - a compaction replaces the file in one step, after the new file is on the
//   disk; opening recovers when the current file is missing but the previous
//   copy or the compacted one exists.
//
// Thread contract: none of its own; one thread at a time (the server: its
// start-up load, then only its database writer).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "accounts/DatabaseStorage.h"
#include "foundation/ByteBuffer.h"
#include "foundation/String.h"

class IndexedTable;
class TaggedRecord;

// The header record of a database file. Made with the values of a new file.
class AccountDatabaseHeader {
 public:
  AccountDatabaseHeader();

  // Reads the seven keys; an absent key leaves its field unchanged. Returns 1.
  int FromTaggedRecord(const TaggedRecord& record);
  // Writes the seven keys in the order of the file format. Returns 1.
  int ToTaggedRecord(TaggedRecord& record) const;

  String DBName;
  String Signature;
  String KeyTag;
  String DBOperation;
  String DBOpTimeStamp;
  int32_t MajorVersion;
  int32_t MinorVersion;
};

class AccountDatabase {
 public:
  // Status codes of the last operation. 4 and 5 are not used.
  static constexpr int32_t kStatusSuccess = 0;
  static constexpr int32_t kStatusIndexNotMade = 1;
  static constexpr int32_t kStatusIndexingFailed = 2;
  static constexpr int32_t kStatusNotOpen = 3;
  static constexpr int32_t kStatusWriteFailed = 6;
  static constexpr int32_t kStatusReadFailed = 7;
  static constexpr int32_t kStatusCannotOpenFile = 8;
  // The database was opened for reading only (OpenReadOnly).
  static constexpr int32_t kStatusReadOnly = 9;
  static constexpr int32_t kStatusMoveFailed = 10;
  static constexpr int32_t kStatusNameTooLong = 11;
  static constexpr int32_t kStatusNoUserName = 12;
  static constexpr int32_t kStatusNoSuchRecord = 13;
  static constexpr int32_t kStatusRecordExists = 14;
  static constexpr int32_t kStatusNoMoreRecords = 15;
  static constexpr int32_t kStatusCompactionFailed = 16;

  // The longest user name a record may carry.
  static constexpr uint32_t kMaxUserNameLength = 64;
  // The server's database and the fixed names of the compaction's copies.
  static constexpr const char* kServerBaseName = "vrnacc";
  static constexpr const char* kTemporaryBaseName = "tmp_vrnacc";
  static constexpr const char* kPreviousBaseName = "old_vrnacc";
  static constexpr const char* kExtension = ".dbx";

  // Closed, over the real file system or over `storage`, which must outlive
  // the database.
  AccountDatabase();
  explicit AccountDatabase(DatabaseStorage& storage);
  AccountDatabase(const AccountDatabase&) = delete;
  AccountDatabase& operator=(const AccountDatabase&) = delete;
  // Closes the database if it is open.
  ~AccountDatabase();

  // Opens the file `directory` + `base` + ".dbx" for reading and writing,
  // creating it when missing, checks it and builds the index. A damaged file
  // (unreadable header, size not a whole number of blocks) is compacted
  // first. On an open database: status 0, returns 1 without other effect.
  // Fails with 8 when the file cannot be opened or created (also while
  // another program holds it for writing), 1 or 2 when it cannot be indexed.
  int Open(const String& base, const String& directory);
  // Opens an existing file for reading only, for programs that read another
  // file of this format (an import, a migration): it never creates,
  // compacts, repairs or renames anything, and reads what complete records a
  // damaged file holds. Insert, Delete, Modify and Compress then fail with
  // status 9. Fails with 8 when the file cannot be opened.
  int OpenReadOnly(const String& base, const String& directory);
  // Frees the index and closes the file: status 0. On a closed database
  // status 3, and still returns 1.
  int Close();

  // Adds a new record. Fails with 3 (not open), 12 (no "UserName"), 11 (a
  // name longer than 64 characters), 14 (a record of that name, ignoring
  // case, exists), 6 (the write failed; nothing is stored).
  int Insert(const TaggedRecord& record);
  // Removes every record of the name. Fails with 3, 13 (no such record), 7
  // or 6 (the record could not be freed; it is still stored).
  int Delete(const String& name);
  // Replaces the record with the same "UserName". The new record is written
  // before the old one is freed. Fails with 3, 13 (no such record), 6 (the
  // write failed; the old record is kept).
  int Modify(const TaggedRecord& record);
  // The file offset of the record's first block, 0 when there is none.
  uint32_t Lookup(const String& name);

  // Walk all records in file order: 0 with status 15 when there is no
  // further record, 7 when one cannot be read.
  int ReadFirst(TaggedRecord& record);
  int ReadNext(TaggedRecord& record);

  // Compacts the file and opens it again: the result of that open. When the
  // compaction fails the current file is kept and opened again, and the
  // result is 0 with status 16.
  int Compress();
  // Writes a new file that holds only a fresh header, replacing a file of
  // that name. Fails with 8.
  int CreateEmpty(const String& base, const String& directory);

  int32_t Status() const { return status_; }
  bool IsOpen() const { return open_; }
  bool IsReadOnly() const { return read_only_; }

 private:
  // The 16-byte header of a block, as stored.
  struct BlockHeader {
    uint32_t in_use = 0;
    uint32_t next = 0;
    uint32_t length = 0;
    uint32_t first = 0;
  };
  // An open database file and what is known of its blocks. The engine is the
  // only writer of a file it holds, so the table stays equal to the file.
  struct BlockFile {
    std::unique_ptr<DatabaseFile> file;
    std::vector<BlockHeader> blocks;  // by block number
    std::vector<uint8_t> live;        // 1 on the first block of a live record
    std::set<uint32_t> free;          // numbers of the free blocks
  };
  // The records a scan of a file found.
  struct ScanResult {
    struct Record {
      uint32_t block;
      std::string name;  // lower case
    };
    std::vector<Record> live;  // in file order, one per name
  };

  int OpenFile(const String& base, const String& directory, bool read_only);
  // Renames the previous or the compacted copy into place when the server's
  // current file is missing.
  void RecoverMissingFile();
  // The file of that base name in that directory.
  static String PathOf(const String& directory, const String& base);

  uint32_t FindFreeBlock(const BlockFile& file, uint32_t start) const;
  int WriteRecord(BlockFile& file, const ByteBuffer& bytes, uint32_t start, bool flush_each_block,
                  uint32_t* first_offset);
  int ReadRecord(const BlockFile& file, uint32_t block, ByteBuffer& bytes);
  int FreeRecord(BlockFile& file, uint32_t block);
  int WriteBlockHeader(BlockFile& file, uint32_t block, const BlockHeader& header, bool flush);
  int ScanFile(BlockFile& file, ScanResult& result);
  int LoadIndex(const ScanResult& scan);
  int FreeUnusedBlocks(const ScanResult& scan);
  // Creates the file at `path` with a fresh header and returns it open.
  std::unique_ptr<DatabaseFile> CreateFile(const String& path);
  int ReadHeader(DatabaseFile& file);
  int WriteHeader(DatabaseFile& file);
  int Compact();
  int ReadFrom(uint32_t block, TaggedRecord& record);
  int FreeSuperseded(const std::string& name);

  DatabaseStorage& storage_;
  int32_t status_ = kStatusSuccess;
  bool open_ = false;
  bool read_only_ = false;
  uint32_t read_cursor_;
  uint32_t write_hint_;
  std::unique_ptr<IndexedTable> index_;
  BlockFile current_;
  AccountDatabaseHeader header_;
  String base_;
  String directory_;
  // Older records that a Modify could not free, by lower-case name; a
  // Delete or an Insert of the name frees them first.
  std::multimap<std::string, uint32_t> superseded_;
};

// The ".dbx" account database file.
//
// All integers are 32-bit little-endian.
//
//   offset           size  content
//   0                4     header length L, at most 1020
//   4                L     the header record, a serialised TaggedRecord
//   4 + L            1020-L zero bytes
//   1024 + 8192 * k  8192  block k (k = 0, 1, 2, ...)
//
// A block:
//
//   offset  size  field
//   0       4     in-use word: 1 in use; any other value (0 after a delete) free
//   4       4     file offset of the next block of the record; 0 in the last
//   8       4     payload length of this block, 0 to 8176
//   12      4     first-block flag: 1 in the first block of a record, else 0
//   16      8176  payload: the payload-length bytes of this piece, then zeros
//
// A valid file is 1024 + 8192 * n bytes long. A record is the serialised
// bytes of one tagged record carrying "UserName", cut into pieces of 8176
// bytes (the last one shorter) kept in a chain of blocks in increasing file
// order: the first piece in a block with flag 1, the others in continuation
// blocks with flag 0. A freed block has an all-zero 16-byte header; its
// payload stays until the next compaction.
//
// The header record holds, in this order, "DBName" "Vantrel Server
// Database", "Signature" "vantrel_account_db", "KeyTag" "UserName",
// "DBOperation" and "DBOpTimeStamp" empty, "MajorVersion" 3 and
// "MinorVersion" 0 (integers): 182 bytes. Its values are not checked when a
// file is opened.
//
// How the engine keeps a file whole through a crash (the format is unchanged,
// so every reader of the format still reads the file):
// - A record's blocks are written from the last to the first, each payload
//   before its header, and the first block's header is written last: until
//   that one write the record does not exist, after it the record is whole.
//   A crash in between leaves continuation blocks that no chain reaches.
// - A modify writes the new record into free blocks after the old record's
//   first block, then frees the old record from its first block on. Every
//   version of a name therefore lies after all older ones, and of two
//   records of one name found in a file the later one is the newer.
// - A chain is followed only to a block that lies after the current one, on
//   a block boundary, wholly inside the file, that is in use as a
//   continuation block and belongs to no earlier record; anything else makes
//   the chain damaged, and the record is skipped.
// - Opening a file for writing frees every block that is in use but belongs
//   to no record it keeps (older duplicates, damaged chains, pieces left by
//   a crash), so that no stale link can later reach a reused block.
// - A compaction writes the new file "tmp_vrnacc.dbx", forces it to the disk,
//   gives the current file the second name "old_vrnacc.dbx" and renames the
//   new file over the current one.
#include "accounts/AccountDatabase.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "foundation/IndexedTable.h"
#include "foundation/SlotRecord.h"
#include "foundation/TaggedRecord.h"

namespace {

constexpr uint32_t kHeaderAreaSize = 1024;
constexpr uint32_t kMaxHeaderLength = kHeaderAreaSize - 4;
constexpr uint32_t kBlockSize = 8192;
constexpr uint32_t kBlockHeaderSize = 16;
constexpr uint32_t kPayloadSize = kBlockSize - kBlockHeaderSize;
constexpr uint32_t kInUse = 1;
constexpr uint32_t kIndexColumns = 2;
constexpr uint32_t kIndexBuckets = 9973;
// Offsets live in signed 32-bit index slots and are returned by Lookup, so a
// file ends before 2 GiB.
constexpr uint64_t kMaxFileSize = std::numeric_limits<int32_t>::max();
constexpr uint32_t kMaxBlocks = (kMaxFileSize - kHeaderAreaSize) / kBlockSize;

constexpr uint32_t kNoBlock = std::numeric_limits<uint32_t>::max();
constexpr const char* kUserNameKey = "UserName";

uint32_t OffsetOf(uint32_t block) { return kHeaderAreaSize + block * kBlockSize; }
uint32_t BlockAt(uint32_t offset) { return (offset - kHeaderAreaSize) / kBlockSize; }
bool IsBoundary(uint64_t offset) {
  return offset >= kHeaderAreaSize && (offset - kHeaderAreaSize) % kBlockSize == 0;
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The record's "UserName" as stored; false when it has none.
bool UserNameOf(const TaggedRecord& record, String& name) {
  uint32_t length = 0;
  const uint8_t* value = record.Find(kUserNameKey, length);
  if (!value) return false;
  name = String(reinterpret_cast<const char*>(value), length);
  return true;
}

ByteBuffer IndexKey(const String& lower_name) { return SlotRecord::EncodeText(lower_name); }

}  // namespace

AccountDatabaseHeader::AccountDatabaseHeader()
    : DBName("Vantrel Server Database"),
      Signature("vantrel_account_db"),
      KeyTag(kUserNameKey),
      MajorVersion(3),
      MinorVersion(0) {}

int AccountDatabaseHeader::FromTaggedRecord(const TaggedRecord& record) {
  const struct {
    const char* key;
    String* field;
  } texts[] = {{"DBName", &DBName},
               {"Signature", &Signature},
               {"KeyTag", &KeyTag},
               {"DBOperation", &DBOperation},
               {"DBOpTimeStamp", &DBOpTimeStamp}};
  for (const auto& text : texts) {
    if (record.Contains(text.key)) *text.field = record.GetString(text.key);
  }
  record.FindInt("MajorVersion", MajorVersion);
  record.FindInt("MinorVersion", MinorVersion);
  return 1;
}

int AccountDatabaseHeader::ToTaggedRecord(TaggedRecord& record) const {
  record.SetString("DBName", DBName);
  record.SetString("Signature", Signature);
  record.SetString("KeyTag", KeyTag);
  record.SetString("DBOperation", DBOperation);
  record.SetString("DBOpTimeStamp", DBOpTimeStamp);
  record.SetInt("MajorVersion", MajorVersion);
  record.SetInt("MinorVersion", MinorVersion);
  return 1;
}

AccountDatabase::AccountDatabase() : AccountDatabase(DatabaseStorage::Default()) {}

AccountDatabase::AccountDatabase(DatabaseStorage& storage)
    : storage_(storage), read_cursor_(kHeaderAreaSize), write_hint_(kHeaderAreaSize) {}

AccountDatabase::~AccountDatabase() {
  if (open_) Close();
}

String AccountDatabase::PathOf(const String& directory, const String& base) {
  // The directory is joined to the name with a separator of its own when it
  // has none at its end.
  String path = directory;
  const uint32_t n = path.Length();
  if (n > 0 && path.CharAt(n - 1) != '\\' && path.CharAt(n - 1) != '/') path = path + "\\";
  return path + base + kExtension;
}

int AccountDatabase::Open(const String& base, const String& directory) {
  return OpenFile(base, directory, false);
}

int AccountDatabase::OpenReadOnly(const String& base, const String& directory) {
  return OpenFile(base, directory, true);
}

int AccountDatabase::OpenFile(const String& base, const String& directory, bool read_only) {
  if (open_) {
    status_ = kStatusSuccess;
    return 1;
  }
  base_ = base;
  directory_ = directory;
  read_cursor_ = kHeaderAreaSize;
  write_hint_ = kHeaderAreaSize;
  superseded_.clear();
  const String path = PathOf(directory, base);

  auto fail = [this](int32_t status) {
    index_.reset();
    current_ = BlockFile();
    open_ = false;
    read_only_ = false;
    status_ = status;
    return 0;
  };
  auto finish_open = [&](std::unique_ptr<DatabaseFile> file) {
    current_ = BlockFile();
    current_.file = std::move(file);
    ScanResult scan;
    if (!ScanFile(current_, scan)) return fail(kStatusIndexingFailed);
    if (!LoadIndex(scan)) return fail(status_);
    if (!read_only && !FreeUnusedBlocks(scan)) return fail(status_);
    open_ = true;
    read_only_ = read_only;
    status_ = kStatusSuccess;
    return 1;
  };

  if (read_only) {
    std::unique_ptr<DatabaseFile> file = storage_.Open(path, DatabaseStorage::Access::kRead);
    if (!file) return fail(kStatusCannotOpenFile);
    // A damaged file is read as it is: its complete records count.
    ReadHeader(*file);
    return finish_open(std::move(file));
  }

  RecoverMissingFile();
  for (int attempt = 0;; ++attempt) {
    if (!storage_.Exists(path) && !CreateEmpty(base, directory)) {
      return fail(kStatusCannotOpenFile);
    }
    std::unique_ptr<DatabaseFile> file = storage_.Open(path, DatabaseStorage::Access::kReadWrite);
    if (!file) return fail(kStatusCannotOpenFile);
    const int64_t size = file->Size();
    if (ReadHeader(*file) && size >= 0 && size % kBlockSize == kHeaderAreaSize) {
      return finish_open(std::move(file));
    }
    file.reset();
    // A file the compaction has just written passes the check; one that
    // still does not is not compacted again.
    if (attempt > 0) return fail(kStatusIndexingFailed);
    if (!Compact()) return fail(status_);
  }
}

void AccountDatabase::RecoverMissingFile() {
  // The copies have fixed names that belong to the server's file.
  if (!base_.EqualsIgnoreCase(kServerBaseName)) return;
  const String current = PathOf(directory_, base_);
  if (storage_.Exists(current)) return;
  // A compaction stopped between its two moves. The previous file holds
  // every record the compacted one holds and was complete before the
  // compaction began, so it is taken first.
  const String previous = PathOf(directory_, kPreviousBaseName);
  const String temporary = PathOf(directory_, kTemporaryBaseName);
  if (storage_.Exists(previous)) {
    storage_.Rename(previous, current);
  } else if (storage_.Exists(temporary)) {
    storage_.Rename(temporary, current);
  } else {
    return;
  }
  storage_.SyncDirectory(directory_);
}

int AccountDatabase::Close() {
  if (!open_) {
    status_ = kStatusNotOpen;
    return 1;
  }
  index_.reset();
  current_ = BlockFile();
  superseded_.clear();
  open_ = false;
  read_only_ = false;
  status_ = kStatusSuccess;
  return 1;
}

int AccountDatabase::CreateEmpty(const String& base, const String& directory) {
  if (!CreateFile(PathOf(directory, base))) {
    status_ = kStatusCannotOpenFile;
    return 0;
  }
  status_ = kStatusSuccess;
  return 1;
}

std::unique_ptr<DatabaseFile> AccountDatabase::CreateFile(const String& path) {
  std::unique_ptr<DatabaseFile> file = storage_.Create(path);
  if (!file) return nullptr;
  if (!WriteHeader(*file)) {
    file.reset();
    storage_.Remove(path);
    return nullptr;
  }
  return file;
}

int AccountDatabase::ReadHeader(DatabaseFile& file) {
  uint8_t word[4];
  if (file.ReadAt(0, word, sizeof word) != sizeof word) return 0;
  const uint32_t length = GetU32(word);
  if (length > kMaxHeaderLength) return 0;
  ByteBuffer bytes(length);
  if (length > 0 && file.ReadAt(4, bytes.Data(), length) != length) return 0;
  TaggedRecord record;
  if (!record.Parse(bytes)) return 0;
  header_ = AccountDatabaseHeader();
  header_.FromTaggedRecord(record);
  return 1;
}

int AccountDatabase::WriteHeader(DatabaseFile& file) {
  header_ = AccountDatabaseHeader();
  TaggedRecord record;
  header_.ToTaggedRecord(record);
  const uint32_t length = record.Length();
  if (length > kMaxHeaderLength) return 0;
  uint8_t word[4];
  PutU32(word, length);
  if (file.WriteAt(0, word, sizeof word) != sizeof word || !file.Flush()) return 0;
  uint8_t area[kMaxHeaderLength] = {};
  if (length > 0) std::memcpy(area, record.Data(), length);
  return file.WriteAt(4, area, sizeof area) == sizeof area && file.Flush();
}

// Reads every block header of the file and finds its records: the complete
// chains whose bytes parse as a tagged record, one per lower-case name, the
// last in file order winning.
int AccountDatabase::ScanFile(BlockFile& file, ScanResult& result) {
  const int64_t size = file.file->Size();
  if (size < 0) return 0;
  // Only whole blocks count; a cut last block is not there.
  uint64_t whole = size >= kHeaderAreaSize ? (size - kHeaderAreaSize) / kBlockSize : 0;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(whole, kMaxBlocks));
  file.blocks.assign(count, BlockHeader());
  file.live.assign(count, 0);
  file.free.clear();
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t raw[kBlockHeaderSize];
    if (file.file->ReadAt(OffsetOf(k), raw, sizeof raw) != sizeof raw) return 0;
    BlockHeader& h = file.blocks[k];
    h.in_use = GetU32(raw);
    h.next = GetU32(raw + 4);
    h.length = GetU32(raw + 8);
    h.first = GetU32(raw + 12);
    if (h.in_use != kInUse) file.free.insert(k);
  }

  auto is_piece = [&](uint32_t k, bool first) {
    const BlockHeader& h = file.blocks[k];
    return h.in_use == kInUse && (h.first == 1) == first && h.length <= kPayloadSize;
  };
  std::vector<uint8_t> claimed(count, 0);
  std::vector<uint32_t> complete;
  for (uint32_t k = 0; k < count; ++k) {
    if (!is_piece(k, true)) continue;
    bool whole_chain = true;
    for (uint32_t at = k; file.blocks[at].next != 0;) {
      const uint32_t next = file.blocks[at].next;
      if (!IsBoundary(next) || next <= OffsetOf(at) || BlockAt(next) >= count ||
          !is_piece(BlockAt(next), false) || claimed[BlockAt(next)]) {
        whole_chain = false;
        break;
      }
      at = BlockAt(next);
    }
    if (!whole_chain) continue;
    for (uint32_t at = k;; at = BlockAt(file.blocks[at].next)) {
      claimed[at] = 1;
      if (file.blocks[at].next == 0) break;
    }
    complete.push_back(k);
  }

  std::unordered_map<std::string, size_t> latest;
  std::vector<ScanResult::Record> found;
  for (uint32_t k : complete) {
    ByteBuffer bytes;
    if (!ReadRecord(file, k, bytes)) return 0;
    TaggedRecord record;
    if (!record.Parse(bytes)) continue;
    String name;
    UserNameOf(record, name);
    std::string key = name.ToLower().Str();
    auto [it, added] = latest.emplace(key, found.size());
    if (!added) {
      found[it->second].block = kNoBlock;
      it->second = found.size();
    }
    found.push_back({k, std::move(key)});
  }

  result.live.clear();
  for (ScanResult::Record& record : found) {
    if (record.block != kNoBlock) result.live.push_back(std::move(record));
  }
  for (const ScanResult::Record& record : result.live) file.live[record.block] = 1;
  return 1;
}

int AccountDatabase::LoadIndex(const ScanResult& scan) {
  index_.reset(new (std::nothrow) IndexedTable(kIndexColumns, kIndexBuckets));
  if (!index_) {
    status_ = kStatusIndexNotMade;
    return 0;
  }
  for (const ScanResult::Record& record : scan.live) {
    AccountIndexRow row;
    if (!row.SetUserName(String(record.name)) ||
        !row.SetOffset(static_cast<int32_t>(OffsetOf(record.block))) || !index_->Insert(row)) {
      status_ = kStatusIndexingFailed;
      return 0;
    }
  }
  return 1;
}

int AccountDatabase::FreeUnusedBlocks(const ScanResult& scan) {
  std::vector<uint8_t> kept(current_.blocks.size(), 0);
  for (const ScanResult::Record& record : scan.live) {
    for (uint32_t at = record.block;; at = BlockAt(current_.blocks[at].next)) {
      kept[at] = 1;
      if (current_.blocks[at].next == 0) break;
    }
  }
  bool wrote = false;
  for (uint32_t k = 0; k < current_.blocks.size(); ++k) {
    if (current_.blocks[k].in_use != kInUse || kept[k]) continue;
    if (!WriteBlockHeader(current_, k, BlockHeader(), false)) {
      status_ = kStatusWriteFailed;
      return 0;
    }
    wrote = true;
  }
  if (wrote && !current_.file->Flush()) {
    status_ = kStatusWriteFailed;
    return 0;
  }
  return 1;
}

uint32_t AccountDatabase::FindFreeBlock(const BlockFile& file, uint32_t start) const {
  if (!IsBoundary(start)) start = kHeaderAreaSize;
  const uint32_t from = BlockAt(start);
  if (from >= file.blocks.size()) return start;
  auto it = file.free.lower_bound(from);
  if (it != file.free.end()) return OffsetOf(*it);
  return OffsetOf(static_cast<uint32_t>(file.blocks.size()));
}

int AccountDatabase::WriteBlockHeader(BlockFile& file, uint32_t block, const BlockHeader& header,
                                      bool flush) {
  uint8_t raw[kBlockHeaderSize];
  PutU32(raw, header.in_use);
  PutU32(raw + 4, header.next);
  PutU32(raw + 8, header.length);
  PutU32(raw + 12, header.first);
  if (file.file->WriteAt(OffsetOf(block), raw, sizeof raw) != sizeof raw) return 0;
  // The table follows the file as its readers now see it.
  file.blocks[block] = header;
  if (header.in_use == kInUse) {
    file.free.erase(block);
  } else {
    file.free.insert(block);
    file.live[block] = 0;
  }
  return !flush || file.file->Flush();
}

int AccountDatabase::WriteRecord(BlockFile& file, const ByteBuffer& bytes, uint32_t start,
                                 bool flush_each_block, uint32_t* first_offset) {
  *first_offset = 0;
  if (!file.file) {
    status_ = kStatusNotOpen;
    return 0;
  }
  const uint32_t length = bytes.Length();
  if (length == 0) {
    status_ = kStatusSuccess;
    return 1;
  }
  // The blocks, first-fit from `start` in increasing file order.
  const uint32_t pieces = (length + kPayloadSize - 1) / kPayloadSize;
  std::vector<uint32_t> chain(pieces);
  for (uint32_t i = 0; i < pieces; ++i) {
    chain[i] = FindFreeBlock(file, i == 0 ? start : chain[i - 1] + kBlockSize);
  }
  if (BlockAt(chain.back()) >= kMaxBlocks) {
    status_ = kStatusWriteFailed;
    return 0;
  }

  // A failed write frees what it wrote: the blocks whose payload is there.
  std::vector<uint32_t> written;
  auto undo = [&] {
    for (uint32_t block : written) WriteBlockHeader(file, block, BlockHeader(), false);
    if (!written.empty()) file.file->Flush();
    status_ = kStatusWriteFailed;
    return 0;
  };
  std::vector<uint8_t> payload(kPayloadSize);
  for (uint32_t i = pieces; i-- > 0;) {
    const uint32_t block = BlockAt(chain[i]);
    const uint32_t piece = std::min(kPayloadSize, length - i * kPayloadSize);
    // Blocks past the end read as free zeros until they are written.
    while (file.blocks.size() <= block) {
      file.free.insert(static_cast<uint32_t>(file.blocks.size()));
      file.blocks.emplace_back();
      file.live.push_back(0);
    }
    std::memcpy(payload.data(), bytes.Data() + i * kPayloadSize, piece);
    std::memset(payload.data() + piece, 0, kPayloadSize - piece);
    if (file.file->WriteAt(chain[i] + kBlockHeaderSize, payload.data(), kPayloadSize) !=
        kPayloadSize) {
      return undo();
    }
    written.push_back(block);
    if (flush_each_block && !file.file->Flush()) return undo();
    BlockHeader header;
    header.in_use = kInUse;
    header.next = i + 1 < pieces ? chain[i + 1] : 0;
    header.length = piece;
    header.first = i == 0 ? 1 : 0;
    if (!WriteBlockHeader(file, block, header, flush_each_block)) return undo();
  }
  *first_offset = chain[0];
  status_ = kStatusSuccess;
  return 1;
}

int AccountDatabase::ReadRecord(const BlockFile& file, uint32_t block, ByteBuffer& bytes) {
  uint64_t total = 0;
  for (uint32_t at = block;; at = BlockAt(file.blocks[at].next)) {
    total += file.blocks[at].length;
    if (file.blocks[at].next == 0) break;
  }
  if (total > std::numeric_limits<uint32_t>::max() ||
      (total > 0 && !bytes.Allocate(static_cast<uint32_t>(total)))) {
    status_ = kStatusReadFailed;
    return 0;
  }
  if (total == 0) bytes = ByteBuffer();
  uint64_t at_byte = 0;
  for (uint32_t at = block;; at = BlockAt(file.blocks[at].next)) {
    const uint32_t piece = file.blocks[at].length;
    if (piece > 0 && file.file->ReadAt(OffsetOf(at) + kBlockHeaderSize, bytes.Data() + at_byte,
                                       piece) != piece) {
      status_ = kStatusReadFailed;
      return 0;
    }
    at_byte += piece;
    if (file.blocks[at].next == 0) break;
  }
  return 1;
}

// Frees a record's chain from its first block on, reading each header from
// the file. Once the first block is free the record is gone; a failure
// further on leaves unreachable continuation blocks, which the next open
// frees.
int AccountDatabase::FreeRecord(BlockFile& file, uint32_t block) {
  bool first = true;
  for (uint32_t at = block;;) {
    uint8_t raw[kBlockHeaderSize];
    if (file.file->ReadAt(OffsetOf(at), raw, sizeof raw) != sizeof raw) {
      if (first) {
        status_ = kStatusReadFailed;
        return 0;
      }
      break;
    }
    if (!WriteBlockHeader(file, at, BlockHeader(), true)) {
      if (first) {
        status_ = kStatusWriteFailed;
        return 0;
      }
      break;
    }
    first = false;
    const uint32_t next = GetU32(raw + 4);
    if (next == 0 || !IsBoundary(next) || next <= OffsetOf(at) ||
        BlockAt(next) >= file.blocks.size()) {
      break;
    }
    const BlockHeader& h = file.blocks[BlockAt(next)];
    if (h.in_use != kInUse || h.first != 0) break;
    at = BlockAt(next);
  }
  return 1;
}

uint32_t AccountDatabase::Lookup(const String& name) {
  if (!open_) {
    status_ = kStatusNotOpen;
    return 0;
  }
  status_ = kStatusSuccess;
  const BufferArray row = index_->Find(AccountIndexRow::kUserName, IndexKey(name.ToLower()));
  if (row.Count() == 0) return 0;
  return static_cast<uint32_t>(AccountIndexRow(row).GetOffset());
}

int AccountDatabase::Insert(const TaggedRecord& record) {
  if (!open_ || read_only_) {
    status_ = open_ ? kStatusReadOnly : kStatusNotOpen;
    return 0;
  }
  String name;
  if (!UserNameOf(record, name)) {
    status_ = kStatusNoUserName;
    return 0;
  }
  if (name.Length() > kMaxUserNameLength) {
    status_ = kStatusNameTooLong;
    return 0;
  }
  const String key = name.ToLower();
  if (Lookup(key) != 0) {
    status_ = kStatusRecordExists;
    return 0;
  }
  if (!FreeSuperseded(key.Str())) return 0;
  ByteBuffer bytes;
  record.Serialize(bytes);
  uint32_t first = 0;
  if (!WriteRecord(current_, bytes, write_hint_, true, &first)) return 0;
  AccountIndexRow row;
  if (!row.SetUserName(key) || !row.SetOffset(static_cast<int32_t>(first)) ||
      !index_->Insert(row)) {
    FreeRecord(current_, BlockAt(first));
    status_ = kStatusIndexingFailed;
    return 0;
  }
  current_.live[BlockAt(first)] = 1;
  status_ = kStatusSuccess;
  return 1;
}

int AccountDatabase::Delete(const String& name) {
  if (!open_ || read_only_) {
    status_ = open_ ? kStatusReadOnly : kStatusNotOpen;
    return 0;
  }
  const String key = name.ToLower();
  const uint32_t first = Lookup(key);
  if (first == 0) {
    status_ = kStatusNoSuchRecord;
    return 0;
  }
  const int freed = FreeRecord(current_, BlockAt(first));
  // The record is gone once its first block is free, even when forcing that
  // to the disk failed; the index follows the file.
  if (current_.blocks[BlockAt(first)].in_use == kInUse) return 0;
  index_->Remove(AccountIndexRow::kUserName, IndexKey(key));
  if (!FreeSuperseded(key.Str())) return 0;
  if (!freed) return 0;
  status_ = kStatusSuccess;
  return 1;
}

int AccountDatabase::Modify(const TaggedRecord& record) {
  if (!open_ || read_only_) {
    status_ = open_ ? kStatusReadOnly : kStatusNotOpen;
    return 0;
  }
  String name;
  UserNameOf(record, name);
  const String key = name.ToLower();
  const uint32_t old_first = Lookup(key);
  if (old_first == 0) {
    status_ = kStatusNoSuchRecord;
    return 0;
  }
  ByteBuffer bytes;
  record.Serialize(bytes);
  uint32_t new_first = 0;
  if (!WriteRecord(current_, bytes, old_first + kBlockSize, true, &new_first)) return 0;
  const BufferArray updated =
      index_->UpdateColumn(AccountIndexRow::kUserName, IndexKey(key), AccountIndexRow::kOffset,
                           SlotRecord::EncodeInt(static_cast<int32_t>(new_first)));
  if (updated.Count() == 0) {
    FreeRecord(current_, BlockAt(new_first));
    status_ = kStatusIndexingFailed;
    return 0;
  }
  current_.live[BlockAt(new_first)] = 1;
  current_.live[BlockAt(old_first)] = 0;
  // The new record is stored; an old one that cannot be freed now is freed
  // before the name is written again, and by the next open in any case.
  FreeRecord(current_, BlockAt(old_first));
  if (current_.blocks[BlockAt(old_first)].in_use == kInUse) {
    superseded_.emplace(key.Str(), BlockAt(old_first));
  }
  write_hint_ = old_first;
  status_ = kStatusSuccess;
  return 1;
}

int AccountDatabase::FreeSuperseded(const std::string& name) {
  auto [begin, end] = superseded_.equal_range(name);
  for (auto it = begin; it != end;) {
    FreeRecord(current_, it->second);
    if (current_.blocks[it->second].in_use == kInUse) {
      status_ = kStatusWriteFailed;
      return 0;
    }
    it = superseded_.erase(it);
  }
  return 1;
}

int AccountDatabase::ReadFirst(TaggedRecord& record) { return ReadFrom(kHeaderAreaSize, record); }

int AccountDatabase::ReadNext(TaggedRecord& record) { return ReadFrom(read_cursor_, record); }

int AccountDatabase::ReadFrom(uint32_t start, TaggedRecord& record) {
  if (!open_) {
    status_ = kStatusNotOpen;
    return 0;
  }
  // The start is rounded up to a block boundary.
  uint32_t k =
      start <= kHeaderAreaSize ? 0 : (start - kHeaderAreaSize + kBlockSize - 1) / kBlockSize;
  for (; k < current_.live.size(); ++k) {
    if (!current_.live[k]) continue;
    ByteBuffer bytes;
    if (!ReadRecord(current_, k, bytes)) return 0;
    if (!record.Parse(bytes)) {
      status_ = kStatusReadFailed;
      return 0;
    }
    read_cursor_ = OffsetOf(k) + kBlockSize;
    status_ = kStatusSuccess;
    return 1;
  }
  status_ = kStatusNoMoreRecords;
  return 0;
}

int AccountDatabase::Compact() {
  const String current = PathOf(directory_, base_);
  const String temporary = PathOf(directory_, kTemporaryBaseName);
  const String previous = PathOf(directory_, kPreviousBaseName);

  BlockFile target;
  BlockFile source;
  auto abort = [&](int32_t status) {
    // A new file that could not be made may be another program's.
    if (target.file) storage_.Remove(temporary);
    target = BlockFile();
    source = BlockFile();
    status_ = status;
    return 0;
  };

  // The new file stays open, and so held against other writers, until it
  // has replaced the current one.
  target.file = CreateFile(temporary);
  if (!target.file) return abort(kStatusCannotOpenFile);
  source.file = storage_.Open(current, DatabaseStorage::Access::kRead);
  if (!source.file) return abort(kStatusReadFailed);

  ScanResult scan;
  if (!ScanFile(source, scan)) return abort(kStatusReadFailed);
  // The new file is not in use until it is renamed, so its blocks are
  // forced to the disk once, at the end, rather than one by one.
  for (const ScanResult::Record& record : scan.live) {
    ByteBuffer bytes;
    if (!ReadRecord(source, record.block, bytes)) return abort(kStatusReadFailed);
    uint32_t ignored = 0;
    if (!WriteRecord(target, bytes, kHeaderAreaSize, false, &ignored)) {
      return abort(kStatusWriteFailed);
    }
  }
  if (!target.file->Flush()) return abort(kStatusWriteFailed);
  source = BlockFile();

  // The current file keeps its contents under the previous file's name, and
  // the new file replaces it in one rename. Where the file system has no
  // second names the current file is moved instead, and an open between the
  // two moves finds the previous file.
  storage_.Remove(previous);
  const bool linked = storage_.Link(current, previous);
  if (!linked && !storage_.Rename(current, previous)) return abort(kStatusMoveFailed);
  const bool moved = storage_.Rename(temporary, current);
  target = BlockFile();
  if (!moved) {
    // The current file stays what it was: put it back if it was moved.
    if (linked || storage_.Rename(previous, current)) storage_.Remove(temporary);
    status_ = kStatusMoveFailed;
    return 0;
  }
  if (!storage_.SyncDirectory(directory_)) {
    status_ = kStatusMoveFailed;
    return 0;
  }
  status_ = kStatusSuccess;
  return 1;
}

int AccountDatabase::Compress() {
  if (!open_ || read_only_) {
    status_ = open_ ? kStatusReadOnly : kStatusNotOpen;
    return 0;
  }
  const String base = base_;
  const String directory = directory_;
  Close();
  if (Compact()) return Open(base, directory);
  Open(base, directory);
  status_ = kStatusCompactionFailed;
  return 0;
}

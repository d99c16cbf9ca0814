/*
 * Checks a chunk file against its exact bytes on disk. A file is a run of chunks, each a 4-byte
 * little-endian length followed by that many bytes, and the first is the tag chunk that Open
 * checks and the counts leave out. Reading tests build such bytes by hand with Word and Chunk,
 * store them with Put and go through them with IFFIO; writing tests do the reverse and compare
 * what Slurp returns. The reader looks one chunk ahead, so length and status describe the chunk
 * still to come. Calls report success as 1 and refusal as 0, with the reason left in GetStatus.
 */
#include "foundation/IFFIO.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/TempRoot.h"

namespace {

// The 9 bytes of the tag chunk.
const std::string kTagChunk("\x05\x00\x00\x00IFFIO", 9);

// Lowest byte first, whatever the byte order of the machine: Word(10) gives 0A 00 00 00.
std::string Word(uint32_t n) {
  std::string w(4, '\0');
  for (int i = 0; i < 4; ++i) w[i] = static_cast<char>(n >> (8 * i));
  return w;
}

// Chunk("abc") is 7 bytes: 03 00 00 00, then the text.
std::string Chunk(const std::string& bytes) {
  return Word(static_cast<uint32_t>(bytes.size())) + bytes;
}

class IFFIOTest : public ::testing::Test {
 protected:
  String Path(const char* name = "file.nts") const { return (root_.path() + "/" + name).c_str(); }
  void Put(const std::string& bytes, const char* name = "file.nts") {
    std::ofstream(Path(name).CStr(), std::ios::binary) << bytes;
  }
  std::string Slurp(const char* name = "file.nts") {
    std::ifstream in(Path(name).CStr(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Reads the next chunk whatever its length.
  std::string Next(IFFIO& file) {
    // ReadChunk takes nothing but the exact length of the chunk, so the buffer is sized from the
    // look-ahead first.
    std::string bytes(file.NextChunkLength(), '\0');
    EXPECT_EQ(file.ReadChunk(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    return bytes;
  }
  platform::TempRoot root_;
};

TEST_F(IFFIOTest, CreatedFileHasTheExactBytes) {
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kCreate), 1);
  EXPECT_EQ(file.GetPath(), Path());
  EXPECT_EQ(file.WriteChunk("abc", 3), 1);
  EXPECT_EQ(file.WriteChunk("", 0), 1);
  EXPECT_EQ(file.Close(), 1);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.GetPath(), "");
  const std::string bytes = Slurp();
  // 9 bytes of tag chunk, 4 + 3 for "abc" and 4 for the empty chunk, which is a bare length word.
  EXPECT_EQ(bytes.size(), 20u);
  EXPECT_EQ(bytes, kTagChunk + Word(3) + "abc" + Word(0));
}

TEST_F(IFFIOTest, ReadsChunksOneAheadAndNothingAfterTheLast) {
  Put(kTagChunk + Chunk("abc") + Chunk(""));
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusOk);
  EXPECT_EQ(file.NextChunkLength(), 3u);
  char buffer[3];
  EXPECT_EQ(file.ReadChunk(buffer, 3), 1);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // A length of 0 can mean an empty chunk or no chunk at all. Here one is still waiting, and the
  // successful read below proves it; afterwards the length stays 0 but the status changes.
  EXPECT_EQ(file.NextChunkLength(), 0u);
  EXPECT_EQ(file.ReadChunk(nullptr, 0), 1);  // the empty chunk is a chunk
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusNoChunk);
  // There is no further chunk, empty or not.
  EXPECT_EQ(file.ReadChunk(nullptr, 0), 0);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusNoChunk);
  EXPECT_EQ(file.CountChunks(), 2);
}

TEST_F(IFFIOTest, TagChunkAloneHasNoChunks) {
  Put(kTagChunk);
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusNoChunk);
  EXPECT_EQ(file.NextChunkLength(), 0u);
  // A readable file without chunks counts 0; -1 is kept for a file that cannot be counted.
  EXPECT_EQ(file.CountChunks(), 0);
  EXPECT_EQ(file.SeekChunk(0), 0);
  EXPECT_EQ(file.ReadChunk(nullptr, 0), 0);
  const uint8_t* chunk = nullptr;
  EXPECT_EQ(file.MapNextChunk(&chunk), 0u);
  EXPECT_EQ(chunk, nullptr);
}

TEST_F(IFFIOTest, OpenRefusalTable) {
  // The first two cases end inside the length word, which is an I/O error. The others have a whole
  // length word, so they fail as a bad tag: text cut short, length 6 instead of 5, one wrong
  // letter, and lower case. The explicit sizes are needed because the literals hold zero bytes.
  struct Case {
    std::string bytes;
    int status;
  } cases[] = {
      {"", IFFIO::kStatusIoError},
      {std::string("\x05\x00\x00", 3), IFFIO::kStatusIoError},
      {std::string("\x05\x00\x00\x00IFF", 7), IFFIO::kStatusBadTag},
      {std::string("\x06\x00\x00\x00IFFIO\x00", 10), IFFIO::kStatusBadTag},
      {std::string("\x05\x00\x00\x00IFFIX", 9), IFFIO::kStatusBadTag},
      {std::string("\x05\x00\x00\x00iffio", 9), IFFIO::kStatusBadTag},
  };
  for (const Case& c : cases) {
    Put(c.bytes);
    IFFIO file;
    EXPECT_EQ(file.Open(Path(), IFFIO::kRead), 0) << c.bytes.size();
    EXPECT_EQ(file.GetStatus(), c.status) << c.bytes.size();
    EXPECT_EQ(file.IsOpen(), 0);
    char buffer[1];
    EXPECT_EQ(file.ReadChunk(buffer, 0), 0);
  }
  IFFIO missing;
  EXPECT_EQ(missing.Open(Path("missing.nts"), IFFIO::kRead), 0);
  EXPECT_EQ(missing.GetStatus(), IFFIO::kStatusOpenFailed);
  // Creating makes the file but not the folder above it.
  EXPECT_EQ(missing.Open(Path("no/folder.nts"), IFFIO::kCreate), 0);
  EXPECT_EQ(missing.GetStatus(), IFFIO::kStatusOpenFailed);
}

TEST_F(IFFIOTest, WrongSizeKeepsThePositionAndMissingBufferIsStatus6) {
  Put(kTagChunk + Chunk("hello") + Chunk("x"));
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  char buffer[8];
  // Asking for 4 bytes of a 5-byte chunk consumes nothing, so the full read further down still
  // gets "hello".
  EXPECT_EQ(file.ReadChunk(buffer, 4), 0);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusWrongSize);
  // The size is right this time, which leaves the null buffer as the reason. A null buffer is
  // accepted for an empty chunk, where there is nothing to copy.
  EXPECT_EQ(file.ReadChunk(nullptr, 5), 0);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusNoData);
  EXPECT_EQ(file.ReadChunk(buffer, 5), 1);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusOk);
  EXPECT_EQ(Next(file), "x");
}

TEST_F(IFFIOTest, TruncatedLastChunkIsCountedButFailsToReadForGood) {
  // The last chunk declares 10 bytes and has 5. Counting still includes it, and the look-ahead
  // reports the declared length; the shortage shows when the data is asked for.
  Put(kTagChunk + Chunk("ok") + Word(10) + "short");
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(file.CountChunks(), 2);
  EXPECT_EQ(Next(file), "ok");
  EXPECT_EQ(file.NextChunkLength(), 10u);
  const uint8_t* chunk = nullptr;
  EXPECT_EQ(file.MapNextChunk(&chunk), 0u);  // runs past the end
  EXPECT_EQ(chunk, nullptr);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusIoError);
  char buffer[10];
  // Buffer and size both fit the declared length, so this refusal comes from the earlier failure.
  // Unlike a wrong size, an I/O error is not cleared by a better call.
  EXPECT_EQ(file.ReadChunk(buffer, 10), 0);  // status 4 stands
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusIoError);
}

TEST_F(IFFIOTest, SeekChunkAndCountKeepTheirPlaces) {
  Put(kTagChunk + Chunk("zero") + Chunk("one") + Chunk("two"));
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(file.SeekChunk(1), 1);
  // Counting has to visit the later chunks, yet the next read must still return chunk 1.
  EXPECT_EQ(file.CountChunks(), 3);
  EXPECT_EQ(Next(file), "one");
  EXPECT_EQ(file.CountChunks(), 3);
  EXPECT_EQ(Next(file), "two");
  // Indices run from 0 to 2 here, so 3 is the first one refused.
  EXPECT_EQ(file.SeekChunk(3), 0);
  EXPECT_EQ(file.SeekChunk(-1), 0);
  EXPECT_EQ(file.IsOpen(), 1);  // a refused index does not close
  EXPECT_EQ(file.SeekChunk(0), 1);
  EXPECT_EQ(Next(file), "zero");
}

TEST_F(IFFIOTest, CountIsCachedForTheOpen) {
  Put(kTagChunk + Chunk("a"));
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(file.CountChunks(), 1);
  // The temporary stream is destroyed at the end of this statement, which flushes the new chunk to
  // disk before the count is asked for again.
  std::ofstream(Path().CStr(), std::ios::binary | std::ios::app) << Chunk("b");
  EXPECT_EQ(file.CountChunks(), 1);
  // Opening an object that is already open starts afresh, and the cached count goes with the old
  // open.
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(file.CountChunks(), 2);
}

TEST_F(IFFIOTest, MappedChunksReadInPlace) {
  Put(kTagChunk + Chunk("first") + Chunk("") + Chunk("third"));
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  // Nothing is mapped yet, so there is nothing to release.
  EXPECT_EQ(file.UnmapChunk(), 0);
  const uint8_t* chunk = nullptr;
  ASSERT_EQ(file.MapNextChunk(&chunk), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk), 5), "first");
  const uint8_t* again = nullptr;
  EXPECT_EQ(file.MapNextChunk(&again), 0u);  // one mapping at a time
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(file.UnmapChunk(), 1);
  // The return value is 0 for an empty chunk as well as for a failure; the pointer tells them
  // apart, being non-null just for the chunk.
  ASSERT_EQ(file.MapNextChunk(&chunk), 0u);  // the empty chunk
  EXPECT_NE(chunk, nullptr);
  EXPECT_EQ(file.UnmapChunk(), 1);
  ASSERT_EQ(file.MapNextChunk(&chunk), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk), 5), "third");
  EXPECT_EQ(file.UnmapChunk(), 1);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusNoChunk);
  // The pointer still holds the address of the released view, so the null below shows that a
  // failed call overwrites it.
  EXPECT_EQ(file.MapNextChunk(&chunk), 0u);
  EXPECT_EQ(chunk, nullptr);
}

TEST_F(IFFIOTest, CloseReleasesAViewLeftOpen) {
  Put(kTagChunk + Chunk("data"));
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  const uint8_t* chunk = nullptr;
  ASSERT_EQ(file.MapNextChunk(&chunk), 4u);
  EXPECT_EQ(file.Close(), 1);
  // The view from the first open must not block the second one, which starts again at the first
  // chunk.
  ASSERT_EQ(file.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(Next(file), "data");
}

TEST_F(IFFIOTest, StreamedChunkWritesTheSameBytesAsAWholeOne) {
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kCreate), 1);
  EXPECT_EQ(file.WriteChunkPart("x", 1), 0);  // nothing begun
  EXPECT_EQ(file.EndChunk(), 0);
  // The length word goes ahead of the data, so the total must be known here: 5 + 0 + 6 = 11. The
  // refused calls in between must not disturb the open chunk.
  ASSERT_EQ(file.BeginChunk(11), 1);
  EXPECT_EQ(file.BeginChunk(1), 0);  // one at a time
  EXPECT_EQ(file.WriteChunk("y", 1), 0);
  EXPECT_EQ(file.WriteChunkPart("hello", 5), 1);
  EXPECT_EQ(file.WriteChunkPart(nullptr, 0), 1);
  EXPECT_EQ(file.WriteChunkPart(" world", 6), 1);
  EXPECT_EQ(file.EndChunk(), 1);
  EXPECT_EQ(file.WriteChunk("!", 1), 1);
  file.Close();
  EXPECT_EQ(Slurp(), kTagChunk + Chunk("hello world") + Chunk("!"));
}

TEST_F(IFFIOTest, StreamedChunkOfTheWrongLengthFailsWithStatus4) {
  // Too few bytes (3 of 5), too many (3 for 2) and none at all (0 of 1).
  struct Case {
    uint32_t declared;
    const char* written;
  } cases[] = {{5, "abc"}, {2, "abc"}, {1, ""}};
  for (const Case& c : cases) {
    IFFIO file;
    ASSERT_EQ(file.Open(Path(), IFFIO::kCreate), 1);
    ASSERT_EQ(file.BeginChunk(c.declared), 1);
    // The result is not checked, since the test requires the failure to be reported by EndChunk
    // and the status.
    file.WriteChunkPart(c.written, static_cast<uint32_t>(std::string(c.written).size()));
    EXPECT_EQ(file.EndChunk(), 0) << c.declared;
    EXPECT_EQ(file.GetStatus(), IFFIO::kStatusIoError) << c.declared;
    EXPECT_EQ(file.WriteChunk("z", 1), 0) << c.declared;  // the status stands
    EXPECT_EQ(file.BeginChunk(1), 0) << c.declared;
  }
}

TEST_F(IFFIOTest, WriteRefusalsAndModes) {
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kCreate), 1);
  EXPECT_EQ(file.WriteChunk(nullptr, 3), 0);
  EXPECT_EQ(file.GetStatus(), IFFIO::kStatusNoData);
  // From here the reading calls are tried on a file opened for creating. They all refuse, and
  // CountChunks answers -1, not 0.
  EXPECT_EQ(file.NextChunkLength(), 0u);
  EXPECT_EQ(file.CountChunks(), -1);
  EXPECT_EQ(file.SeekChunk(0), 0);
  char buffer[1];
  EXPECT_EQ(file.ReadChunk(buffer, 0), 0);
  const uint8_t* chunk = nullptr;
  EXPECT_EQ(file.MapNextChunk(&chunk), 0u);
  EXPECT_EQ(file.WriteChunk("a", 1), 1);  // status 6 is not lasting

  IFFIO reader;
  ASSERT_EQ(reader.Open(Path(), IFFIO::kRead), 1);
  EXPECT_EQ(reader.WriteChunk("a", 1), 0);
  EXPECT_EQ(reader.BeginChunk(1), 0);

  IFFIO closed;
  EXPECT_EQ(closed.CountChunks(), -1);
  EXPECT_EQ(closed.WriteChunk("a", 1), 0);
  EXPECT_EQ(closed.NextChunkLength(), 0u);
  // The same path opened for reading just above, so it is the mode value 2 that is refused.
  EXPECT_EQ(closed.Open(Path(), 2), 0);
}

TEST_F(IFFIOTest, CreateReplacesAnExistingFile) {
  // Longer than the 9-byte tag chunk, so leftovers would show if the old file were overwritten
  // without being cut.
  Put("old content that is longer than the tag");
  IFFIO file;
  ASSERT_EQ(file.Open(Path(), IFFIO::kCreate), 1);
  file.Close();
  EXPECT_EQ(Slurp(), kTagChunk);
}

TEST_F(IFFIOTest, ReadersShareAFileBeingWritten) {
  IFFIO writer;
  ASSERT_EQ(writer.Open(Path(), IFFIO::kCreate), 1);
  writer.WriteChunk("note", 4);
  IFFIO reader;
  ASSERT_EQ(reader.Open(Path(), IFFIO::kRead), 1);
  // The writer is neither closed nor told to flush, so a finished chunk must reach other readers
  // of the file as soon as WriteChunk returns.
  EXPECT_EQ(Next(reader), "note");
}

}  // namespace

// libFuzzer target: the input is a chunk file, the form of the server's
// note and system-message files. Opening it, counting, reading, seeking and
// mapping its chunks must never crash or read outside the file; sequential
// reads, the count, a seek and a mapped read must agree on every chunk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/IFFIO.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// One file per fuzzing process, rewritten for every input.
const std::string& FilePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vantrel-chunk-fuzz-" +
           std::to_string(reinterpret_cast<uintptr_t>(&path) & 0xffffff) + ".nts";
  }();
  return path;
}

bool WriteFile(const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(FilePath().c_str(), "wb");
  if (!out) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

// Reads the next chunk: false at the end or when the chunk is cut. A
// length beyond the file's size is cut without a read (no buffer of it is
// made, as no reader makes one).
bool ReadNext(IFFIO& file, size_t file_size, std::vector<uint8_t>& chunk) {
  const uint32_t n = file.NextChunkLength();
  if (n > file_size) {
    // The wrong size is refused without moving on.
    Check(file.ReadChunk(nullptr, n + 1) == 0 || n == UINT32_MAX);
    Check(file.NextChunkLength() == n);
    return false;
  }
  chunk.assign(n, 0);
  return file.ReadChunk(chunk.data(), n) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteFile(data, size)) return 0;
  const String path(FilePath().c_str());

  IFFIO file;
  if (!file.Open(path, IFFIO::kRead)) {
    Check(file.IsOpen() == 0);
    Check(file.ReadChunk(nullptr, 0) == 0);
    return 0;
  }
  const int count = file.CountChunks();
  Check(count >= 0);

  std::vector<std::vector<uint8_t>> chunks;
  std::vector<uint8_t> chunk;
  while (file.GetStatus() != IFFIO::kStatusNoChunk && ReadNext(file, size, chunk)) {
    chunks.push_back(chunk);
    if (chunks.size() > size) std::abort();  // no progress
  }
  const int read = static_cast<int>(chunks.size());
  // Only a last chunk that is cut short is counted but not read.
  Check(count == read || count == read + 1);
  Check(file.CountChunks() == count);
  if (!chunks.empty()) {
    TaggedRecord header;
    header.Parse(chunks[0].data(), static_cast<uint32_t>(chunks[0].size()));
  }

  // A seek to each chunk read, then a mapped read of it.
  for (int i = 0; i < read && i < 64; ++i) {
    Check(file.SeekChunk(i) == 1);
    Check(file.NextChunkLength() == chunks[i].size());
    const uint8_t* mapped = nullptr;
    const uint32_t length = file.MapNextChunk(&mapped);
    if (chunks[i].empty()) {
      Check(length == 0);
      if (mapped) file.UnmapChunk();
    } else {
      Check(length == chunks[i].size() && mapped != nullptr);
      Check(std::memcmp(mapped, chunks[i].data(), length) == 0);
      Check(file.UnmapChunk() == 1);
    }
    if (i + 1 < read) Check(file.NextChunkLength() == chunks[i + 1].size());
  }
  Check(file.SeekChunk(count) == 0);
  file.Close();
  return 0;
}

// Writes seed inputs for the fuzz targets into a folder:
//   fuzz_seeds TARGET FOLDER
// TARGET is tagged_record, request_header, login_record, chunk_file or
// registry; the seeds are small well-formed inputs of each and a few cut
// ones, from which the fuzzer mutates.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/Cipher.h"
#include "foundation/CipherKeyTable.h"
#include "foundation/LittleEndian.h"
#include "foundation/MessageHeader.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/TaggedRecord.h"
#include "server/network/ClientProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Replaces a file of the same name but does not create the folder. The result of fclose counts
// too, as buffered bytes may fail to reach the disk only then.
bool Save(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!out) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

// Copies the record's bytes, so the result stays valid after the record is gone and can be cut
// without changing it.
Bytes Form(const TaggedRecord& record) {
  return Bytes(record.Data(), record.Data() + record.Length());
}

// Serves both the tagged_record and the login_record seeds. AllowList ends with a separator and
// BlockList does not, so the list parser meets both endings.
TaggedRecord LoginRecord() {
  TaggedRecord r;
  r.SetUInt("Cookie", 12345);
  r.SetString("UserName", "ann");
  r.SetString("Password", "secret");
  r.SetInt("UserStatus", 2);
  r.SetInt("IsBehindProxy", 0);
  r.SetString("LastLocalIPAddress", "10.0.0.2");
  r.SetString("LastRemoteIPAddress", "10.0.0.2");
  r.SetString("StatusLabel", "here");
  r.SetString("StatusDescription", "at my desk");
  r.SetInt("PrivacyMode", 3);
  r.SetString("AllowList", "bob!host|cy!other.host|");
  r.SetString("BlockList", "eve!host");
  return r;
}

// Low byte first: 5 is appended as 05 00 00 00.
void Append32(Bytes& out, uint32_t v) {
  uint8_t w[4];
  StoreLittleEndian32(w, v);
  out.insert(out.end(), w, w + 4);
}

// Lays out a 0 byte, three 32-bit words (`word`, `type`, the body's size) and the body. An empty
// body thus gives 13 bytes, the last four of them 0.
Bytes Request(uint32_t word, uint32_t type, const Bytes& body) {
  Bytes out{0};  // no cuts
  Append32(out, word);
  Append32(out, type);
  Append32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Writes the tag with its length in front, 9 bytes, then each chunk in the same way. An empty
// chunk still takes its four length bytes: "abc", {} and "xyz" give 9 + 7 + 4 + 7 = 27 bytes.
Bytes Chunks(const std::vector<Bytes>& chunks) {
  Bytes out;
  Append32(out, 5);
  for (char c : std::string("IFFIO")) out.push_back(static_cast<uint8_t>(c));
  for (const Bytes& c : chunks) {
    Append32(out, static_cast<uint32_t>(c.size()));
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Exits with 2 for wrong arguments or an unknown target, 1 when a seed could not be saved and 0
// otherwise. The && chains stop at the first failed save, so later seeds are then not written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET FOLDER\n", argv[0]);
    return 2;
  }
  const std::string target = argv[1];
  const std::string folder = argv[2];
  bool ok = true;
  const TaggedRecord login = LoginRecord();

  if (target == "tagged_record") {
    TaggedRecord one;
    one.SetInt("X", 1);
    ok = Save(folder, "int", Form(one)) && Save(folder, "login", Form(login)) &&
         Save(folder, "empty", {});
    // One byte short of the "int" seed, so the record ends before its data does.
    Bytes cut = Form(one);
    cut.pop_back();
    ok = ok && Save(folder, "cut", cut);
  } else if (target == "request_header") {
    TaggedRecord lookup;
    lookup.SetString("RequesteeUserName", "bob");
    lookup.SetString("RequesteeServerName", "host");
    lookup.SetString("RequesterUserName", "ann");
    lookup.SetString("RequesterServerName", "host");
    ok = Save(folder, "lookup", Request(kClientProtocolWord, kRequestStatusLookup, Form(lookup))) &&
         Save(folder, "old", Request(0x10000001, kRequestStatusLookup, {})) &&
         Save(folder, "older", Request(0x11050007, kRequestSessionLogin, {})) &&
         Save(folder, "newer", Request(0x12010004, kRequestStatusLookup, {})) &&
         Save(folder, "empty_body", Request(kClientProtocolWord, kRequestNoteUpload, {})) &&
         Save(folder, "bad", Request(0x12000004, kRequestStatusLookup, {}));
    // A huge announced length with nothing behind it.
    Bytes huge{0};
    // Built by hand, because Request always writes the body's true size; here 4294967280 bytes are
    // announced and none follow.
    Append32(huge, kClientProtocolWord);
    Append32(huge, kRequestNoteUpload);
    Append32(huge, 0xFFFFFFF0u);
    ok = ok && Save(folder, "huge", huge);
  } else if (target == "login_record") {
    // The login fuzzer takes an even first byte to mean a plaintext that it enciphers itself.
    Bytes plain{0};
    const Bytes form = Form(login);
    plain.insert(plain.end(), form.begin(), form.end());
    ByteBuffer key;
    // The same built-in key that the login fuzzer uses, so the "wire" seed can get through
    // deciphering to the record's fields.
    CipherKeyTable().GetKey(key, 0);
    Cipher cipher;
    cipher.SetKey(key);
    ByteBuffer sealed;
    cipher.Encrypt(sealed, form.data(), static_cast<uint32_t>(form.size()));
    // An odd first byte marks the rest as cipher text, which the fuzzer passes on as it is.
    Bytes wire{1};
    wire.insert(wire.end(), sealed.Data(), sealed.Data() + sealed.Length());
    ok = Save(folder, "plain", plain) && Save(folder, "wire", wire);
  } else if (target == "chunk_file") {
    TaggedRecord header;
    header.SetString("Sender", "ann!host");
    header.SetString("Description", "hello");
    ok = Save(folder, "tag", Chunks({})) &&
         Save(folder, "note", Chunks({Form(header), Text("body")})) &&
         Save(folder, "three", Chunks({Text("abc"), {}, Text("xyz")}));
    // The full file has 9 + 7 + 9 = 25 bytes. Without the last two, the second chunk announces 5
    // bytes but holds only "def", which gives the fuzzer a chunk that is cut short.
    Bytes cut = Chunks({Text("abc"), Text("defgh")});
    cut.resize(cut.size() - 2);
    ok = ok && Save(folder, "cut", cut);
  } else if (target == "registry") {
    // C++ takes one level of backslashes away: four here are two in the file, and \\x01 arrives as
    // the four characters of an escape, not as a control byte. The last key and value add percent
    // escapes in a key name, and an empty name with empty text.
    ok = Save(folder, "settings",
              Text("# registry\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Tavik Systems\\Vantrel Messaging Server]\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Tavik Systems\\Vantrel Messaging "
                   "Server\\ServerSettings]\n"
                   "\"MaxConcurrentUser\"=dword:500\n"
                   "\"RootPassword\"=binary:00ff10\n"
                   "\"AccountDirectory\"=sz:\"C:\\\\vantrel\\\\accounts\\\\ \\\"q\\\" \\x01\"\n"
                   "[HKEY_LOCAL_MACHINE\\Odd%25Name%0a]\n"
                   "\"\"=sz:\"\"\n")) &&
         Save(folder, "empty", {});
  } else {
    std::fprintf(stderr, "unknown target %s\n", target.c_str());
    return 2;
  }
  return ok ? 0 : 1;
}

#include "server/requests/ClientVersion.h"

#include <cstdlib>
#include <string>

#include "foundation/File.h"
#include "foundation/SystemHelpers.h"

namespace {

enum class LineRead { kLine, kTooLong, kEnd };

// Reads the next line of the file into `line`, its line end included.
// kTooLong when the line does not fit kMaxLineLength (the rest of it has
// been read and dropped), kEnd when nothing is left.
LineRead NextLine(File& file, String& line) {
  char buffer[ClientVersion::kMaxLineLength];
  const uint32_t count = file.ReadUntil(buffer, sizeof buffer, '\n');
  if (count == 0) return LineRead::kEnd;
  line = String(buffer, count);
  if (count < sizeof buffer || buffer[count - 1] == '\n') return LineRead::kLine;
  char next = 0;
  if (file.Read(&next, 1) == 0) return LineRead::kLine;  // the last line, just fitting
  while (next != '\n' && file.Read(&next, 1) == 1) {
  }
  return LineRead::kTooLong;
}

// The line with blanks normalised and its line end removed. Lines end with
// CR LF; a line ended by a bare LF loses only the LF.
String CleanLine(const String& raw) {
  std::string line = raw.Normalize(' ').Str();
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return String(line);
}

// The decimal number at the start of the value, as "%ld" reads it (0 when
// there is none).
int32_t ReadNumber(const String& value) {
  return static_cast<int32_t>(std::strtol(value.CStr(), nullptr, 10));
}

// Stores the value of a recognised key: true, or false for any other key.
bool StoreKey(ClientVersion& record, const String& key, const String& value) {
  if (key == "MajorVersion") {
    record.major_version = ReadNumber(value);
  } else if (key == "MinorVersion") {
    record.minor_version = ReadNumber(value);
  } else if (key == "Build") {
    record.build = ReadNumber(value);
  } else if (key == "Platform") {
    record.platform = value;
  } else if (key == "Product") {
    record.product = value;
  } else if (key == "UpgradeReason") {
    record.upgrade_reason = value;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int ClientVersion::Read(const String& path) {
  File file;
  if (!file.Open(path, File::kRead)) return 0;
  bool in_section = false;
  int keys = 0;
  String raw;
  for (;;) {
    const LineRead read = NextLine(file, raw);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLong) continue;
    const String line = CleanLine(raw);
    if (line.IsEmpty() || line.CharAt(0) == ';') continue;
    if (!in_section) {
      if (line == kSectionLine) {
        in_section = true;
        keys = 0;
      }
      continue;
    }
    String key;
    String value;
    if (!SplitKeyValue(line, '=', key, value)) return 0;
    if (StoreKey(*this, key, value) && ++keys == kKeysPerSection) in_section = false;
  }
  return in_section ? 0 : 1;
}

String UnescapeUpgradeReason(const String& text) {
  const std::string_view in = text.View();
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\' || i + 1 == in.size()) {
      out.push_back(in[i]);
      continue;
    }
    switch (in[i + 1]) {
      case 'n':
      case 'N':
        out.push_back('\n');
        break;
      case 'r':
      case 'R':
        out.push_back('\r');
        break;
      case 't':
      case 'T':
        out.push_back('\t');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        // Not an escape: the backslash stays and the next character is
        // read as usual.
        out.push_back('\\');
        continue;
    }
    ++i;
  }
  return String(out);
}

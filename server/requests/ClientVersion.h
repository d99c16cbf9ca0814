// ClientVersion: the newest client program that the server offers for
// download, as described by "upgrade.cfg" in the "upgrade\" folder beside
// the server program.
//
// The file is text, one setting a line, lines ended by CR LF:
//
//   ; a comment (so is an empty line), skipped anywhere
//   [ClientVersion]
//   MajorVersion = 2
//   MinorVersion = 1
//   Build = 20010214
//   Platform = Win32
//   Product = Vantrel Communicator
//   UpgradeReason = A new version is out.\nPlease upgrade.
//
// Each line is read up to its LF (at most kMaxLineLength characters; a
// longer line is skipped whole), its runs of blanks are cut to one and
// dropped at both ends, and its line end (LF, or CR LF) is removed. A line
// equal to "[ClientVersion]" opens a section; inside it every other line is
// key=value, split at the first "=" with blanks normalised on both sides.
// The keys are compared exactly; "MajorVersion", "MinorVersion" and "Build"
// are decimal numbers, the others texts; lines with another key are skipped
// and not counted. A section ends after six recognised key lines; then the
// reader looks for the next "[ClientVersion]", whose values overwrite the
// earlier ones. A line without "=" inside a section, or the end of the file
// before six keys, ends the whole reading; the values read so far stay.
//
// "UpgradeReason" may hold the escapes \n \r \t (either case) and \\; see
// UnescapeUpgradeReason.
//
// A value: copying copies all of it. One thread at a time.
#pragma once

#include <cstdint>

#include "foundation/String.h"

struct ClientVersion {
  // The longest line the reader takes, its line end included.
  static constexpr uint32_t kMaxLineLength = 1023;
  static constexpr char kSectionLine[] = "[ClientVersion]";
  static constexpr int kKeysPerSection = 6;

  int32_t major_version = 0;
  int32_t minor_version = 0;
  int32_t build = 0;
  String platform;
  String product;
  String upgrade_reason;

  // Reads the file at `path` (a system path) into this record, as above:
  // 1 when the file was read to its end, 0 when it cannot be opened or a
  // broken section ended the reading (the values read until then stay).
  // The upgrade reason is stored as written; the server unescapes it after
  // reading.
  int Read(const String& path);
};

// The text with the escapes of "UpgradeReason" replaced: a backslash and
// "n" or "N" becomes LF, "r" or "R" CR, "t" or "T" TAB, a second backslash
// one backslash. A backslash before any other character, or at the end,
// stays as it is, and that character is read as usual.
String UnescapeUpgradeReason(const String& text);

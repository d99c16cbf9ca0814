// ServerInfo: the facts about a running server and its machine that the
// console shows: the server's version and start time, the operating
// system's version, memory and processors, and the machine's DNS name and
// address.
//
// A slot record of 16 slots, one fact a slot: integers as 4-byte
// little-endian values, texts without terminator; an empty slot reads as 0
// or the empty text. The server fills it once at start-up (Gather) and
// sends its tagged form to the console, which reads it back into a record
// of its own.
//
// Tagged form: the 16 items in slot order, named by the keys below,
// integers as 4-byte little-endian values and texts as their bytes.
//
// A value like every slot record; one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/SlotRecord.h"
#include "foundation/String.h"
#include "foundation/TaggedRecord.h"

// The server's own version, shown by the console and written by setup.
inline constexpr int32_t kServerVersionMajor = 2;
inline constexpr int32_t kServerVersionMinor = 1;
inline constexpr int32_t kServerVersionBuild = 20010214;

class ServerInfo : public SlotRecord {
 public:
  // Slot numbers, in the order of the tagged form.
  static constexpr uint32_t kServerMajor = 0;
  static constexpr uint32_t kServerMinor = 1;
  static constexpr uint32_t kServerBuild = 2;
  static constexpr uint32_t kServerPlatformId = 3;
  static constexpr uint32_t kServerCSDVersion = 4;
  static constexpr uint32_t kServerUpSince = 5;
  static constexpr uint32_t kOSMajor = 6;
  static constexpr uint32_t kOSMinor = 7;
  static constexpr uint32_t kOSBuild = 8;
  static constexpr uint32_t kOSPlatformId = 9;
  static constexpr uint32_t kOSCSDVersion = 10;
  static constexpr uint32_t kMachineRAM = 11;
  static constexpr uint32_t kMachineCPUNum = 12;
  static constexpr uint32_t kMachineCPUType = 13;
  static constexpr uint32_t kNetworkDNSName = 14;
  static constexpr uint32_t kNetworkIPAddress = 15;
  static constexpr uint32_t kSlotCount = 16;

  // The key of a slot ("Server_Major" ... "Network_IPAddress"); empty for
  // a slot number out of range.
  static const char* Key(uint32_t slot);

  // 16 empty slots.
  ServerInfo() : SlotRecord(kSlotCount) {}

  // Fills every slot with the facts of this server and machine, as at the
  // server's start: its version, the current local time in the long text
  // form, the operating system's version, memory, processors, host name
  // and address. A fact that cannot be read stays empty. Returns 1.
  int Gather();

  // Sets the 16 items, added or replaced: 1.
  int ToTaggedRecord(TaggedRecord& record) const;
  // Every one of the 16 keys present sets its slot; absent keys leave their
  // slots as they were. An integer item shorter than 4 bytes counts as
  // absent; of a longer one the first 4 bytes are taken. Returns 1.
  int FromTaggedRecord(const TaggedRecord& record);

  // The processor text of an architecture and level ("Intel 80486",
  // "Alpha 21164", "Unknown", ...; empty for an architecture without a
  // text).
  static String ProcessorText(uint32_t architecture, uint32_t level);
  // "Machine_RAM" of a byte count: the whole megabytes plus one (64 MB
  // exactly gives 65), at most the largest 32-bit integer.
  static int32_t RamMegabytes(uint64_t bytes);

  int SetServerMajor(int32_t v) { return SetInt(kServerMajor, v); }
  int SetServerMinor(int32_t v) { return SetInt(kServerMinor, v); }
  int SetServerBuild(int32_t v) { return SetInt(kServerBuild, v); }
  int SetServerPlatformId(int32_t v) { return SetInt(kServerPlatformId, v); }
  int SetServerCSDVersion(const String& v) { return SetText(kServerCSDVersion, v); }
  int SetServerUpSince(const String& v) { return SetText(kServerUpSince, v); }
  int SetOSMajor(int32_t v) { return SetInt(kOSMajor, v); }
  int SetOSMinor(int32_t v) { return SetInt(kOSMinor, v); }
  int SetOSBuild(int32_t v) { return SetInt(kOSBuild, v); }
  int SetOSPlatformId(int32_t v) { return SetInt(kOSPlatformId, v); }
  int SetOSCSDVersion(const String& v) { return SetText(kOSCSDVersion, v); }
  int SetMachineRAM(int32_t v) { return SetInt(kMachineRAM, v); }
  int SetMachineCPUNum(int32_t v) { return SetInt(kMachineCPUNum, v); }
  int SetMachineCPUType(const String& v) { return SetText(kMachineCPUType, v); }
  int SetNetworkDNSName(const String& v) { return SetText(kNetworkDNSName, v); }
  int SetNetworkIPAddress(const String& v) { return SetText(kNetworkIPAddress, v); }

  int32_t GetServerMajor() const { return GetInt(kServerMajor); }
  int32_t GetServerMinor() const { return GetInt(kServerMinor); }
  int32_t GetServerBuild() const { return GetInt(kServerBuild); }
  int32_t GetServerPlatformId() const { return GetInt(kServerPlatformId); }
  String GetServerCSDVersion() const { return GetText(kServerCSDVersion); }
  String GetServerUpSince() const { return GetText(kServerUpSince); }
  int32_t GetOSMajor() const { return GetInt(kOSMajor); }
  int32_t GetOSMinor() const { return GetInt(kOSMinor); }
  int32_t GetOSBuild() const { return GetInt(kOSBuild); }
  int32_t GetOSPlatformId() const { return GetInt(kOSPlatformId); }
  String GetOSCSDVersion() const { return GetText(kOSCSDVersion); }
  int32_t GetMachineRAM() const { return GetInt(kMachineRAM); }
  int32_t GetMachineCPUNum() const { return GetInt(kMachineCPUNum); }
  String GetMachineCPUType() const { return GetText(kMachineCPUType); }
  String GetNetworkDNSName() const { return GetText(kNetworkDNSName); }
  String GetNetworkIPAddress() const { return GetText(kNetworkIPAddress); }
};

/*
 * Collects version, clock and machine facts into 16 slots and copies them to and from a tagged
 * record. Both copies walk the kSlots table, where the slot number picks the key and the choice
 * between text and integer. The table therefore has to keep the order of the slot constants in the
 * class.
 */
#include "foundation/ServerInfo.h"

#include <cstdint>
#include <limits>

#include "foundation/DateTime.h"
#include "foundation/Socket.h"
#include "platform/MachineFacts.h"
#include "platform/OsVersion.h"

namespace {

struct SlotKey {
  const char* key;
  bool text;
};

// In slot order.
constexpr SlotKey kSlots[ServerInfo::kSlotCount] = {
    {"Server_Major", false},      {"Server_Minor", false},     {"Server_Build", false},
    {"Server_PlatformId", false}, {"Server_CSDVersion", true}, {"Server_UpSince", true},
    {"OS_Major", false},          {"OS_Minor", false},         {"OS_Build", false},
    {"OS_PlatformId", false},     {"OS_CSDVersion", true},     {"Machine_RAM", false},
    {"Machine_CPU_NUM", false},   {"Machine_CPU_TYPE", true},  {"Network_DNSName", true},
    {"Network_IPAddress", true},
};

constexpr uint64_t kMegabyte = 1024 * 1024;

// The buffers of the host name and address, as the console expects them.
constexpr size_t kNetworkTextBytes = 256;

}  // namespace

const char* ServerInfo::Key(uint32_t slot) { return slot < kSlotCount ? kSlots[slot].key : ""; }

int ServerInfo::Gather() {
  SetServerMajor(kServerVersionMajor);
  SetServerMinor(kServerVersionMinor);
  SetServerBuild(kServerVersionBuild);
  SetServerPlatformId(0);
  SetServerCSDVersion(String());
  // The time is taken at this call, so it is the start time only if Gather runs at start-up.
  SetServerUpSince(DateTime().ToLongLocalText());

  platform::OsVersion os = platform::GetOsVersion();
  SetOSMajor(static_cast<int32_t>(os.major));
  SetOSMinor(static_cast<int32_t>(os.minor));
  SetOSBuild(static_cast<int32_t>(os.build));
  SetOSPlatformId(static_cast<int32_t>(os.platform_id));
  SetOSCSDVersion(String(os.service_pack));

  uint64_t memory = platform::PhysicalMemoryBytes();
  if (memory > 0) {
    SetMachineRAM(RamMegabytes(memory));
  } else {
    // Clears the slot instead of converting: RamMegabytes(0) would give 1 and show a memory size
    // nobody measured.
    Set(kMachineRAM, ByteBuffer());
  }
  platform::ProcessorFacts processor = platform::GetProcessorFacts();
  SetMachineCPUNum(static_cast<int32_t>(processor.count));
  SetMachineCPUType(ProcessorText(processor.architecture, processor.level));

  char name[kNetworkTextBytes] = {};
  // A failed lookup stores the empty text, which also replaces a name left by an earlier call.
  SetNetworkDNSName(GetLocalHostName(name, sizeof name) ? String(name) : String());
  char address[kNetworkTextBytes] = {};
  SetNetworkIPAddress(GetLocalAddress(address, sizeof address) ? String(address) : String());
  return 1;
}

int ServerInfo::ToTaggedRecord(TaggedRecord& record) const {
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    if (kSlots[slot].text) {
      record.SetString(kSlots[slot].key, GetText(slot));
    } else {
      // An empty integer slot goes out as 0, so the receiver cannot tell an unknown fact from a
      // real 0.
      record.SetInt(kSlots[slot].key, GetInt(slot));
    }
  }
  return 1;
}

int ServerInfo::FromTaggedRecord(const TaggedRecord& record) {
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    if (kSlots[slot].text) {
      uint32_t length = 0;
      const uint8_t* value = record.Find(kSlots[slot].key, length);
      if (value) SetText(slot, String(reinterpret_cast<const char*>(value), length));
    } else {
      int32_t number = 0;
      // The local number reaches the slot only when the key was found, so a missing item does not
      // overwrite the slot with 0.
      if (record.FindInt(kSlots[slot].key, number)) SetInt(slot, number);
    }
  }
  return 1;
}

String ServerInfo::ProcessorText(uint32_t architecture, uint32_t level) {
  // The level counts only for Intel and Alpha, and an unlisted level falls back to the bare family
  // name: Intel with level 7 gives "Intel".
  switch (architecture) {
    case platform::kProcessorIntel:
      switch (level) {
        case 3:
          return "Intel 80386";
        case 4:
          return "Intel 80486";
        case 5:
          return "Intel Pentium ";
        case 6:
          return "Intel Pentium Pro or better";
        default:
          return "Intel";
      }
    case platform::kProcessorMips:
      return "MIPS";
    case platform::kProcessorAlpha:
      switch (level) {
        case 21064:
          return "Alpha 21064";
        case 21066:
          return "Alpha 21066";
        case 21164:
          return "Alpha 21164";
        default:
          return "Alpha";
      }
    case platform::kProcessorPowerPc:
      return "Power PC";
    case platform::kProcessorUnknown:
      return "Unknown";
    default:
      return "";
  }
}

int32_t ServerInfo::RamMegabytes(uint64_t bytes) {
  // The division drops the remainder before 1 is added: 67,108,863 bytes, one short of 64 MB, give
  // 63 + 1 = 64.
  uint64_t megabytes = bytes / kMegabyte + 1;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  // The limit is applied in 64 bits, before the cast, so a huge count stops at 2,147,483,647
  // instead of turning negative.
  return static_cast<int32_t>(megabytes < kMax ? megabytes : kMax);
}

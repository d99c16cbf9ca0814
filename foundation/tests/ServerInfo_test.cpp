/*
 * Checks the record of facts a server reports about itself, its system, its machine and its
 * network. Gather fills the slots, ToTaggedRecord writes them as named items, and FromTaggedRecord
 * reads such items back into another ServerInfo, changing only slots for which a usable item came.
 * RamMegabytes and ProcessorText, which turn raw machine facts into slot values, are also tested
 * alone with fixed input.
 */
#include "foundation/ServerInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TaggedRecord.h"
#include "platform/Clock.h"
#include "platform/MachineFacts.h"
#include "platform/OsVersion.h"

namespace {

TEST(ServerInfo, RamIsWholeMegabytesPlusOne) {
  constexpr uint64_t kMb = 1024 * 1024;
  // The size is cut to whole megabytes and then raised by one: 63.4 gives 63 + 1 = 64, and exactly
  // 64 gives 65. One byte less than 64 megabytes gives 64 again. The last case would come to
  // 4294967295, too much for int32_t, so it is held at the maximum.
  struct Case {
    uint64_t bytes;
    int32_t megabytes;
  } cases[] = {
      {static_cast<uint64_t>(63.4 * kMb), 64}, {64 * kMb, 65}, {134217728, 129}, {64 * kMb - 1, 64},
      {0x7FFFFFFFull * kMb * 2, 0x7FFFFFFF},  // beyond 32 bits: the largest
  };
  for (const Case& c : cases) EXPECT_EQ(ServerInfo::RamMegabytes(c.bytes), c.megabytes) << c.bytes;
}

TEST(ServerInfo, ProcessorTextTable) {
  // The level matters only for architectures 0 and 2, where an unlisted level falls back to the
  // bare family name. Architecture 0xFFFF has a text of its own, while the unlisted 9 gives an
  // empty one. The space after "Pentium" is part of the expected text.
  struct Case {
    uint32_t architecture;
    uint32_t level;
    const char* text;
  } cases[] = {
      {0, 3, "Intel 80386"},
      {0, 4, "Intel 80486"},
      {0, 5, "Intel Pentium "},
      {0, 6, "Intel Pentium Pro or better"},
      {0, 15, "Intel"},
      {1, 4000, "MIPS"},
      {2, 21064, "Alpha 21064"},
      {2, 21066, "Alpha 21066"},
      {2, 21164, "Alpha 21164"},
      {2, 21264, "Alpha"},
      {3, 0, "Power PC"},
      {0xFFFF, 0, "Unknown"},
      {9, 6, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServerInfo::ProcessorText(c.architecture, c.level), c.text)
        << c.architecture << "/" << c.level;
  }
}

TEST(ServerInfo, TaggedFormHasSixteenItemsInSlotOrder) {
  ServerInfo info;
  info.SetServerBuild(20010214);
  info.SetOSCSDVersion("Service Pack 6");
  TaggedRecord record;
  ASSERT_EQ(info.ToTaggedRecord(record), 1);
  std::vector<std::string> names;
  for (const TaggedItem* item : record.Items()) names.emplace_back(item->Name());
  // The order is compared too, so a new slot or a moved one has to be entered here at the same
  // place.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Server_Major", "Server_Minor", "Server_Build", "Server_PlatformId",
                       "Server_CSDVersion", "Server_UpSince", "OS_Major", "OS_Minor", "OS_Build",
                       "OS_PlatformId", "OS_CSDVersion", "Machine_RAM", "Machine_CPU_NUM",
                       "Machine_CPU_TYPE", "Network_DNSName", "Network_IPAddress"}));
  EXPECT_EQ(record.GetValueLength("Server_Major"), 4u);  // empty integer slots send 0
  EXPECT_EQ(record.GetInt("Server_Build"), 20010214);
  // An empty text slot is still sent, as an item of length 0. That keeps the count at sixteen.
  EXPECT_EQ(record.GetValueLength("Server_UpSince"), 0u);
  EXPECT_EQ(record.GetString("OS_CSDVersion"), "Service Pack 6");
}

TEST(ServerInfo, ConsoleReaderKeepsSlotsOfAbsentOrShortItems) {
  ServerInfo console;
  console.SetOSCSDVersion("kept");
  console.SetMachineRAM(64);
  TaggedRecord record;
  record.SetInt("server_major", 2);  // keys ignore case
  record.SetString("Network_DNSName", "chat.example");
  // Two bytes where an integer takes four: the item is skipped and the 64 set above stays.
  record.Set("Machine_RAM", "\x01\x02", 2);  // shorter than an integer
  ASSERT_EQ(console.FromTaggedRecord(record), 1);
  EXPECT_EQ(console.GetServerMajor(), 2);
  EXPECT_EQ(console.GetNetworkDNSName(), "chat.example");
  EXPECT_EQ(console.GetOSCSDVersion(), "kept");
  EXPECT_EQ(console.GetMachineRAM(), 64);

  ServerInfo sender;
  // Uses the real facts of the machine, whatever they are: the copy must write the same bytes as
  // the sender did.
  sender.Gather();
  TaggedRecord form;
  sender.ToTaggedRecord(form);
  ServerInfo copy;
  copy.FromTaggedRecord(form);
  TaggedRecord again;
  copy.ToTaggedRecord(again);
  EXPECT_EQ(again.ToBuffer(), form.ToBuffer());
}

TEST(ServerInfo, GatherFillsTheFactsOfThisMachine) {
  // Zone and clock are fixed so that the start time has one known text: 22:07:33 UTC less eight
  // hours is 14:07:33.
  platform::FixedTimeZone zone(-8 * 60, platform::ZoneState::kStandard, "PST");
  platform::ManualClock clock(982188453000);  // 2001-02-14 22:07:33 UTC
  platform::InstallTimeZone(&zone);
  platform::InstallClock(&clock);
  ServerInfo info;
  ASSERT_EQ(info.Gather(), 1);
  // Both objects are locals, so they are uninstalled before they go out of scope. The checks below
  // use only what Gather has stored.
  platform::InstallClock(nullptr);
  platform::InstallTimeZone(nullptr);

  EXPECT_EQ(info.GetServerMajor(), 2);
  EXPECT_EQ(info.GetServerMinor(), 1);
  EXPECT_EQ(info.GetServerBuild(), 20010214);
  EXPECT_EQ(info.GetServerPlatformId(), 0);
  EXPECT_EQ(info.GetServerCSDVersion(), "");
  // The hour is written in 24-hour form and still followed by PM.
  EXPECT_EQ(info.GetServerUpSince(), "Wednesday 14:07:33 PM PST 2001/02/14");

  // These facts differ between machines, so the expected values come from the platform calls and
  // not from constants.
  platform::OsVersion os = platform::GetOsVersion();
  EXPECT_EQ(info.GetOSMajor(), static_cast<int32_t>(os.major));
  EXPECT_EQ(info.GetOSPlatformId(), static_cast<int32_t>(os.platform_id));
  EXPECT_EQ(info.GetOSBuild(), static_cast<int32_t>(os.build));
  EXPECT_EQ(info.GetOSCSDVersion().View(), os.service_pack);

  EXPECT_EQ(info.GetMachineRAM(), ServerInfo::RamMegabytes(platform::PhysicalMemoryBytes()));
  platform::ProcessorFacts processor = platform::GetProcessorFacts();
  EXPECT_EQ(info.GetMachineCPUNum(), static_cast<int32_t>(processor.count));
  EXPECT_EQ(info.GetMachineCPUType(),
            ServerInfo::ProcessorText(processor.architecture, processor.level));
  // Name and address depend on the host and its network, so only their length is bounded.
  EXPECT_LT(info.GetNetworkDNSName().Length(), 256u);
  EXPECT_LT(info.GetNetworkIPAddress().Length(), 256u);
}

}  // namespace

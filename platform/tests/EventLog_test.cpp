/*
 * Checks that events written to the log come back unchanged and in order, and that the file behind
 * them keeps one line for each event. Tests write through ReportEvent, read back through
 * ReadEventLog, and go to the file itself for what the reader would hide: the line count, the
 * access mode and damaged lines. The fixture gives each test a new machine root, so a log starts
 * empty and exact counts can be expected.
 */
#include "platform/EventLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TempRoot.h"

namespace platform {
namespace {

class EventLogTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(EventLogTest, EventsReadBackInOrderWithEveryByteKept) {
  // Turned into a string by its size less the closing nul, because the nul inside would end a
  // plain C string early.
  static const char kControl[] = "control \x01\x1f\x7f and nul \0 inside";
  // The last text holds a line break and then a well-formed record; unescaped, it would read back
  // as a second event.
  const std::string texts[] = {
      "ThreadLib::Thread Exception::NetworkService::Worker",
      "",
      "tab\there, line\nbreak, return\r, backslash \\ and \\t literally",
      std::string(kControl, sizeof kControl - 1),
      "fake line\n2026-01-01T00:00:00.000Z\tError\tForged\tinjected",
  };
  for (const std::string& text : texts)
    ASSERT_TRUE(ReportEvent(EventType::kError, "ThreadLib", text));
  // The source has a tab, the character that separates fields, so it needs escaping as much as the
  // text does.
  ASSERT_TRUE(ReportEvent(EventType::kInformation, "vrn\tsource", "started"));

  std::vector<EventRecord> events = ReadEventLog();
  ASSERT_EQ(events.size(), std::size(texts) + 1);
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(events[i].type, EventType::kError);
    EXPECT_EQ(events[i].source, "ThreadLib");
    EXPECT_EQ(events[i].text, texts[i]) << i;
    // 24 characters is the length of a time such as 2026-01-01T00:00:00.000Z.
    EXPECT_EQ(events[i].time.size(), 24u);
    EXPECT_EQ(events[i].time.back(), 'Z');
  }
  EXPECT_EQ(events.back().type, EventType::kInformation);
  EXPECT_EQ(events.back().source, "vrn\tsource");

  std::ifstream file(EventLogPath());
  size_t lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  // Line breaks inside texts must not reach the file raw, or there would be more lines than
  // events.
  EXPECT_EQ(lines, events.size());

  struct stat st;
  ASSERT_EQ(stat(EventLogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventLogTest, LogsAreSeparateAndBadNamesRefused) {
  ASSERT_TRUE(ReportEvent(EventType::kWarning, "a", "one", "System"));
  EXPECT_EQ(ReadEventLog("System").size(), 1u);
  // The event went to the log named System, so the default log stays empty.
  EXPECT_TRUE(ReadEventLog().empty());
  // A log name becomes part of a file path, so separators, dots, line breaks and the empty name
  // are refused.
  for (const char* bad : {"", "../escape", "a/b", "dot.name", "x\n"}) {
    EXPECT_FALSE(ReportEvent(EventType::kError, "s", "t", bad)) << bad;
    EXPECT_EQ(EventLogPath(bad), "") << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/escape.log"));
}

TEST_F(EventLogTest, LongTextIsCutAndBrokenLinesSkipped) {
  ASSERT_TRUE(ReportEvent(EventType::kError, "s", std::string(kMaxEventText + 100, 'x')));
  {
    // Each line fails for a different reason: no fields, an unknown type, an unknown escape. The
    // good event written after them shows that reading goes on past damage.
    std::ofstream append(EventLogPath(), std::ios::app);
    append << "garbage without fields\n";
    append << "2026-01-01T00:00:00.000Z\tNoSuchType\ts\tt\n";
    append << "2026-01-01T00:00:00.000Z\tError\ts\tbad escape \\q\n";
  }
  ASSERT_TRUE(ReportEvent(EventType::kError, "s", "after"));
  std::vector<EventRecord> events = ReadEventLog();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text.size(), kMaxEventText);
  EXPECT_EQ(events[1].text, "after");
}

// Eight threads write 50 events each, so 400 must come back. Each writer repeats its own letter,
// so a line mixed from two writers would show.
TEST_F(EventLogTest, EventLogConcurrencyKeepsEveryLineWhole) {
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        ReportEvent(EventType::kInformation, "writer" + std::to_string(t),
                    std::string(200, static_cast<char>('a' + t)));
      }
    });
  }
  for (std::thread& w : writers) w.join();
  std::vector<EventRecord> events = ReadEventLog();
  ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kEach));
  for (const EventRecord& e : events) {
    // "writer0" to "writer7" have 7 characters; the digit at index 6 gives the letter expected in
    // the text, 3 giving 'd'. The size is asserted first because the index relies on it.
    ASSERT_EQ(e.source.size(), 7u);
    EXPECT_EQ(e.text, std::string(200, static_cast<char>('a' + (e.source[6] - '0'))));
  }
}

}  // namespace
}  // namespace platform

/*
 * Runs a real DirectoryService against recording doubles, so tests can check what it broadcast,
 * reported and announced. The service calls into the host and the recorder, which append under
 * their own mutex; tests read copies or take the list. A test calls Start before using the
 * accounts, and TearDown stops the service if it is still running.
 */
#include "server/testing/DirectoryTesting.h"

#include <chrono>
#include <thread>

#include "foundation/ThreadLib.h"
#include "platform/File.h"
#include "platform/MachineRoot.h"
#include "platform/testing/WaitUntil.h"

void RecordingHost::ReportEvent(const String& text, int /*kind*/) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back(text.Str());
}

void RecordingHost::LogDatabaseCompress(bool success) {
  std::lock_guard<std::mutex> hold(mutex_);
  compactions_.push_back(success);
}

// Records first and waits second, so a test can see a held broadcast arrive through
// WaitForBroadcasts and then let it go with ReleaseOne. The lock ends before the wait; otherwise
// Broadcasts() would block for as long as the broadcast is held.
void RecordingHost::SendStatusBroadcast(DirectoryService& directory, StatusBroadcast& broadcast) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    broadcasts_.push_back({broadcast.entry.GetUserName().Str(), broadcast.entry.GetUserStatus(),
                           broadcast.kind, broadcast.watchers.Count()});
  }
  // Read once per broadcast: HoldBroadcasts(false) does not wake one already waiting here, which
  // still needs a ReleaseOne().
  if (hold_) release_.Wait();
  // A sender that is set takes over completion as well. Without one, kinds other than
  // kStatusUpdate are recorded and nothing more.
  if (sender_) {
    sender_(directory, broadcast);
  } else if (broadcast.kind == StatusBroadcast::kStatusUpdate) {
    directory.CompleteBroadcast(broadcast.entry.GetUserName());
  }
}

// The count is a total since the host was made, as the list is not cleared between calls. With two
// already recorded, waiting for one more means passing 3.
bool RecordingHost::WaitForBroadcasts(size_t count) {
  return platform::WaitUntil([&] { return Broadcasts().size() >= count; });
}

std::vector<SentBroadcast> RecordingHost::Broadcasts() {
  std::lock_guard<std::mutex> hold(mutex_);
  return broadcasts_;
}

std::vector<std::string> RecordingHost::Events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

std::vector<bool> RecordingHost::Compactions() {
  std::lock_guard<std::mutex> hold(mutex_);
  return compactions_;
}

int UpdateRecorder::OnUpdate(ListenerList* /*list*/, void* argument) {
  if (argument == nullptr) return 1;
  const auto* update = static_cast<const DirectoryUpdate*>(argument);
  std::lock_guard<std::mutex> hold(mutex_);
  // Copies the values out, so a Seen does not depend on the update object after this call.
  seen_.push_back(
      {update->Operation(), update->UpdateLevel(), update->Entry().GetString("UserName").Str()});
  return 1;
}

// Reads and empties in one locked step, so an update arriving meanwhile lands either in this
// result or in the next one.
std::vector<UpdateRecorder::Seen> UpdateRecorder::Take() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<Seen> seen;
  seen.swap(seen_);
  return seen;
}

DirectoryFixture::DirectoryFixture()
    : host_(kAccountDirectory), directory_(std::make_unique<DirectoryService>(host_)) {}

void DirectoryFixture::SetUp() {
  ThreadLib::Init(4999);
  ASSERT_TRUE(platform::EnsureDirectory(platform::HostPath(kAccountDirectory)));
}

void DirectoryFixture::TearDown() { Stop(); }

void DirectoryFixture::Start() {
  // A failed ASSERT returns from this helper, not from the test. started_ then stays false and
  // Stop() does nothing.
  ASSERT_NE(directory_->Start(), 0);
  started_ = true;
  directory_->Listeners().Add(&recorder_);
}

// May be called by the test and again by TearDown; the flag makes the second call a no-op. The
// recorder is removed before the service stops, so changes announced while stopping are not
// recorded.
void DirectoryFixture::Stop() {
  if (!started_) return;
  directory_->Listeners().Remove(&recorder_);
  directory_->Stop();
  started_ = false;
}

void DirectoryFixture::Add(const char* name, const char* first, const char* last,
                           const char* comments) {
  AccountEntry entry;
  entry.SetUserName(name);
  entry.SetFirstName(first);
  entry.SetLastName(last);
  entry.SetComments(comments);
  ASSERT_EQ(directory_->MESSAGE_INSERT(entry), 1) << name;
}

AccountEntry DirectoryFixture::Get(const char* name) {
  AccountEntry entry;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. After a failure the entry is returned as the search left it.
  EXPECT_EQ(directory_->MESSAGE_SEARCH(AccountEntry::kUserName, Key(name), entry), 1) << name;
  return entry;
}

bool DirectoryFixture::IsFolder(const std::string& path) {
  return platform::GetFileKind(path) == platform::FileKind::kDirectory;
}

bool DirectoryFixture::IsFile(const std::string& path) {
  return platform::GetFileKind(path) == platform::FileKind::kFile;
}

void SetOnline(DirectoryService& directory, const char* name, uint32_t session_key, int32_t status,
               const char* label) {
  AccountEntry values;
  // The cast keeps the bits: key 0xFFFFFFFF is stored as -1.
  values.SetSessionKey(static_cast<int32_t>(session_key));
  values.SetUserStatus(status);
  values.SetStatusLabel(label);
  UpdateMask mask;
  mask.Set(AccountEntry::kSessionKey, 1);
  mask.Set(AccountEntry::kUserStatus, 1);
  mask.Set(AccountEntry::kStatusLabel, 1);
  ASSERT_EQ(directory.MESSAGE_MODIFYMULTIPLE(AccountEntry::kUserName, Key(name), values, mask), 1)
      << name;
}

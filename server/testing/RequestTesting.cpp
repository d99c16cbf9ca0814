/*
 * Runs the real directory and network services in the test process and replaces only the hosts
 * around them. A test sets up accounts directly in the directory, sends requests over loopback,
 * then looks at the replies, the stored entries and what the host recorded. Handlers run on worker
 * threads, so the host guards its records with a mutex and its wait methods poll copies of them.
 * The services must be wired to their hosts before they start, and they stop in the reverse order.
 */
#include "server/testing/RequestTesting.h"

#include <chrono>
#include <thread>

#include "accounts/ContactSet.h"
#include "accounts/PairList.h"
#include "foundation/Socket.h"
#include "foundation/ThreadLib.h"
#include "platform/File.h"
#include "platform/MachineRoot.h"
#include "platform/testing/PortOffset.h"
#include "platform/testing/WaitUntil.h"
#include "server/directory/EntryAccess.h"
#include "server/network/ClientProtocol.h"
#include "server/outbound/NetJob.h"
#include "server/requests/RequestHandlers.h"
#include "server/requests/StatusRequests.h"
#include "server/testing/DirectoryTesting.h"

namespace {

// Passes the number through a record to get the bytes a record stores for an integer; the key is
// only a placeholder.
ByteBuffer IntValue(int32_t value) {
  TaggedRecord record;
  record.SetInt("v", value);
  return record.GetBuffer("v");
}

}  // namespace

int RequestTestHost::SubmitJobs(NetJobArray* array) {
  // Copied out first, because the array is dropped before the name is used.
  const std::string batch = array->GetText().Str();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (uint32_t i = 0; i < array->Count(); ++i) {
      NetJob& job = array->At(i);
      if (job.GetType() == 0) continue;
      jobs_.push_back({batch, job.GetType(), job.GetTarget(), job.GetPeerServer().Str(),
                       job.GetPeerPort(), job.Content()});
    }
  }
  // The array is taken over by this call and dropped whatever the result, so the caller must not
  // use it afterwards.
  NetJobArray::Drop(array);
  // A refused batch is still recorded above, but its broadcast is not completed.
  if (submit_result_ == 0) return 0;
  // Called after mutex_ is released: the mutex is not recursive, so a call back into this host
  // would otherwise deadlock.
  if (!batch.empty() && directory_ != nullptr) directory_->CompleteBroadcast(String(batch));
  return 1;
}

int RequestTestHost::SendToSession(uint32_t session_key, const ByteBuffer& body) {
  TaggedRecord message;
  message.Parse(body);
  std::lock_guard<std::mutex> hold(mutex_);
  pushes_.push_back({session_key, message});
  // The key is not checked. The push is recorded even when the result is set to report a failed
  // send.
  return session_send_result_;
}

void RequestTestHost::Log(const LogRecord& record) {
  std::lock_guard<std::mutex> hold(mutex_);
  logs_.push_back(record);
}

bool RequestTestHost::WaitForJobs(size_t count) {
  return platform::WaitUntil([&] { return Jobs().size() >= count; });
}

bool RequestTestHost::WaitForLogs(size_t count) {
  return platform::WaitUntil([&] { return Logs().size() >= count; });
}

std::vector<SubmittedJob> RequestTestHost::Jobs() {
  std::lock_guard<std::mutex> hold(mutex_);
  return jobs_;
}

std::vector<SessionPush> RequestTestHost::Pushes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return pushes_;
}

std::vector<LogRecord> RequestTestHost::Logs() {
  std::lock_guard<std::mutex> hold(mutex_);
  return logs_;
}

std::vector<LogRecord> RequestTestHost::LogsOf(int32_t type) {
  std::vector<LogRecord> found;
  for (const LogRecord& record : Logs()) {
    if (record.type == type) found.push_back(record);
  }
  return found;
}

LogRecord RequestTestHost::LastLog(int32_t type) {
  platform::WaitUntil([&] { return !LogsOf(type).empty(); });
  // Read again after the wait, whose result is ignored: an empty list is what shows that no record
  // came.
  const std::vector<LogRecord> found = LogsOf(type);
  return found.empty() ? LogRecord() : found.back();
}

void RequestTestHost::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  jobs_.clear();
  pushes_.clear();
  logs_.clear();
}

// directory_host_ is declared before directory_, so it exists when the service is given it and is
// destroyed after the service.
RequestFixture::RequestFixture()
    : directory_host_(kAccountDirectory),
      directory_(std::make_unique<DirectoryService>(directory_host_)),
      network_(std::make_unique<NetworkService>()) {}

void RequestFixture::SetUp() {
  // Comes first, since the ports must be settled before anything listens. A failed ASSERT leaves
  // SetUp at once, with started_ still false.
  ASSERT_GE(platform::ReserveTestPortOffset(), 0);
  ThreadLib::Init(4999);
  ASSERT_TRUE(platform::EnsureDirectory(platform::HostPath(kAccountDirectory)));
  host_.SetDirectory(directory_.get());
  directory_host_.SendBroadcastsBy(
      [this](DirectoryService& /*directory*/, StatusBroadcast& broadcast) {
        FanOutStatus(host_, broadcast, 1);
      });
  SetRequestHandlers(*network_, host_);
  ASSERT_NE(directory_->Start(), 0);
  // The value is read once, here; a later SetTimeoutSeconds on the host does not change the
  // network's limit.
  network_->SetRequestTimeout(host_.TimeoutSeconds());
  ASSERT_NE(network_->StartWithWorkers(8), 0);
  started_ = true;
}

void RequestFixture::TearDown() {
  if (started_) {
    // The network stops first, so that no request is still being handled when the directory goes
    // down.
    network_->Stop();
    directory_->Stop();
    started_ = false;
  }
}

void RequestFixture::AddUser(const char* name) {
  AccountEntry entry;
  entry.SetUserName(name);
  ASSERT_EQ(directory_->MESSAGE_INSERT(entry), 1) << name;
}

void RequestFixture::SetOnline(const char* name, uint32_t session_key, int32_t status,
                               const char* label) {
  ::SetOnline(*directory_, name, session_key, status, label);
}

void RequestFixture::SetPrivacy(const char* name, uint32_t mode, const char* allow,
                                const char* block) {
  {
    // The lists are edited in place under the entry's gate. The inner block gives the gate up
    // before MESSAGE_MODIFY works on the same entry.
    EntryAccess access(directory_.get(), name);
    ASSERT_TRUE(access.Held());
    access.Entry().GetAllowList()->Parse(allow);
    access.Entry().GetBlockList()->Parse(block);
  }
  ASSERT_EQ(
      directory_->MESSAGE_MODIFY(AccountEntry::kUserName, DirectoryService::NameKey(name),
                                 AccountEntry::kPrivacyMode, IntValue(static_cast<int32_t>(mode))),
      1);
}

AccountEntry RequestFixture::Get(const char* name) {
  AccountEntry entry;
  // EXPECT rather than ASSERT, which needs a void function. After a failure the test goes on with
  // a blank entry.
  EXPECT_EQ(
      directory_->MESSAGE_SEARCH(AccountEntry::kUserName, DirectoryService::NameKey(name), entry),
      1)
      << name;
  return entry;
}

std::string RequestFixture::ListText(const char* name, uint32_t slot) {
  EntryAccess access(directory_.get(), name);
  EXPECT_TRUE(access.Held()) << name;
  if (!access.Held()) return "(none)";
  AccountEntry& entry = access.Entry();
  switch (slot) {
    case AccountEntry::kAllowList:
      return entry.GetAllowList()->ToText().Str();
    case AccountEntry::kBlockList:
      return entry.GetBlockList()->ToText().Str();
    case AccountEntry::kPendingList:
      return entry.GetPendingList()->ToText().Str();
    // Any slot other than the three above gives the watcher list.
    default:
      return entry.GetWatcherList()->ToText().Str();
  }
}

std::string RequestFixture::LocalServer() {
  char buffer[64] = {};
  if (!GetLocalAddress(buffer, sizeof buffer)) return std::string();
  const std::string address(buffer);
  // Searching back from position 0 tests the start alone, so an address with the same digits
  // further on is kept.
  return address.rfind("127.", 0) == 0 ? std::string() : address;
}

std::unique_ptr<ClientConnection> RequestFixture::BeginBytes(uint32_t type,
                                                             const ByteBuffer& body) {
  auto client = std::make_unique<ClientConnection>(NetworkService::kNetworkPort);
  EXPECT_TRUE(client->IsConnected());
  EXPECT_TRUE(client->SendWords({kClientWord, type, body.Length()}));
  uint32_t word = 0, status = 0, length = 0;
  EXPECT_TRUE(client->ReceiveHeader(word, status, length));
  // A request refused before its body was sent fails the test here, so these helpers suit only
  // requests that get a go-ahead.
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(length, 0u);
  if (body.Length() > 0) {
    EXPECT_TRUE(client->SendBytes(body.Data(), body.Length()));
  }
  return client;
}

std::unique_ptr<ClientConnection> RequestFixture::Begin(uint32_t type, const TaggedRecord& body) {
  return BeginBytes(type, body.ToBuffer());
}

Reply RequestFixture::ReadReply(ClientConnection& client) {
  Reply reply;
  reply.received = client.ReceiveReply(reply.word, reply.status, reply.record);
  return reply;
}

Reply RequestFixture::RequestBytes(uint32_t type, const ByteBuffer& body) {
  // Held in a variable so that the connection stays open until the reply has been read.
  auto client = BeginBytes(type, body);
  return ReadReply(*client);
}

Reply RequestFixture::Request(uint32_t type, const TaggedRecord& body) {
  return RequestBytes(type, body.ToBuffer());
}

TaggedRecord MakeRecord(std::initializer_list<std::pair<const char*, std::string>> items) {
  TaggedRecord record;
  for (const auto& [key, value] : items) {
    if (key[0] == '#') {
      // Parsed as 64 bits and then narrowed, so unsigned values fit too: "#SessionKey" with
      // "4294967295" stores -1 under "SessionKey", the same 32 bits. Text that is no number
      // throws.
      record.SetInt(key + 1, static_cast<int32_t>(std::stoll(value)));
    } else {
      record.SetString(key, String(value.c_str()));
    }
  }
  return record;
}

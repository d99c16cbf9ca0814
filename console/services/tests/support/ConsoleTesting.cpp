/*
 * Prepares the machine state a test server starts from, stands in for the console's windows, views
 * and listeners, and plays a management peer. Connect ties these together: it lists a connection
 * with FakeViews and logs it in, and the views pass start and stop calls on to the core's request
 * service, whose events end in RecordingUpdates. The recorders are written by service threads
 * while a test polls them, so each guards its lists with a mutex and hands out copies.
 * PrepareMachine has to run before ServerRun::Start.
 */
#include "console/services/tests/support/ConsoleTesting.h"

#include <filesystem>

#include "console/services/LoginRecord.h"
#include "foundation/ByteBuffer.h"
#include "foundation/ProtocolVersion.h"
#include "foundation/ServerSettings.h"
#include "platform/Registry.h"
#include "platform/testing/WaitUntil.h"

namespace console_testing {

// Stops at the first step that fails and returns its description; an empty string means success,
// so a test can compare the result with "" and print the reason.
std::string PrepareMachine(const std::string& root, const std::string& password) {
  platform::RegistryKey installation;
  if (installation.Create(platform::RegistryRoot::kLocalMachine,
                          std::string(kProductRegistryKey) + "\\Installation",
                          platform::kRegistryReadWrite) != platform::RegistryStatus::kOk) {
    return "the installation record cannot be made";
  }
  installation.SetString("InstallationDirectory", "C:\\Program Files\\Vantrel");
  platform::RegistryKey key;
  if (key.Create(platform::RegistryRoot::kLocalMachine, ServerSettings::kKeyPath,
                 platform::kRegistryReadWrite) != platform::RegistryStatus::kOk) {
    return "the settings key cannot be made";
  }
  ServerSettings settings;
  // The trailing slash is part of the stored value: a root of "/tmp/t" gives "/tmp/t/accounts/",
  // and the settings tests compare with exactly that text.
  settings.account_directory = String(root + "/accounts/");
  settings.log_directory = String(root + "/logs/");
  settings.root_password = String(password);
  if (settings.Save() != 1) return "the settings cannot be saved";
  std::error_code error;
  std::filesystem::create_directories(root + "/logs", error);
  std::filesystem::create_directories(root + "/accounts", error);
  return "";
}

// Fields not set here keep their defaults. The units differ: replies and progress count in
// seconds, connects in milliseconds, so 300 ms spans fifteen steps of 20 ms.
ProtocolTimeouts ShortTimeouts() {
  ProtocolTimeouts timeouts;
  timeouts.reply_seconds = 5;
  timeouts.progress_seconds = 5;
  timeouts.server_connect_ms = 300;
  timeouts.admin_connect_ms = 300;
  timeouts.connect_step_ms = 20;
  return timeouts;
}

// ---- RecordingWindows -------------------------------------------------------

bool RecordingWindows::PostToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Refusing before the name is touched leaves it with the poster. Past this point the name
  // belongs to this function, which copies the text and then deletes it; a null name is recorded
  // as an empty string.
  if (refuse_posts.load()) return false;
  // The receiver of 5018 frees the name.
  auto* name = reinterpret_cast<String*>(wparam);
  std::lock_guard<std::mutex> hold(mutex_);
  posted_.push_back({message, name ? name->Str() : std::string(), lparam});
  delete name;
  return true;
}

intptr_t RecordingWindows::SendToServerTree(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Unlike a posted name, a sent one stays with the sender, so it is copied and not deleted.
  auto* name = reinterpret_cast<const String*>(wparam);
  std::lock_guard<std::mutex> hold(mutex_);
  sent_.push_back({message, name ? name->Str() : std::string(), lparam});
  return 1;
}

uintptr_t RecordingWindows::ShowWaitDialog(int32_t action) {
  std::lock_guard<std::mutex> hold(mutex_);
  dialogs_.push_back(action);
  ++open_dialogs_;
  // The handle is the number of dialogs shown so far: the first gets 1, the second 2. It is never
  // 0, which CloseWaitDialog takes as no dialog.
  return dialogs_.size();
}

void RecordingWindows::CloseWaitDialog(uintptr_t dialog) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The handle is not matched to a dialog, so closing one twice counts twice and can take the open
  // count below zero.
  if (dialog != 0) --open_dialogs_;
}

void RecordingWindows::ShowInformationBox(const String& text) {
  std::lock_guard<std::mutex> hold(mutex_);
  boxes_.push_back("Information: " + text.Str());
}

void RecordingWindows::ShowWarningBox(const String& text) {
  std::lock_guard<std::mutex> hold(mutex_);
  boxes_.push_back("Warning: " + text.Str());
}

std::vector<RecordingWindows::Message> RecordingWindows::Posted() {
  std::lock_guard<std::mutex> hold(mutex_);
  return posted_;
}

std::vector<RecordingWindows::Message> RecordingWindows::Sent() {
  std::lock_guard<std::mutex> hold(mutex_);
  return sent_;
}

std::vector<std::string> RecordingWindows::Boxes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return boxes_;
}

std::vector<int32_t> RecordingWindows::WaitDialogs() {
  std::lock_guard<std::mutex> hold(mutex_);
  return dialogs_;
}

int RecordingWindows::OpenWaitDialogs() {
  std::lock_guard<std::mutex> hold(mutex_);
  return open_dialogs_;
}

// ---- Listeners ---------------------------------------------------------------

int RecordingUpdates::OnEvent(void* argument) {
  // The fields are copied into strings, so the record does not depend on the update after this
  // call returns.
  const auto* event = static_cast<const DirectoryUpdate*>(argument);
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back({event->Operation(), event->Entry().GetString("UserName").Str(),
                     event->Entry().GetString("FirstName").Str()});
  return 1;
}

std::vector<RecordingUpdates::Event> RecordingUpdates::Events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

bool RecordingUpdates::Has(int32_t operation, const std::string& user) {
  // Events takes the lock and returns a copy. Has must not hold mutex_ itself, because a
  // std::mutex cannot be locked twice by one thread.
  for (const Event& e : Events()) {
    if (e.operation == operation && e.user == user) return true;
  }
  return false;
}

int RecordingProgress::OnEvent(void* argument) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The pointer itself carries the number and is never followed: -1 arrives as a pointer with all
  // bits set.
  values_.push_back(reinterpret_cast<intptr_t>(argument));
  return 1;
}

std::vector<intptr_t> RecordingProgress::Values() {
  std::lock_guard<std::mutex> hold(mutex_);
  return values_;
}

bool RecordingProgress::Ended() {
  for (intptr_t v : Values()) {
    // -1 is a message that was done and -2 one that failed. Other values are progress on the way.
    if (v == -1 || v == -2) return true;
  }
  return false;
}

// ---- FakeViews ----------------------------------------------------------------

FakeViews::FakeViews(ConsoleCore& core, const String& name, RecordingUpdates* updates)
    : core_(core), name_(name), updates_(updates) {}

int FakeViews::StartWatching() { return core_.ServerRequests().WatchUsers(updates_, name_); }

int FakeViews::StopWatching() { return core_.ServerRequests().StopWatchingUsers(name_); }

void FakeViews::Destroy() {
  ++destroyed;
  if (destroyed_flag) ++*destroyed_flag;
  // The connection must still exist when its views are destroyed, since its user count is read
  // here. If either pointer is unset, nothing is stored.
  if (users_flag && connection) users_flag->store(connection->Users());
}

// ---- FakePeer -----------------------------------------------------------------

FakePeer::FakePeer(int port, Serve serve) : serve_(std::move(serve)) {
  listening_ok_ = listening_.Create() && listening_.Bind(port) && listening_.Listen();
  // No thread has started at this point, so the destructor finds nothing to join; tests check
  // Listening before they go on.
  if (!listening_ok_) return;
  acceptor_ = std::thread([this] {
    for (;;) {
      Socket* accepted = listening_.Accept();
      // Accept returns null once the destructor has closed the listening socket, and that ends
      // this thread.
      if (!accepted) return;
      std::lock_guard<std::mutex> hold(mutex_);
      // The worker owns the accepted socket and frees it after the test's function returns, so
      // that function must not keep a reference to it.
      workers_.emplace_back([this, accepted] {
        serve_(*accepted);
        accepted->Close();
        delete accepted;
      });
    }
  });
}

FakePeer::~FakePeer() {
  // The order matters: closing the socket releases the acceptor, and joining it ensures that no
  // worker is added after the swap. A serving function that still blocks holds up the last join,
  // so a test must release it first.
  listening_.Close();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
}

bool SendReply(Socket& socket, uint32_t status, const TaggedRecord& record) {
  MessageHeader header;
  SetHeader(&header, kManagementProtocolWord, status, record.Length());
  return SendHeader(&socket, header) && SendBody(&socket, record.Data(), record.Length());
}

bool ReceiveRequest(Socket& socket, MessageHeader& header, ByteBuffer& body) {
  // The length is checked before the buffer is made: 65536 bytes pass, 65537 are refused with the
  // body unread. An empty body succeeds without a second receive.
  if (!ReceiveHeader(&socket, &header, 5) || header.body_length > 65536) return false;
  body = ByteBuffer(header.body_length);
  return header.body_length == 0 || socket.ReceiveExact(body.Data(), body.Length(), 5);
}

// ---- ServerRun ----------------------------------------------------------------

bool ServerRun::Start() {
  return vrn_.Start(VRN_PROGRAM, {"-debug"}) && vrn_.WaitForLine("Service Init Done ...", 20000);
}

void ServerRun::Stop() {
  vrn_.Interrupt();
  // Waiting for the exit keeps the next test from starting beside a server that is still shutting
  // down.
  vrn_.Wait(20000);
}

// ---- Connect ------------------------------------------------------------------

Connected Connect(ConsoleCore& core, RecordingUpdates* updates, const std::string& password,
                  bool admin) {
  Connected result;
  auto views = std::make_unique<FakeViews>(core, String(kHost), updates);
  // The plain pointer is taken before the move empties the unique_ptr. Both pointers in the result
  // are borrowed and end with the connection.
  result.views = views.get();
  result.connection = new ServerConnection(core, String(kHost), String(password), std::move(views));
  result.views->connection = result.connection;
  // Listing has to come before Login, which fails for a host that is not in the list.
  core.AddServer(result.connection);
  core.SetConnectAttempt(String(kHost), String(password));
  LoginRecord record;
  record.server_socket = new Socket();
  record.admin_socket = new Socket();
  result.server_login = core.ServerRequests().Login(&record);
  result.server_code = record.server_code;
  if (admin) {
    // The administration login runs even after a failed server login and is given that result, so
    // a test can look at both outcomes.
    result.admin_login = core.AdminRequests().Login(result.server_login, &record);
    result.admin_code = record.admin_code;
  }
  return result;
}

}  // namespace console_testing

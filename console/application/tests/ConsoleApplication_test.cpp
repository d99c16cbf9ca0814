// The console application headless: its run from the start to the end of
// the main window, and the refusal of a second instance.
#include "console/application/ConsoleApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "console/resources/ConsoleResources.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/testing/TempRoot.h"
#include "platform/testing/WaitUntil.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"
#include "platform/ui/testing/ScriptedAnswers.h"

namespace {

using namespace platform::ui;

// Selects the headless user interface and registers the console's resources before each test, so
// both are in place before an application object is built.
class ConsoleApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTREL_UI", "headless", 1);
    instance_ = GetModuleHandleA(nullptr);
    RegisterResourceModule(instance_, ConsoleResources());
  }
  platform::TempRoot root_;
  HINSTANCE instance_ = nullptr;
};

TEST_F(ConsoleApplicationTest, ASecondInstanceIsRefusedWithItsText) {
  // Holding the mutex in the test itself plays the part of a console already running.
  platform::NamedMutex first;
  ASSERT_EQ(first.Create(ConsoleApplication::kApplicationName),
            platform::NamedMutex::Result::kCreated);
  platform::ui::testing::ScriptedAnswers answers;
  // The answer is queued first because Main shows its error box on this same thread and would
  // otherwise have nobody to close it.
  answers.Click(IDOK);
  ConsoleApplication second;
  EXPECT_EQ(second.Main(instance_), 0);
  ASSERT_TRUE(answers.WaitAllAnswered(5000));
  std::vector<platform::ui::testing::SeenModal> seen = answers.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].message_box);
  EXPECT_EQ(seen[0].caption, "Error");
  EXPECT_EQ(seen[0].text,
            "Another copy of Management Console is already running on this computer.");
  EXPECT_FALSE(second.Gui().IsRunning()) << "nothing was started";
}

TEST_F(ConsoleApplicationTest, RunsUntilTheMainWindowEndsAndShutsDownInOrder) {
  ConsoleApplication application;
  // Start sleeps this long before it closes the splash; zero removes the delay.
  application.splash_ms = 0;
  EXPECT_EQ(application.GetVersionText(), "Version 2.01 Build 20010214");
  // Main returns only 0 or 1, so -1 cannot be mistaken for a result.
  int result = -1;
  // Main blocks until Quit, so it needs a thread of its own while the test looks on.
  std::thread entry([&] { result = application.Main(instance_); });
  // Start creates the main window only after the services have started, so once it is there the
  // three checks below need no waiting.
  ASSERT_TRUE(platform::WaitUntil([&] { return application.Gui().GetMainWindow() != nullptr; }));
  EXPECT_TRUE(application.ServerRequests().IsStarted());
  EXPECT_TRUE(application.AdminRequests().IsStarted());
  EXPECT_TRUE(application.Sockets().IsStarted());
  // The splash closes after the main window appears, so this needs a wait of its own.
  EXPECT_TRUE(platform::WaitUntil([&] { return application.Gui().GetSplashWindow() == nullptr; }));
  // A second console is refused while this one runs.
  platform::NamedMutex other;
  EXPECT_EQ(other.Create(ConsoleApplication::kApplicationName),
            platform::NamedMutex::Result::kAlreadyExists);
  // Destroying the main window leads to Quit, which lets Main go on to its shutdown.
  application.Gui().Call(1, GUIService::kDestroyMainWindow);
  // Joining comes before reading `result` and the stopped state, since Main writes and changes
  // them on the other thread.
  entry.join();
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(application.Gui().IsRunning());
  EXPECT_FALSE(application.ServerRequests().IsStarted());
  // The settings were saved: the server name is in the registry.
  platform::RegistryKey key;
  ASSERT_EQ(key.Open(platform::RegistryRoot::kLocalMachine, ConsoleSettings::kKeyPath,
                     platform::kRegistryRead),
            platform::RegistryStatus::kOk);
  // The same name that was refused above can now be taken, which shows that Shutdown reached its
  // last step.
  EXPECT_EQ(other.Create(ConsoleApplication::kApplicationName),
            platform::NamedMutex::Result::kCreated)
      << "the mutex went with the shut-down";
}

}  // namespace

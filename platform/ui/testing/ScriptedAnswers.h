// Answers the next message boxes and modal dialogs by a script given in
// advance, and records every one that appears.
//
//   testing::ScriptedAnswers answers;
//   answers.Click(IDYES);                                // the first box
//   answers.Type(1073, "alpha").Type(1032, "pw").Click(IDOK);  // then a dialog
//   ... run the code that raises them, on any thread ...
//   EXPECT_TRUE(answers.WaitAllAnswered(5000));
//   EXPECT_EQ(answers.Seen()[0].caption, "Warning!");
//
// Each answer is applied when its box or dialog has appeared (shown, before
// its modal loop takes its first message), on the thread that raised it,
// as a person would give it: the texts are typed into their controls, then
// the button is clicked. A box or dialog that appears when no answer is left
// is recorded and left for the test to answer (or to time out).
//
// Thread contract: one ScriptedAnswers at a time in a process (it installs
// the layer's modal hook while it lives); its methods are safe from any
// thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Types.h"

namespace platform::ui::testing {

// A box or dialog as it appeared.
struct SeenModal {
  HWND window = nullptr;
  bool message_box = false;
  WORD template_id = 0;  // dialogs: the template's resource id
  std::string caption;
  std::string text;  // message boxes: the message
  bool answered = false;
};

class ScriptedAnswers {
 public:
  ScriptedAnswers();
  ~ScriptedAnswers();
  ScriptedAnswers(const ScriptedAnswers&) = delete;
  ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

  // Adds text to type into control `id` as part of the answer being built.
  ScriptedAnswers& Type(int id, std::string text);
  // Ends the answer being built with a click on `button` and queues it.
  ScriptedAnswers& Click(int button);

  // Runs `look` on the thread of every box or dialog that appears, before
  // its answer is applied (to snapshot it, or to check it).
  ScriptedAnswers& WhenSeen(std::function<void(const SeenModal&)> look);

  // Every box and dialog that appeared so far, in order.
  std::vector<SeenModal> Seen() const;
  // Waits until every queued answer has been applied.
  bool WaitAllAnswered(int timeout_ms) const;
  // Waits until at least `count` boxes or dialogs have appeared.
  bool WaitSeen(size_t count, int timeout_ms) const;

 private:
  struct Answer {
    std::vector<std::pair<int, std::string>> texts;
    int button = 0;
  };
  void OnAppeared(const SeenModal& seen);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Answer building_;
  std::deque<Answer> queue_;
  std::vector<SeenModal> seen_;
  std::function<void(const SeenModal&)> look_;
  int applying_ = 0;  // answers taken from the queue and not yet applied
};

}  // namespace platform::ui::testing

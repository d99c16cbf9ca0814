/*
 * Answers modal boxes and dialogs from a queue filled in advance. Type and Click build up and
 * queue answers; the layer's modal hook calls OnAppeared on the raising thread, which records the
 * window, takes the front answer and applies it. The waiting methods sleep on a condition variable
 * that OnAppeared signals when it is done.
 */
#include "platform/ui/testing/ScriptedAnswers.h"

#include <chrono>

#include "platform/ui/DialogInternal.h"

namespace platform::ui::testing {

ScriptedAnswers::ScriptedAnswers() {
  detail::SetModalHook([this](const detail::ModalAppearance& appearance) {
    SeenModal seen;
    seen.window = appearance.window;
    seen.message_box = appearance.message_box;
    seen.template_id = appearance.template_id;
    seen.caption = appearance.caption;
    seen.text = appearance.text;
    OnAppeared(seen);
  });
}

ScriptedAnswers::~ScriptedAnswers() { detail::SetModalHook(nullptr); }

ScriptedAnswers& ScriptedAnswers::Type(int id, std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  building_.texts.emplace_back(id, std::move(text));
  return *this;
}

ScriptedAnswers& ScriptedAnswers::Click(int button) {
  std::lock_guard<std::mutex> lock(mutex_);
  building_.button = button;
  queue_.push_back(std::move(building_));
  // A moved-from answer has unspecified texts, so it is reset; otherwise a later Click without
  // Type could carry over old texts.
  building_ = Answer{};
  return *this;
}

ScriptedAnswers& ScriptedAnswers::WhenSeen(std::function<void(const SeenModal&)> look) {
  std::lock_guard<std::mutex> lock(mutex_);
  look_ = std::move(look);
  return *this;
}

void ScriptedAnswers::OnAppeared(const SeenModal& appeared) {
  Answer answer;
  bool have_answer = false;
  std::function<void(const SeenModal&)> look;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(appeared);
    // Copied so that the callback runs without the lock and may itself call Seen or queue another
    // answer.
    look = look_;
    if (!queue_.empty()) {
      answer = std::move(queue_.front());
      queue_.pop_front();
      have_answer = true;
      seen_.back().answered = true;
      // Counted under the same lock as the removal, so WaitAllAnswered cannot see an empty queue
      // and return while this answer is still being applied.
      ++applying_;
    }
  }
  if (look) look(appeared);
  if (have_answer) detail::AnswerDialog(appeared.window, answer.button, answer.texts);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (have_answer) --applying_;
  }
  changed_.notify_all();
}

std::vector<SeenModal> ScriptedAnswers::Seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

bool ScriptedAnswers::WaitAllAnswered(int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this] { return queue_.empty() && applying_ == 0; });
}

bool ScriptedAnswers::WaitSeen(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [this, count] { return seen_.size() >= count; });
}

}  // namespace platform::ui::testing

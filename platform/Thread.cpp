#include "platform/Thread.h"

#include <limits.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <thread>

namespace platform {
namespace {

// The Thread the calling thread runs, null for threads the layer did not
// start. The running thread keeps its Thread alive, so a raw pointer serves.
thread_local Thread* tls_current = nullptr;
thread_local int tls_uninterruptible = 0;

bool InterruptionAllowed() { return tls_uninterruptible == 0 && std::uncaught_exceptions() == 0; }

using Clock = std::chrono::steady_clock;

}  // namespace

UninterruptibleScope::UninterruptibleScope() { ++tls_uninterruptible; }
UninterruptibleScope::~UninterruptibleScope() { --tls_uninterruptible; }

Thread::Thread(std::function<void()> body) : body_(std::move(body)) {}

Thread::~Thread() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::shared_ptr<Thread> Thread::Create(std::function<void()> body, size_t stack_bytes) {
  std::shared_ptr<Thread> thread(new Thread(std::move(body)));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes > 0) {
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    size_t size = stack_bytes < minimum ? minimum : stack_bytes;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    if (pthread_attr_setstacksize(&attr, size) != 0) {
      pthread_attr_destroy(&attr);
      return nullptr;
    }
  }
  thread->weak_self_ = thread;
  auto* arg = new std::shared_ptr<Thread>(thread);
  pthread_t id;
  int rc = pthread_create(&id, &attr, &Thread::Trampoline, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    return nullptr;
  }
  return thread;
}

void* Thread::Trampoline(void* arg) {
  std::shared_ptr<Thread> self = std::move(*static_cast<std::shared_ptr<Thread>*>(arg));
  delete static_cast<std::shared_ptr<Thread>*>(arg);
  self->Run();
  return nullptr;
}

void Thread::Run() {
  tls_current = this;
  try {
    InterruptionPoint();  // the start gate
    body_();
  } catch (...) {
    // ThreadTerminated is the normal end of a terminated thread; callers
    // catch and report every other exception inside their bodies.
  }
  {
    // Whatever the body captured is released on this thread, before the
    // thread counts as ended, and may wait while it goes.
    UninterruptibleScope quiet;
    body_ = nullptr;
  }
  tls_current = nullptr;
  std::lock_guard<std::mutex> lock(control_->mutex);
  state_ = State::kEnded;
  control_->cv.notify_all();
}

std::shared_ptr<Thread> Thread::Current() {
  return tls_current ? tls_current->weak_self_.lock() : nullptr;
}

int Thread::Resume() {
  std::lock_guard<std::mutex> lock(control_->mutex);
  if (terminate_ || state_ == State::kEnded) return -1;
  int previous = suspend_count_;
  if (suspend_count_ > 0) --suspend_count_;
  // Once the gate has opened the thread counts as running, so that a
  // suspension that comes before it has left the gate parks it as usual.
  if (suspend_count_ == 0 && state_ == State::kCreated) state_ = State::kRunning;
  SignalLocked();
  return previous;
}

int Thread::Suspend() {
  int previous;
  {
    std::lock_guard<std::mutex> lock(control_->mutex);
    if (terminate_ || state_ == State::kEnded) return -1;
    previous = suspend_count_++;
    SignalLocked();
  }
  WakeBlockedWait();
  return previous;
}

bool Thread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(control_->mutex);
    if (state_ == State::kEnded) return false;
    terminate_ = true;
    SignalLocked();
  }
  WakeBlockedWait();
  return true;
}

Thread::State Thread::GetState() const {
  std::lock_guard<std::mutex> lock(control_->mutex);
  return state_;
}

void Thread::SignalLocked() {
  const bool requested = terminate_ || suspend_count_ > 0;
  requested_.store(requested);
  control_->cv.notify_all();
  if (requested && wake_fd_ >= 0 && !wake_fd_signalled_) {
    wake_fd_signalled_ = true;
    eventfd_write(wake_fd_, 1);
  }
}

void Thread::WakeBlockedWait() {
  std::shared_ptr<WaitPoint> point;
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    point = blocked_in_;
  }
  if (point) {
    // Taking the waiter's mutex orders this notification after its check of
    // the request, so the wake-up cannot fall between check and wait.
    std::lock_guard<std::mutex> lock(point->mutex);
    point->cv.notify_all();
  }
}

bool Thread::InterruptDue() const { return requested_.load() && InterruptionAllowed(); }

void Thread::Park() {
  std::unique_lock<std::mutex> lock(control_->mutex);
  for (;;) {
    if (terminate_) {
      state_ = State::kRunning;
      control_->cv.notify_all();
      throw ThreadTerminated{};
    }
    if (suspend_count_ == 0) break;
    if (state_ == State::kRunning) {
      state_ = State::kParked;
      control_->cv.notify_all();
    }
    control_->cv.wait(lock);
  }
  if (state_ != State::kRunning) {
    state_ = State::kRunning;
    control_->cv.notify_all();
  }
  // The request has been acted on: the wake descriptor goes quiet until the
  // next one.
  if (wake_fd_signalled_) {
    eventfd_t value;
    eventfd_read(wake_fd_, &value);
    wake_fd_signalled_ = false;
  }
}

int Thread::WakeFd() {
  std::lock_guard<std::mutex> lock(control_->mutex);
  if (wake_fd_ < 0) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ >= 0 && (terminate_ || suspend_count_ > 0)) {
      wake_fd_signalled_ = true;
      eventfd_write(wake_fd_, 1);
    }
  }
  return wake_fd_;
}

bool Thread::WaitForState(int64_t timeout_ms, const std::function<bool()>& done) const {
  std::unique_lock<std::mutex> lock(control_->mutex);
  return WaitInterruptibly(control_, lock, timeout_ms, done);
}

bool Thread::WaitEnded(int64_t timeout_ms) const {
  return WaitForState(timeout_ms, [this] { return state_ == State::kEnded; });
}

bool Thread::WaitParked(int64_t timeout_ms) const {
  return WaitForState(timeout_ms,
                      [this] { return state_ == State::kParked || state_ == State::kEnded; });
}

void InterruptionPoint() {
  Thread* self = tls_current;
  if (self == nullptr || !self->InterruptDue()) return;
  self->Park();
}

int CurrentThreadWakeFd() {
  Thread* self = tls_current;
  // Where requests are not acted on, a readable descriptor would only turn
  // a poll into a spin.
  return self && InterruptionAllowed() ? self->WakeFd() : -1;
}

bool WaitInterruptibly(const std::shared_ptr<WaitPoint>& point, std::unique_lock<std::mutex>& lock,
                       int64_t timeout_ms, const std::function<bool()>& ready) {
  if (ready()) return true;
  if (timeout_ms == 0) return false;
  const bool forever = timeout_ms < 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  Thread* self = tls_current;

  // Registered while blocked, so that a suspend or terminate request wakes
  // this wait. The order mutex of the point, then the thread's wait mutex is
  // the only one in which the two are ever held together.
  struct Registration {
    Thread* self;
    explicit Registration(Thread* t, const std::shared_ptr<WaitPoint>& p) : self(t) {
      if (self) {
        std::lock_guard<std::mutex> guard(self->wait_mutex_);
        self->blocked_in_ = p;
      }
    }
    ~Registration() {
      if (self) {
        std::lock_guard<std::mutex> guard(self->wait_mutex_);
        self->blocked_in_.reset();
      }
    }
  } registration(self, point);

  for (;;) {
    if (self && self->InterruptDue()) {
      lock.unlock();
      self->Park();  // throws when terminated, with the lock released
      lock.lock();
      if (ready()) return true;
      continue;
    }
    if (forever) {
      point->cv.wait(lock);
    } else if (point->cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      return ready();
    }
    if (ready()) return true;
  }
}

void Sleep(int64_t ms) {
  InterruptionPoint();
  if (ms <= 0) return;
  if (tls_current == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  auto point = std::make_shared<WaitPoint>();
  std::unique_lock<std::mutex> lock(point->mutex);
  WaitInterruptibly(point, lock, ms, [] { return false; });
}

}  // namespace platform

#include "platform/ready_outputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

// Files kept ready at most. The helper is woken only when half of them are taken, so that
// waking it (a system call of its own) is paid once for many members, not for each.
constexpr size_t kAhead = 16;
constexpr size_t kRefillBelow = kAhead / 2;

class ReadyOutputs {
 public:
  explicit ReadyOutputs(int dir_fd) : dir_fd_(dir_fd) {}
  ~ReadyOutputs() { Stop(); }

  bool Start() {
    // The thread starts with every signal blocked (it inherits the mask in force here).
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    // pthread_create rather than std::thread: a thread that cannot be had is a plain failure
    // here (the program goes on without it), not an exception.
    started_ = pthread_create(&thread_, nullptr, &ReadyOutputs::Main, this) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started_;
  }

  void CloseLater(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A helper that makes no files does not wake to close them either.
      if (!stop_ && !failed_) {
        to_close_.push_back(fd);
        return;
      }
    }
    close(fd);
  }

  int Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ready_.empty()) return -1;
    int fd = ready_.back();
    ready_.pop_back();
    if (ready_.size() == kRefillBelow && !failed_) wake_.notify_one();
    return fd;
  }

  void AwaitFilled() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The helper makes no more once it waits again with more than the refill mark, or failed.
    filled_.wait(lock, [this] { return !filling_ && (failed_ || ready_.size() > kRefillBelow); });
  }

  void Drop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The helper closes them as it wakes to make new ones.
      to_close_.insert(to_close_.end(), ready_.begin(), ready_.end());
      ready_.clear();
      failed_ = false;
      ++generation_;
    }
    wake_.notify_one();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (started_) pthread_join(thread_, nullptr);
    started_ = false;
    for (int fd : ready_) close(fd);
    for (int fd : to_close_) close(fd);
    ready_.clear();
    to_close_.clear();
  }

 private:
  static void* Main(void* self) {
    static_cast<ReadyOutputs*>(self)->Run();
    return nullptr;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || (!failed_ && ready_.size() <= kRefillBelow); });
      if (stop_) return;
      filling_ = true;
      if (!to_close_.empty()) {
        std::vector<int> closing;
        closing.swap(to_close_);
        lock.unlock();
        for (int fd : closing) close(fd);
        lock.lock();
      }
      while (!stop_ && ready_.size() < kAhead) {
        const unsigned generation = generation_;
        lock.unlock();
        int fd = openat(dir_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        lock.lock();
        if (generation != generation_) {
          // Made while the others were dropped: it may be as old as they were.
          if (fd >= 0) close(fd);
          continue;
        }
        if (fd < 0) {
          // Whatever the reason (full disk, no permission, no descriptors left, no such
          // files on this file system), the caller's own create meets it again and says so.
          failed_ = true;
          break;
        }
        ready_.push_back(fd);
      }
      filling_ = false;
      filled_.notify_all();
    }
  }

  const int dir_fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable filled_;  // the helper has done what it could for now
  std::vector<int> ready_;
  std::vector<int> to_close_;  // finished files, closed by the helper when it next wakes
  bool stop_ = false;
  bool failed_ = false;
  bool filling_ = false;
  unsigned generation_ = 0;  // counts the drops
  pthread_t thread_{};
  bool started_ = false;
};

std::shared_ptr<ReadyOutputs> StartReadyOutputs(int dir_fd) {
  auto ready = std::make_shared<ReadyOutputs>(dir_fd);
  if (!ready->Start()) return nullptr;
  return ready;
}

int TakeReadyOutput(ReadyOutputs* ready) { return ready ? ready->Take() : -1; }

void AwaitReadyOutputs(ReadyOutputs* ready) {
  if (ready) ready->AwaitFilled();
}

void DropReadyOutputs(ReadyOutputs* ready) {
  if (ready) ready->Drop();
}

void CloseReadyOutputLater(ReadyOutputs* ready, int fd) {
  if (ready) {
    ready->CloseLater(fd);
  } else {
    close(fd);
  }
}

void StopReadyOutputs(ReadyOutputs* ready) {
  if (ready) ready->Stop();
}

}  // namespace platform

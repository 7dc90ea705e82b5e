/*
 * Runs EncodePiece on worker threads that share one queue under mutex_: Submit queues a task and
 * wakes a worker, Work runs it, and the result or exception comes back through the PieceJob's
 * future, so the caller sets the order of results by the order of its Take calls.
 */
#include "outside/kez_archiver/encode_pool.h"

#include <algorithm>
#include <cstdlib>

namespace kez::archiver {

unsigned EncodePool::ThreadsWanted() {
  const char* setting = std::getenv("KEZ_THREADS");
  if (setting != nullptr && *setting != 0) {
    long n = std::strtol(setting, nullptr, 10);
    // Text that is no number reads as 0 and so becomes 1; 500 becomes 256.
    return unsigned(std::clamp<long>(n, 1, 256));
  }
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

EncodePool::EncodePool(unsigned threads) : threads_(std::max(1u, threads)) {
  if (threads_ == 1) return;
  workers_.reserve(threads_);
  for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
}

EncodePool::~EncodePool() {
  {
    // Pieces nobody started are not wanted any more (the archive failed or is done).
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Dropping a task that never ran breaks its promise, so a Take on that job throws instead of
    // waiting forever.
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

PieceJob EncodePool::Submit(std::shared_ptr<const std::vector<uint8_t>> data,
                            std::vector<uint8_t> history, int method) {
  auto encode = [data = std::move(data), history = std::move(history), method] {
    return EncodePiece(*data, method, history);
  };
  if (threads_ == 1) return PieceJob(std::async(std::launch::deferred, std::move(encode)));
  std::packaged_task<EncodedPiece()> task(std::move(encode));
  PieceJob job(task.get_future());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return job;
}

void EncodePool::Work() {
  for (;;) {
    std::packaged_task<EncodedPiece()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue after the wait means stopping_ is set.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock, so that other workers can fetch pieces meanwhile.
    task();
  }
}

}  // namespace kez::archiver

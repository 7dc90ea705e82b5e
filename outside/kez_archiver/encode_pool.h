// Packing on every core: pieces of input are encoded on a pool of threads while the
// archive is written in order on the program's own thread. Only encoding runs on the pool
// (bytes in, bytes out); files, headers and messages stay on the program's thread.
//
// The threads: KEZ_THREADS when set (1 to 256), else one per processor. With one there is
// no thread at all: every piece is encoded on the program's thread when it is asked for,
// as the program always did.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/chunked_encoder.h"

namespace kez::archiver {

// A piece handed to the pool; its encoding is taken with Take() (once).
class PieceJob {
 public:
  PieceJob() = default;
  explicit PieceJob(std::future<EncodedPiece> result) : result_(std::move(result)) {}
  bool Valid() const { return result_.valid(); }
  // Waits for the encoding; rethrows what the encoder threw (std::bad_alloc).
  EncodedPiece Take() { return result_.get(); }

 private:
  std::future<EncodedPiece> result_;
};

class EncodePool {
 public:
  explicit EncodePool(unsigned threads);
  ~EncodePool();
  EncodePool(const EncodePool&) = delete;
  EncodePool& operator=(const EncodePool&) = delete;

  // The number of threads the setting asks for (KEZ_THREADS, else the processors).
  static unsigned ThreadsWanted();

  unsigned threads() const { return threads_; }
  // Encodes data (history: the input before it); the job keeps both until it is done.
  PieceJob Submit(std::shared_ptr<const std::vector<uint8_t>> data, std::vector<uint8_t> history,
                  int method);

 private:
  void Work();

  unsigned threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<EncodedPiece()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kez::archiver

// writeback: the writing thread of an entry's expansion, one piece in flight.
#include "writeback.h"

#include <signal.h>

#include <system_error>

#include "cx.h"

CX_WRITEBACK::CX_WRITEBACK(int32_t handle) : handle_(handle) {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error &) {
    // No thread: started() says so, and the caller writes itself.
  }
}

CX_WRITEBACK::~CX_WRITEBACK() { (void)Finish(); }  // a failure has been reported by Finish or Write already

void CX_WRITEBACK::Run() {
  // Signals go to the engine's thread, which decides what they mean.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return bytes_ != nullptr || ending_; });
    if (bytes_ == nullptr) return;
    const uint8_t *bytes = bytes_;
    const int32_t count = static_cast<int32_t>(count_);
    lock.unlock();
    const bool written = cxWrite(handle_, bytes, count) == count;
    lock.lock();
    failed_ = failed_ || !written;
    bytes_ = nullptr;
    changed_.notify_all();
  }
}

int16_t CX_WRITEBACK::WaitIdle(std::unique_lock<std::mutex> &lock) {
  changed_.wait(lock, [this] { return bytes_ == nullptr; });
  return failed_ ? static_cast<int16_t>(CX_ERR_WRITE) : static_cast<int16_t>(CX_OK);
}

int16_t CX_WRITEBACK::Write(const uint8_t *bytes, uint32_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  const int16_t result = WaitIdle(lock);
  if (result != CX_OK || count == 0) return result;
  bytes_ = bytes;
  count_ = count;
  changed_.notify_all();
  return CX_OK;
}

int16_t CX_WRITEBACK::Finish() {
  if (!thread_.joinable()) return failed_ ? static_cast<int16_t>(CX_ERR_WRITE) : static_cast<int16_t>(CX_OK);
  int16_t result;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    result = WaitIdle(lock);
    ending_ = true;
    changed_.notify_all();
  }
  thread_.join();
  return result;
}

// writeback (internal): a thread that writes an entry's expanded bytes to its
// output handle while the decoder produces the next ones, so that the time
// spent in the file system overlaps the decoding. The engine's thread does
// everything else (notices, cancelling, the CRC); only this thread touches
// the output handle until Finish.
#ifndef CX_WRITEBACK_H
#define CX_WRITEBACK_H

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <thread>

class CX_WRITEBACK {
 public:
  // Starts the thread for the engine handle; started() is false when no
  // thread could be had (the caller then writes itself).
  explicit CX_WRITEBACK(int32_t handle);
  ~CX_WRITEBACK();
  CX_WRITEBACK(const CX_WRITEBACK &) = delete;
  CX_WRITEBACK &operator=(const CX_WRITEBACK &) = delete;

  bool started() const { return thread_.joinable(); }
  // Waits until the bytes handed over before are written, then hands these
  // over; they must stay unchanged until the next Write or Finish returns.
  // CX_OK, or CX_ERR_WRITE when a write so far fell short.
  int16_t Write(const uint8_t *bytes, uint32_t count);
  // Waits until everything handed over is written and ends the thread.
  // CX_OK or CX_ERR_WRITE.
  int16_t Finish();

 private:
  void Run();
  int16_t WaitIdle(std::unique_lock<std::mutex> &lock);

  const int32_t handle_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const uint8_t *bytes_ = nullptr;  // handed over and not yet written; null when idle
  uint32_t count_ = 0;
  bool ending_ = false;
  bool failed_ = false;
  std::thread thread_;
};

#endif  // CX_WRITEBACK_H

// segment: an entry's data cut into segments, compressed on worker threads
// and joined in order.
//
// Two kinds of work reach the workers. The segments of the entry being
// written are read by the engine's thread from cx_hIn and queued; the files
// named ahead are opened and read by the workers themselves (each segment is
// read with the bytes before it, so that any thread can take any segment).
// The engine's thread joins the segments of its entry in order, runs a
// segment itself when no worker has taken it yet, and is the only one to
// write, encipher, take the CRC and notify: what the callbacks see, and the
// archive, are those of one thread. A named file is used only when the source
// being compressed is that same file, unchanged (device, inode, size and
// time); everything else is compressed from cx_hIn.
#include "segment.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bitio.h"
#include "common.h"
#include "compress.h"
#include "crc.h"
#include "crypt.h"
#include "dos/dos.h"
#include "encode.h"
#include "ftype.h"
#include "stream.h"

namespace {

constexpr int32_t MOST_THREADS = 256;
constexpr size_t NAMES_LOOKED_AT = 64;  // named files a source is looked for among
constexpr size_t OUTPUT_BLOCK_SIZE = 64 * 1024;
constexpr uint32_t CRC_PRESET = 0xFFFFFFFFu;

// One segment: its input, then its blocks.
struct Segment {
  enum class State { Waiting, Running, Done };
  std::vector<uint8_t> input;  // the preset, then the segment's bytes
  size_t presetLength = 0;
  size_t length = 0;           // the segment's bytes
  std::vector<uint8_t> bytes;  // the whole bytes of its blocks
  uint32_t tailBits = 0;       // the bits after them, right-aligned
  uint32_t tailCount = 0;      // 0 to 7
  int16_t result = CX_OK;
  State state = State::Waiting;
};
using SegmentPtr = std::shared_ptr<Segment>;

struct EncoderRelease {
  void operator()(CX_ENCODER *encoder) const {
    cx_ReleaseEncoder(encoder);
    delete encoder;
  }
};
using EncoderPtr = std::unique_ptr<CX_ENCODER, EncoderRelease>;

// Value-initialised: every array starts zero-filled.
EncoderPtr NewEncoder() { return EncoderPtr(new (std::nothrow) CX_ENCODER()); }

void RunSegment(CX_ENCODER *encoder, Segment &segment) {
  if (encoder == nullptr) {
    segment.result = CX_ERR_NO_MEMORY;
    return;
  }
  segment.result = encode(encoder, segment.input.data() + segment.presetLength, segment.presetLength, segment.length);
  CX_BIT_WRITER &writer = encoder->blocks.writer;
  segment.bytes.swap(writer.bytes);
  segment.tailCount = writer.pendingCount;
  segment.tailBits = static_cast<uint32_t>(writer.pendingBits) & ((1u << writer.pendingCount) - 1);
  std::vector<uint8_t>().swap(segment.input);
}

// A file named ahead. Its fields other than the flags are written by the one
// thread that opens it (while opening is set) and read under the lock after.
struct AheadFile {
  std::string name;
  bool opening = false;
  bool opened = false;
  bool failed = false;
  bool dropped = false;
  int fd = -1;
  struct stat status {};
  size_t segmentCount = 0;
  std::vector<SegmentPtr> segments;  // those started, in order
  // A file of one segment is tested as text or binary (cxIsBinary) by the
  // worker that reads it, while its bytes are at hand.
  bool verdictKnown = false;
  int16_t textVerdict = 0;
  ~AheadFile() {
    if (fd >= 0) close(fd);
  }
};
using AheadPtr = std::shared_ptr<AheadFile>;

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

size_t SegmentsOf(uint64_t size) { return static_cast<size_t>((size + CX_SEGMENT_SIZE - 1) / CX_SEGMENT_SIZE); }

// Opens a named file: a regular file of a size the format can hold, or failed.
void OpenAhead(AheadFile &file) {
  file.fd = open(file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  file.failed = file.fd < 0 || fstat(file.fd, &file.status) != 0 || !S_ISREG(file.status.st_mode) ||
                static_cast<uint64_t>(file.status.st_size) > UINT32_MAX;
  if (!file.failed) file.segmentCount = SegmentsOf(static_cast<uint64_t>(file.status.st_size));
}

// The bytes of segment index of an opened file.
size_t SegmentLength(const AheadFile &file, size_t index) {
  const uint64_t start = uint64_t{index} * CX_SEGMENT_SIZE;
  return static_cast<size_t>(std::min<uint64_t>(CX_SEGMENT_SIZE, static_cast<uint64_t>(file.status.st_size) - start));
}

// Reads segment index of an opened file, with its preset (segment.length is
// set). False when the file gives fewer bytes than its size said.
bool ReadAheadSegment(const AheadFile &file, size_t index, Segment &segment) {
  const uint64_t start = uint64_t{index} * CX_SEGMENT_SIZE;
  segment.presetLength = static_cast<size_t>(std::min<uint64_t>(CX_PRESET_SIZE, start));
  segment.input.resize(segment.presetLength + segment.length);
  size_t done = 0;
  while (done < segment.input.size()) {
    ssize_t got = pread(file.fd, segment.input.data() + done, segment.input.size() - done,
                        static_cast<off_t>(start - segment.presetLength + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The workers and what they work on; created at first use, ended by cx_StopCompression.
struct Pool {
  std::mutex mutex;
  std::condition_variable wake;      // workers: a segment is queued, or room for one ahead
  std::condition_variable finished;  // a segment is done, or a file opened
  std::deque<SegmentPtr> queue;      // segments of the current entry no thread has taken
  std::deque<AheadPtr> ahead;        // files named ahead, in order
  std::deque<AheadPtr> toStart;      // those of them whose segments are not all started
  // Segments of named files started and not yet used or dropped: how many,
  // and their input bytes. New ones are started while both are below their
  // limits; sleeping workers are woken when the bytes fall to half the limit.
  size_t aheadHeld = 0;
  size_t aheadBytes = 0;
  size_t heldLimit = 0;
  size_t bytesLimit = 0;
  std::vector<std::thread> workers;
  size_t sleeping = 0;  // workers waiting on wake
  bool stopping = false;
};

Pool *pool = nullptr;
int32_t requestedThreads = 0;
CX_ENCODER *ownEncoder = nullptr;  // the engine thread's, kept until cleanup

int32_t ThreadCount() {
  if (requestedThreads > 0) return std::min(requestedThreads, MOST_THREADS);
  // Asked once: the system reads a file for it, and the pool is looked at for every entry.
  static const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32_t>(std::min<long>(online, MOST_THREADS)) : 1;
}

CX_ENCODER *OwnEncoder() {
  if (ownEncoder == nullptr) ownEncoder = NewEncoder().release();
  return ownEncoder;
}

// A segment of a named file is no longer held. Workers that stopped at a
// limit are woken when the segments held fall to half of it, not for every
// one let go: waking one per segment would cost the engine's thread a system
// call per small file.
void LetGo(Pool &p, const Segment &segment) {
  const bool countCrosses = p.aheadHeld > p.heldLimit / 2 && p.aheadHeld - 1 <= p.heldLimit / 2;
  const bool bytesCross = p.aheadBytes > p.bytesLimit / 2 && p.aheadBytes - segment.length <= p.bytesLimit / 2;
  --p.aheadHeld;
  p.aheadBytes -= segment.length;
  if (countCrosses || bytesCross) p.wake.notify_all();
}

// Marks a file as no longer wanted; its finished segments are let go at once,
// running ones when they finish.
void Drop(Pool &p, AheadFile &file) {
  file.dropped = true;
  for (SegmentPtr &segment : file.segments)
    if (segment && segment->state == Segment::State::Done) LetGo(p, *segment);
  file.segments.clear();
}

// Runs the segment, outside the lock, and marks it done.
void RunUnlocked(Pool &p, std::unique_lock<std::mutex> &lock, CX_ENCODER *encoder, Segment &segment) {
  segment.state = Segment::State::Running;
  lock.unlock();
  RunSegment(encoder, segment);
  lock.lock();
  segment.state = Segment::State::Done;
  p.finished.notify_all();
}

// Opens a named file outside the lock; others wait or pass it by meanwhile.
void OpenUnlocked(Pool &p, std::unique_lock<std::mutex> &lock, AheadFile &file) {
  file.opening = true;
  lock.unlock();
  OpenAhead(file);
  lock.lock();
  file.opening = false;
  file.opened = true;
  p.finished.notify_all();
}

// Starts the next segment of a named file and runs it. The caller holds the lock.
void StartAheadSegment(Pool &p, std::unique_lock<std::mutex> &lock, CX_ENCODER *encoder, const AheadPtr &file) {
  const size_t index = file->segments.size();
  SegmentPtr segment = std::make_shared<Segment>();
  segment->state = Segment::State::Running;
  segment->length = SegmentLength(*file, index);
  file->segments.push_back(segment);
  ++p.aheadHeld;
  p.aheadBytes += segment->length;
  lock.unlock();
  const bool read = ReadAheadSegment(*file, index, *segment);
  const bool whole = file->segmentCount == 1;
  int16_t verdict = 0;
  if (whole) {
    // Its only reader: the descriptor is not needed again.
    close(file->fd);
    file->fd = -1;
    CX_TEXT_TEST test(segment->length);
    (void)test.Feed(segment->input.data(), segment->length);
    verdict = test.Verdict();
  }
  if (read) RunSegment(encoder, *segment);
  lock.lock();
  if (!read) file->failed = true;
  file->verdictKnown = read && whole;
  file->textVerdict = verdict;
  segment->state = Segment::State::Done;
  if (file->dropped) LetGo(p, *segment);
  p.finished.notify_all();
}

// Work for a worker among the named files: opens the first one not opened,
// or starts the next segment of the first one that has segments to start.
bool WorkAhead(Pool &p, std::unique_lock<std::mutex> &lock, CX_ENCODER *encoder) {
  if (p.aheadHeld >= p.heldLimit || p.aheadBytes >= p.bytesLimit) return false;
  auto finished = [](const AheadFile &file) {
    return file.dropped || file.failed || (file.opened && file.segments.size() >= file.segmentCount);
  };
  // A file another worker is opening is written by that worker until it is
  // opened: it is not looked at meanwhile.
  while (!p.toStart.empty() && !p.toStart.front()->opening && finished(*p.toStart.front())) p.toStart.pop_front();
  // Files being opened by other workers are passed by; there are at most as many as workers.
  for (const AheadPtr &file : p.toStart) {
    if (file->opening || finished(*file)) continue;
    AheadPtr held = file;
    if (!held->opened) {
      OpenUnlocked(p, lock, *held);
    } else {
      StartAheadSegment(p, lock, encoder, held);
    }
    return true;
  }
  return false;
}

void WorkerMain(Pool *p) {
  // Signals go to the engine's thread, which decides what they mean.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  EncoderPtr encoder = NewEncoder();
  std::unique_lock<std::mutex> lock(p->mutex);
  while (!p->stopping) {
    if (!p->queue.empty()) {
      SegmentPtr segment = p->queue.front();
      p->queue.pop_front();
      RunUnlocked(*p, lock, encoder.get(), *segment);
    } else if (!WorkAhead(*p, lock, encoder.get())) {
      ++p->sleeping;
      p->wake.wait(lock);
      --p->sleeping;
    }
  }
}

void StopWorkers(Pool &p) {
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stopping = true;
  }
  p.wake.notify_all();
  for (std::thread &worker : p.workers) worker.join();
  p.workers.clear();
  p.stopping = false;
}

// The pool, with as many workers as the thread count asks for (none for one
// thread: the engine's thread then does all the work).
Pool *ThePool() {
  if (pool == nullptr) pool = new (std::nothrow) Pool();
  if (pool == nullptr) return nullptr;
  const int32_t threads = ThreadCount();
  const size_t wanted = threads > 1 ? static_cast<size_t>(threads) : 0;
  if (pool->workers.size() != wanted) {
    StopWorkers(*pool);
    for (size_t i = 0; i < wanted; ++i) {
      try {
        pool->workers.emplace_back(WorkerMain, pool);
      } catch (const std::system_error &) {
        break;  // fewer workers: the engine's thread does the rest
      }
    }
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->bytesLimit = (2 * pool->workers.size() + 2) * CX_SEGMENT_SIZE;
    pool->heldLimit = 256 * (pool->workers.size() + 1);
  }
  return pool;
}

// ---------------------------------------------------------------------------
// Joining: the segments' bits one after the other, enciphered, into cx_hOut.
// ---------------------------------------------------------------------------
struct Joiner {
  explicit Joiner(uint32_t originalSize) { Reset(originalSize); }
  void Reset(uint32_t originalSize) {
    limit = originalSize > 0 ? originalSize - 1 : 0;
    written = 0;
    full = false;
    crc = CRC_PRESET;
    pending = pendingCount = 0;
    count = 0;
  }

  uint32_t limit = 0;     // stored bytes allowed: one fewer than the original size
  uint32_t written = 0;
  bool full = false;      // the stored bytes would have reached the original size
  uint32_t crc = CRC_PRESET;
  uint32_t pending = 0;   // bits not yet in a whole byte, right-aligned
  uint32_t pendingCount = 0;
  size_t count = 0;
  uint8_t block[OUTPUT_BLOCK_SIZE];

  void Flush() {
    if (count == 0) return;
    if (cx_State.codec.cx_bEncrypt) cx_EncryptBlock(&cx_State.codec.cx_Encryption_Key, block, count);
    crc = cx_ComputeCRC32Block(crc, block, count);
    // A short write shows in the position check after compression.
    (void)cxWrite(cx_State.codec.cx_hOut, block, static_cast<int32_t>(count));
    count = 0;
  }
  void Byte(uint32_t byte) {
    if (written >= limit) {
      full = true;
      return;
    }
    block[count++] = static_cast<uint8_t>(byte);
    ++written;
    if (count == OUTPUT_BLOCK_SIZE) Flush();
  }
  void Bits(uint32_t value, uint32_t n) {  // n at most 8
    pending = pending << n | value;
    pendingCount += n;
    if (pendingCount < 8) return;
    pendingCount -= 8;
    Byte(pending >> pendingCount);
    pending &= (1u << pendingCount) - 1;
  }
  // Copies count bytes behind the shift pending bits (as many stay pending):
  // eight bytes at a time, as one big-endian word.
  void ShiftedCopy(uint8_t *to, const uint8_t *from, size_t count, uint32_t shift) {
    if (shift == 0) {
      memcpy(to, from, count);
      return;
    }
    const uint32_t keep = (1u << shift) - 1;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      const uint64_t word = BigEndianWord(from + i);
      const uint64_t shifted = uint64_t{pending} << (64 - shift) | word >> shift;
      PutBigEndianWord(to + i, shifted);
      pending = static_cast<uint32_t>(word) & keep;
    }
    for (; i < count; ++i) {
      to[i] = static_cast<uint8_t>((pending << (8 - shift) | from[i] >> shift) & 0xFF);
      pending = from[i] & keep;
    }
  }
  static uint64_t BigEndianWord(const uint8_t *bytes) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
  }
  static void PutBigEndianWord(uint8_t *bytes, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    memcpy(bytes, &word, sizeof word);
  }
  // The segment's whole bytes behind the pending bits, a run at a time: as
  // much as both the block and the stored bytes allowed have room for.
  void Append(const Segment &segment) {
    const uint32_t shift = pendingCount;
    const uint8_t *next = segment.bytes.data();
    for (size_t left = segment.bytes.size(); left > 0;) {
      if (written >= limit) {
        full = true;
        return;
      }
      const size_t run = std::min({left, OUTPUT_BLOCK_SIZE - count, static_cast<size_t>(limit - written)});
      ShiftedCopy(block + count, next, run, shift);
      next += run;
      left -= run;
      count += run;
      written += static_cast<uint32_t>(run);
      if (count == OUTPUT_BLOCK_SIZE) Flush();
    }
    Bits(segment.tailBits, segment.tailCount);
  }
  // The last byte, padded with zero bits.
  void Finish() {
    if (pendingCount != 0) Bits(0, 8 - pendingCount);
    Flush();
  }
};

// Joins one finished segment; false when the entry cannot go on (a failed
// segment, or no longer smaller than its data).
bool JoinSegment(Joiner &joiner, const Segment &segment, int16_t *result) {
  if (segment.result != CX_OK) {
    *result = segment.result;
    return false;
  }
  joiner.Append(segment);
  return !joiner.full;
}

// After each segment: the progress notice, and the cancel test.
bool NotifyProgress(CX_ENTRY *entry, uint64_t consumed) {
  cx_Notify(entry, CX_MSG_ADDING, static_cast<int32_t>(consumed));
  return entry->nStatus != CX_STATUS_ABORT;
}

// Waits for a queued segment of the entry, running it here when no worker has taken it.
void AwaitQueued(Pool *p, CX_ENCODER *encoder, const SegmentPtr &segment) {
  if (p == nullptr) {
    RunSegment(encoder, *segment);
    return;
  }
  std::unique_lock<std::mutex> lock(p->mutex);
  if (segment->state == Segment::State::Waiting) {
    p->queue.erase(std::find(p->queue.begin(), p->queue.end(), segment));
    RunUnlocked(*p, lock, encoder, *segment);
  }
  p->finished.wait(lock, [&] { return segment->state == Segment::State::Done; });
}

// Takes the queued segments of the entry off the queue (a cancel, or the data
// proved incompressible); running ones finish unseen.
void Abandon(Pool *p, std::deque<SegmentPtr> &outstanding) {
  if (p != nullptr) {
    std::lock_guard<std::mutex> lock(p->mutex);
    for (const SegmentPtr &segment : outstanding) {
      auto queued = std::find(p->queue.begin(), p->queue.end(), segment);
      if (queued != p->queue.end()) p->queue.erase(queued);
    }
  }
  outstanding.clear();
}

// The entry's data from cx_hIn: read here, segment by segment, a few ahead of
// the one being joined. *consumed receives the bytes joined.
int16_t CompressFromHandle(CX_ENTRY *entry, Pool *p, Joiner &joiner, uint64_t *consumed) {
  CX_ENCODER *const encoder = OwnEncoder();
  const size_t window = p != nullptr ? p->workers.size() + 1 : 1;
  uint64_t remaining = entry->lOriginal_Size;
  bool sourceEnded = remaining == 0;
  std::vector<uint8_t> preset;
  std::deque<SegmentPtr> outstanding;
  int16_t result = CX_OK;
  *consumed = 0;
  while (result == CX_OK && (!outstanding.empty() || !sourceEnded)) {
    while (!sourceEnded && outstanding.size() < window) {
      SegmentPtr segment = std::make_shared<Segment>();
      const size_t wanted = static_cast<size_t>(std::min<uint64_t>(CX_SEGMENT_SIZE, remaining));
      segment->presetLength = preset.size();
      segment->input = preset;
      // The preset is never longer than the window (the bound also keeps
      // GCC from seeing an overflowing size here).
      segment->input.resize(std::min(preset.size(), CX_PRESET_SIZE) + wanted);
      const int32_t got =
          cx_mread(cx_State.codec.cx_hIn, segment->input.data() + preset.size(), static_cast<int32_t>(wanted));
      segment->input.resize(preset.size() + static_cast<size_t>(got));
      segment->length = static_cast<size_t>(got);
      remaining -= static_cast<uint64_t>(got);
      sourceEnded = remaining == 0 || static_cast<size_t>(got) < wanted;
      if (got == 0) break;
      const size_t keep = std::min(CX_PRESET_SIZE, segment->input.size());
      preset.assign(segment->input.end() - static_cast<std::ptrdiff_t>(keep), segment->input.end());
      outstanding.push_back(segment);
      if (p != nullptr) {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->queue.push_back(segment);
      }
      if (p != nullptr) p->wake.notify_one();
    }
    if (outstanding.empty()) break;
    SegmentPtr segment = outstanding.front();
    outstanding.pop_front();
    AwaitQueued(p, encoder, segment);
    *consumed += segment->length;
    if (!JoinSegment(joiner, *segment, &result)) break;
    if (!NotifyProgress(entry, *consumed)) result = CX_ABORTED;
  }
  Abandon(p, outstanding);
  return result;
}

}  // namespace

namespace {

// The named file that is the source of the entry, unchanged, kept at the
// front of the names (so that the workers go on with its segments); the
// names before it are dropped. None when the source is not among the first
// names.
AheadPtr TakeAheadFile(Pool &p, const struct stat &source) {
  std::unique_lock<std::mutex> lock(p.mutex);
  const size_t looked = std::min(NAMES_LOOKED_AT, p.ahead.size());
  for (size_t i = 0; i < looked; ++i) {
    const AheadFile &file = *p.ahead[i];
    struct stat named;
    const bool known = file.opened && !file.failed;
    if (!(known ? SameFile(file.status, source) : stat(file.name.c_str(), &named) == 0 && SameFile(named, source)))
      continue;
    for (size_t k = 0; k < i; ++k) Drop(p, *p.ahead[k]);
    p.ahead.erase(p.ahead.begin(), p.ahead.begin() + static_cast<std::ptrdiff_t>(i));
    return p.ahead.front();
  }
  return nullptr;
}

// The engine thread's joiner, kept until cleanup: its output block is too
// large to be allocated and freed again for every small file.
std::unique_ptr<Joiner> ownJoiner;

Joiner *OwnJoiner(uint32_t originalSize) {
  if (ownJoiner) {
    ownJoiner->Reset(originalSize);
  } else {
    ownJoiner.reset(new (std::nothrow) Joiner(originalSize));
  }
  return ownJoiner.get();
}

// The named file of a host name among the first names; null when not there.
AheadPtr FindAheadFile(const Pool &p, const char *host) {
  const size_t looked = std::min(NAMES_LOOKED_AT, p.ahead.size());
  for (size_t i = 0; i < looked; ++i)
    if (p.ahead[i]->name == host) return p.ahead[i];
  return nullptr;
}

// Lets the named file go once its entry is written.
void ReleaseAheadFile(Pool &p, const AheadPtr &file) {
  std::lock_guard<std::mutex> lock(p.mutex);
  Drop(p, *file);
  if (!p.ahead.empty() && p.ahead.front() == file) p.ahead.pop_front();
}

// Waits for segment index of the opened named file, starting it here when no
// worker has. Null when the file cannot be read as it was.
SegmentPtr AwaitAheadSegment(Pool &p, const AheadPtr &file, size_t index) {
  std::unique_lock<std::mutex> lock(p.mutex);
  if (index == file->segments.size()) StartAheadSegment(p, lock, OwnEncoder(), file);
  SegmentPtr segment = file->segments[index];
  p.finished.wait(lock, [&] { return segment->state == Segment::State::Done; });
  return file->failed ? nullptr : segment;
}

// The entry's data from a named file that the workers read. CX_ERR_READ when
// the file can no longer be read as it was named (the caller starts again
// from cx_hIn).
int16_t CompressFromAhead(CX_ENTRY *entry, Pool &p, const AheadPtr &file, Joiner &joiner, uint64_t *consumed) {
  size_t segmentCount = 0;
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    p.finished.wait(lock, [&] { return !file->opening; });
    if (!file->opened) OpenUnlocked(p, lock, *file);
    if (file->failed) return CX_ERR_READ;
    segmentCount = file->segmentCount;
  }
  int16_t result = CX_OK;
  *consumed = 0;
  for (size_t index = 0; result == CX_OK && index < segmentCount; ++index) {
    SegmentPtr segment = AwaitAheadSegment(p, file, index);
    if (!segment) return CX_ERR_READ;
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      file->segments[index].reset();
      LetGo(p, *segment);
    }
    *consumed += segment->length;
    if (!JoinSegment(joiner, *segment, &result)) break;
    if (!NotifyProgress(entry, *consumed)) result = CX_ABORTED;
  }
  return result;
}

}  // namespace

bool cx_AheadTextVerdict(const char *name, int16_t *verdict) {
  char host[PATH_MAX];
  if (pool == nullptr || pool->workers.empty() || dos_LiteralPath(name, host, sizeof host) != 0) return false;
  Pool &p = *pool;
  std::unique_lock<std::mutex> lock(p.mutex);
  AheadPtr file = FindAheadFile(p, host);
  if (!file) return false;
  p.finished.wait(lock, [&] { return !file->opening; });
  if (!file->opened) OpenUnlocked(p, lock, *file);
  if (file->failed || file->segmentCount != 1) return false;
  if (file->segments.empty()) StartAheadSegment(p, lock, OwnEncoder(), file);
  const SegmentPtr segment = file->segments.front();
  if (!segment) return false;
  p.finished.wait(lock, [&] { return segment->state == Segment::State::Done; });
  if (!file->verdictKnown) return false;
  *verdict = file->textVerdict;
  return true;
}

int16_t cx_CompressSegments(CX_ENTRY *entry, const struct stat &source) {
  cx_State.codec.cx_lCompressed_Size = 0;
  cx_State.codec.cx_lOriginal_Size = 0;
  cx_State.codec.cx_lCRC = CRC_PRESET;
  cx_InitializeCRCTable();
  const uint32_t declared = entry->lOriginal_Size;
  Joiner *const joiner = OwnJoiner(declared);
  if (joiner == nullptr) return CX_ERR_NO_MEMORY;
  const int64_t start = cxTell(cx_State.codec.cx_hOut);
  Pool *const p = ThePool();
  uint64_t consumed = 0;
  int16_t result = CX_ERR_READ;
  AheadPtr file = p != nullptr ? TakeAheadFile(*p, source) : nullptr;
  if (file) {
    result = CompressFromAhead(entry, *p, file, *joiner, &consumed);
    ReleaseAheadFile(*p, file);
  }
  if (result == CX_ERR_READ) {
    // Not named, or changed since: from the source itself, from its start.
    joiner->Reset(declared);
    bool rewound = cxLseek(cx_State.codec.cx_hOut, start, CX_SEEK_SET) == start &&
                   cxLseek(cx_State.codec.cx_hIn, 0, CX_SEEK_SET) == 0;
    result = rewound ? CompressFromHandle(entry, p != nullptr && !p->workers.empty() ? p : nullptr, *joiner, &consumed)
                     : static_cast<int16_t>(CX_ERR_WRITE_INCOMPLETE);
  }
  joiner->Finish();
  cx_State.codec.cx_lCompressed_Size = joiner->written;
  cx_State.codec.cx_lOriginal_Size = static_cast<uint32_t>(consumed);
  cx_State.codec.cx_lCRC = joiner->crc;
  if (result == CX_ERR_NO_MEMORY) return result;
  if (joiner->full || joiner->written >= consumed) cx_bUncompressable = 1;
  entry->lCompressed_Size = cx_State.codec.cx_lCompressed_Size;
  if (!cx_bUncompressable) entry->lOriginal_Size = cx_State.codec.cx_lOriginal_Size;
  entry->lCRC = ~cx_State.codec.cx_lCRC;
  return entry->nStatus == CX_STATUS_ABORT ? static_cast<int16_t>(CX_ABORTED) : result;
}

void cx_StopCompression(void) {
  if (pool != nullptr) {
    StopWorkers(*pool);
    for (const AheadPtr &file : pool->ahead) Drop(*pool, *file);
    delete pool;
    pool = nullptr;
  }
  EncoderPtr own(ownEncoder);
  ownEncoder = nullptr;
  ownJoiner.reset();
  requestedThreads = 0;
}

int16_t cxSetThreads(int32_t threads) {
  if (threads < 0) return CX_ERR_BAD_ARGUMENT;
  requestedThreads = threads;
  return CX_OK;
}

int16_t cxCompressAhead(const char *name) {
  Pool *const p = ThePool();
  if (p == nullptr) return CX_ERR_NO_MEMORY;
  std::unique_lock<std::mutex> lock(p->mutex);
  if (name == nullptr) {
    for (const AheadPtr &file : p->ahead) Drop(*p, *file);
    p->ahead.clear();
    p->toStart.clear();
    return CX_OK;
  }
  // Without workers nobody would read ahead: the name is not kept. A name
  // that maps to no host path is not kept either (its entry is compressed
  // from its handle, as any other).
  char host[PATH_MAX];
  if (p->workers.empty() || dos_LiteralPath(name, host, sizeof host) != 0) return CX_OK;
  AheadPtr file = std::make_shared<AheadFile>();
  file->name = host;
  p->ahead.push_back(file);
  p->toStart.push_back(std::move(file));
  // A worker is woken only when one sleeps and may take the name now: awake
  // ones look at the names before they sleep, and at the limits the workers
  // are woken as segments are let go. A program that names thousands of
  // files ahead then makes no system call for most of them.
  const bool wanted = p->sleeping > 0 && p->aheadHeld < p->heldLimit && p->aheadBytes < p->bytesLimit;
  lock.unlock();
  if (wanted) p->wake.notify_one();
  return CX_OK;
}

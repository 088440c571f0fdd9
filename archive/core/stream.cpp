// stream: the table of 20 engine file handles. Each open slot holds one
// buffered binary stream and the name it was opened with; spanning can
// reserve numbers and move streams between them so that handle numbers kept
// in records stay valid across a volume change.
#include "stream.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common.h"
#include "dos/dos.h"

namespace {

// The handle table (common.h).
constexpr auto &cx_File = cx_State.files.cx_File;

// Bigger buffers than the default page keep archive reads and writes cheap.
constexpr size_t STREAM_BUFFER_SIZE = 64 * 1024;

enum { LAST_NONE, LAST_READ, LAST_WRITE };

// Buffers of closed streams, kept for the next streams opened: a packer
// opens and closes a stream for every file, and a free of a block this large
// makes the allocator tidy all its small free blocks each time. At most a
// few are kept, for the life of the process (streams may close as late as
// the destructors that run at exit).
class SpareBuffers {
 public:
  char *Take() {
    std::lock_guard<std::mutex> lock(guard_);
    if (spare_.empty()) return static_cast<char *>(malloc(STREAM_BUFFER_SIZE));
    char *buffer = spare_.back();
    spare_.pop_back();
    return buffer;
  }
  void Give(char *buffer) {
    if (buffer == nullptr) return;
    std::lock_guard<std::mutex> lock(guard_);
    if (spare_.size() < MOST_KEPT) {
      spare_.push_back(buffer);
      return;
    }
    free(buffer);
  }

 private:
  static constexpr size_t MOST_KEPT = 4;
  std::mutex guard_;
  std::vector<char *> spare_;
};
SpareBuffers &spareBuffers = *new SpareBuffers();

bool InRange(int32_t handle) { return handle >= 0 && handle < CX_HANDLE_COUNT; }

// The stream of an open handle, ready for a transfer in the given direction.
// A stream opened for update must be positioned between reading and writing.
FILE *ReadyStream(int32_t handle, int32_t direction) {
  if (!InRange(handle) || cx_File[handle].nState != CX_SLOT_OPEN) return nullptr;
  CX_FILE_SLOT &slot = cx_File[handle];
  if (slot.nLastOp != LAST_NONE && slot.nLastOp != direction) fseeko(slot.pStream, 0, SEEK_CUR);
  slot.nLastOp = direction;
  return slot.pStream;
}

FILE *OpenStream(int32_t handle) {
  return InRange(handle) && cx_File[handle].nState == CX_SLOT_OPEN ? cx_File[handle].pStream : nullptr;
}

// The stream mode of a set of open-mode flags; NULL when none applies.
// Tested in the documented order: create, then append, then read and write.
const char *StreamMode(int32_t flags) {
  bool read = (flags & CX_OPEN_READ) != 0;
  if (flags & CX_OPEN_CREATE) return read ? "w+b" : "wb";
  if (flags & CX_OPEN_APPEND) return read ? "a+b" : "ab";
  if (read) return (flags & CX_OPEN_WRITE) ? "r+b" : "rb";
  if (flags & CX_OPEN_WRITE) return "wb";
  return nullptr;
}

// Gives an open stream a free handle; the stream is closed when there is none.
int32_t TakeHandle(FILE *stream, const char *name) {
  cx_State.files.cx_nSystem_Error = stream == nullptr ? errno : 0;
  if (stream == nullptr) return CX_ERR_GENERAL;
  int32_t handle = 0;
  while (handle < CX_HANDLE_COUNT && cx_File[handle].nState != CX_SLOT_FREE) ++handle;
  if (handle == CX_HANDLE_COUNT) {
    fclose(stream);
    return CX_ERR_NO_HANDLES;
  }
  char *copy = strdup(name);
  if (copy == nullptr) {
    fclose(stream);
    return CX_ERR_NO_MEMORY;
  }
  // A buffer of our own: without one the library keeps its small default.
  char *buffer = spareBuffers.Take();
  if (buffer != nullptr) setvbuf(stream, buffer, _IOFBF, STREAM_BUFFER_SIZE);
  cx_File[handle] = CX_FILE_SLOT{stream, copy, CX_SLOT_OPEN, LAST_NONE, buffer};
  return handle;
}

}  // namespace

int32_t cxOpenFile(const char *name, int32_t flags) {
  if (name == nullptr) return CX_ERR_BAD_ARGUMENT;
  const char *mode = StreamMode(flags);
  if (mode == nullptr) return CX_ERR_BAD_ARGUMENT;
  DosOpenHow how = (flags & CX_OPEN_EXCLUSIVE) ? DOS_OPEN_EXCLUSIVE : DOS_OPEN_NORMAL;
  return TakeHandle(dos_OpenStream(name, mode, how), name);
}

namespace {

// The sink's stream: what is written is counted and dropped.
ssize_t SinkWrite(void *cookie, const char *, size_t size) {
  *static_cast<uint64_t *>(cookie) += size;
  return static_cast<ssize_t>(size);
}

// Only telling the position is meaningful: the bytes written so far.
int SinkSeek(void *cookie, off64_t *offset, int whence) {
  if (whence != SEEK_CUR || *offset != 0) return -1;
  *offset = static_cast<off64_t>(*static_cast<uint64_t *>(cookie));
  return 0;
}

int SinkClose(void *cookie) {
  delete static_cast<uint64_t *>(cookie);
  return 0;
}

constexpr char SINK_NAME[] = "";  // no file has an empty name

}  // namespace

int32_t cx_OpenSink(void) {
  uint64_t *written = new (std::nothrow) uint64_t(0);
  if (written == nullptr) return CX_ERR_NO_MEMORY;
  cookie_io_functions_t functions = {nullptr, SinkWrite, SinkSeek, SinkClose};
  FILE *stream = fopencookie(written, "wb", functions);
  if (stream == nullptr) {
    delete written;
    return CX_ERR_NO_MEMORY;
  }
  return TakeHandle(stream, SINK_NAME);
}

bool cx_IsSink(int32_t handle) {
  return OpenStream(handle) != nullptr && cx_File[handle].pName != nullptr && cx_File[handle].pName[0] == '\0';
}

int32_t cx_CreateFile(const char *name, mode_t permissions) {
  if (name == nullptr) return CX_ERR_BAD_ARGUMENT;
  return TakeHandle(dos_CreateStream(name, permissions), name);
}

int16_t cxCloseFile(int32_t handle) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr) return CX_ERR_BAD_HANDLE;
  free(cx_File[handle].pName);
  fclose(stream);
  spareBuffers.Give(cx_File[handle].pBuffer);
  cx_File[handle] = CX_FILE_SLOT{nullptr, nullptr, CX_SLOT_FREE, LAST_NONE, nullptr};
  return CX_OK;
}

int32_t cxRead(int32_t handle, void *buffer, int32_t length) {
  FILE *stream = ReadyStream(handle, LAST_READ);
  if (stream == nullptr || buffer == nullptr || length <= 0) return 0;
  return static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(length), stream));
}

int32_t cxWrite(int32_t handle, const void *buffer, int32_t length) {
  FILE *stream = ReadyStream(handle, LAST_WRITE);
  if (stream == nullptr || buffer == nullptr || length <= 0) return 0;
  return static_cast<int32_t>(fwrite(buffer, 1, static_cast<size_t>(length), stream));
}

int32_t cxGetByte(int32_t handle) {
  FILE *stream = ReadyStream(handle, LAST_READ);
  if (stream == nullptr) return -1;
  int byte = getc_unlocked(stream);
  return byte == EOF ? -1 : byte;
}

int32_t cxPutByte(int32_t byte, int32_t handle) {
  FILE *stream = ReadyStream(handle, LAST_WRITE);
  if (stream == nullptr) return -1;
  int written = putc_unlocked(byte & 0xFF, stream);
  return written == EOF ? -1 : written;
}

int64_t cxLseek(int32_t handle, int64_t offset, int32_t origin) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr || origin < CX_SEEK_SET || origin > CX_SEEK_END) return -1;
  static_assert(CX_SEEK_SET == 0 && CX_SEEK_CUR == 1 && CX_SEEK_END == 2);
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (fseeko(stream, offset, whence[origin]) != 0) return -1;
  cx_File[handle].nLastOp = LAST_NONE;
  return cxTell(handle);
}

int64_t cxTell(int32_t handle) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr) return -1;
  off_t position = ftello(stream);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int32_t cxEof(int32_t handle) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr) return -1;
  return feof(stream) ? 1 : 0;
}

CX_FILE_SLOT *cx_GetOpenFileInfo(int32_t handle) {
  if (!InRange(handle) || cx_File[handle].nState == CX_SLOT_FREE) return nullptr;
  return &cx_File[handle];
}

int16_t cx_LockFileHandle(int32_t handle) {
  if (!InRange(handle) || cx_File[handle].nState != CX_SLOT_FREE) return CX_ERR_BAD_HANDLE;
  cx_File[handle].nState = CX_SLOT_RESERVED;
  return CX_OK;
}

int16_t cx_ReleaseFileHandle(int32_t handle) {
  if (!InRange(handle) || cx_File[handle].nState != CX_SLOT_RESERVED) return CX_ERR_BAD_HANDLE;
  cx_File[handle].nState = CX_SLOT_FREE;
  return CX_OK;
}

int16_t cx_SwapFileHandles(int32_t *first, int32_t *second) {
  if (first == nullptr || second == nullptr) return CX_ERR_BAD_ARGUMENT;
  if (*first == *second) return -1;
  if (!InRange(*first) || !InRange(*second)) return CX_ERR_BAD_HANDLE;
  std::swap(cx_File[*first], cx_File[*second]);
  std::swap(*first, *second);
  return CX_OK;
}

int16_t cx_FlushFiles(void) {
  fflush(nullptr);
  return CX_OK;
}

void cx_ReturnTo(int32_t handle, int64_t position) { (void)cxLseek(handle, position, CX_SEEK_SET); }

int16_t cx_FlushFile(int32_t handle) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr) return CX_ERR_BAD_HANDLE;
  return fflush(stream) == 0 && !ferror(stream) ? CX_OK : CX_ERR_WRITE;
}

int16_t cx_TruncateFile(int32_t handle, int64_t length) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr || length < 0) return CX_ERR_BAD_HANDLE;
  // What is still buffered lies beyond the cut or is lost anyway; a failed
  // flush of it does not stop the cut.
  fflush(stream);
  clearerr(stream);
  if (ftruncate(fileno(stream), length) != 0 || fseeko(stream, length, SEEK_SET) != 0) return CX_ERR_WRITE;
  cx_File[handle].nLastOp = LAST_NONE;
  return CX_OK;
}

int32_t cx_stat(const char *name, struct stat *status) {
  if (name == nullptr || status == nullptr) return -1;
  return dos_Stat(name, status);
}

int32_t cx_fstat(int32_t handle, struct stat *status) {
  if (OpenStream(handle) == nullptr) return CX_ERR_BAD_HANDLE;
  return cx_stat(cx_File[handle].pName, status);
}

int32_t cx_HandleStatus(int32_t handle, struct stat *status) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr) return CX_ERR_BAD_HANDLE;
  return dos_StatStream(stream, status);
}

bool cx_SameFileState(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

int32_t cx_GetDriveFromFilename(const char *name) {
  if (name != nullptr && name[0] != '\0' && name[1] == ':') {
    char letter = name[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter - 'A';
  }
  return dos_CurrentDrive();
}

int32_t cx_HandleDrive(int32_t handle) {
  if (OpenStream(handle) == nullptr) return -1;
  CX_FILE_SLOT &slot = cx_File[handle];
  if (slot.nDrive < 0) slot.nDrive = cx_GetDriveFromFilename(slot.pName);
  return slot.nDrive;
}

int16_t cx_WriteAt(int32_t handle, int64_t position, const void *bytes, int32_t length) {
  FILE *stream = OpenStream(handle);
  if (stream == nullptr || bytes == nullptr || length < 0 || position < 0) return CX_ERR_BAD_HANDLE;
  // A stream that last read may hold the old bytes of that place in its
  // buffer, and a sink has no file: both go there and back by seeking.
  const int descriptor = fileno(stream);
  if (cx_File[handle].nLastOp != LAST_WRITE || descriptor < 0) {
    const int64_t back = cxTell(handle);
    bool placed = back >= 0 && cxLseek(handle, position, CX_SEEK_SET) == position &&
                  cxWrite(handle, bytes, length) == length;
    return cxLseek(handle, back, CX_SEEK_SET) == back && placed ? CX_OK : CX_ERR_WRITE;
  }
  // After the flush the stream holds no bytes of the file, written or read.
  if (fflush(stream) != 0 || ferror(stream)) return CX_ERR_WRITE;
  const uint8_t *next = static_cast<const uint8_t *>(bytes);
  for (int32_t left = length; left > 0;) {
    const ssize_t done = pwrite(descriptor, next, static_cast<size_t>(left), static_cast<off_t>(position));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return CX_ERR_WRITE;
    next += done;
    position += done;
    left -= static_cast<int32_t>(done);
  }
  return CX_OK;
}

int16_t cx_IsDriveRemovable(int32_t drive) { return drive == 0 || drive == 1 ? 1 : 0; }

void cx_CloseAllFiles(void) {
  for (int32_t handle = 0; handle < CX_HANDLE_COUNT; ++handle) {
    if (cx_File[handle].nState == CX_SLOT_OPEN) cxCloseFile(handle);
    cx_File[handle] = CX_FILE_SLOT{nullptr, nullptr, CX_SLOT_FREE, LAST_NONE, nullptr};
  }
}

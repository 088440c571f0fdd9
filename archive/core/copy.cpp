// copy: raw copying. cx_CopyBytes moves bytes between two handles without
// looking at them; cx_Copy copies a file by name through a temporary file
// beside the target, so that a failure never leaves a half-written target.
#include "copy.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "common.h"
#include "misc.h"
#include "stream.h"
#include "support.h"

namespace {

constexpr int32_t LARGEST_COPY_BUFFER = 4096;
constexpr int32_t SMALLEST_COPY_BUFFER = 256;
constexpr uint16_t MODE_FILE = 0x8000;
constexpr uint16_t MODE_PERMISSIONS = 0x01C0;  // read, write, execute for the owner

bool IsHandle(int32_t handle) { return handle >= 0 && handle < CX_HANDLE_COUNT; }

// A new file beside target (in its directory), made exclusively: its
// handle with *name set, or a negative code.
int32_t CreateBeside(const char *target, mode_t permission, CX_OWNED_STRING *name) {
  size_t length = strlen(target);
  if (length >= CX_PATH_SIZE) return CX_ERR_TEMP_FILE;
  char directory[CX_PATH_SIZE];
  memcpy(directory, target, length + 1);
  cx_PathName(directory);
  char *made = nullptr;
  int32_t handle = cx_CreateTemporary(directory, "CX", permission, &made);
  name->reset(made);
  return handle;
}

// Copies source into the open, newly created file behind handle out, and
// makes sure that every byte reached the file.
int16_t CopyInto(int32_t in, int32_t out, uint32_t size) {
  int16_t result = cx_CopyBytes(in, out, size);
  if (result == CX_OK && cx_FlushFile(out) != CX_OK) result = CX_ERR_GENERAL;
  return result;
}

}  // namespace

CX_COPY_BUFFER cx_AllocateCopyBuffer(void) {
  for (int32_t size = LARGEST_COPY_BUFFER; size >= SMALLEST_COPY_BUFFER; size /= 2) {
    uint8_t *data = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (data != nullptr) return CX_COPY_BUFFER{std::unique_ptr<uint8_t[]>(data), size};
  }
  return CX_COPY_BUFFER{nullptr, 0};
}

int16_t cx_CopyBytes(int32_t from, int32_t to, uint32_t count) {
  if (!IsHandle(from) || !IsHandle(to)) return CX_ERR_BAD_HANDLE;
  CX_COPY_BUFFER buffer = cx_AllocateCopyBuffer();
  if (buffer.size == 0) return CX_ERR_NO_MEMORY;
  std::unique_ptr<CX_ENTRY> scratch = cx_NewEntry();
  if (!scratch) return CX_ERR_NO_MEMORY;
  scratch->hIn = from;
  scratch->hOut = to;
  scratch->lCompressed_Size = count;
  cx_Notify(scratch.get(), CX_MSG_COPYING, 0);

  uint32_t done = 0;
  bool stop = false;
  while (!stop && scratch->nStatus != CX_STATUS_ABORT) {
    int32_t wanted = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(buffer.size), count - done));
    int32_t got = cxRead(from, buffer.data.get(), wanted);
    if (got <= 0) {
      stop = true;
    } else if (cxWrite(to, buffer.data.get(), got) == got) {
      done += static_cast<uint32_t>(got);
    } else {
      stop = true;
    }
    cx_Notify(scratch.get(), CX_MSG_COPYING, static_cast<int32_t>(done));
  }
  if (scratch->nStatus == CX_STATUS_ABORT) return CX_ABORTED;
  return done == count ? CX_OK : CX_ERR_GENERAL;
}

int16_t cx_Copy(const char *source, const char *target) {
  if (source == nullptr || source[0] == '\0' || target == nullptr || target[0] == '\0') return CX_ERR_BAD_ARGUMENT;
  struct stat status;
  if (cx_stat(source, &status) != 0 || status.st_size > UINT32_MAX) return CX_ERR_GENERAL;
  if (status.st_size > cx_PathFreeSpace(target)) return CX_ERR_NO_SPACE;

  int32_t in = cxOpenFile(source, CX_OPEN_READ);
  if (in < 0) return CX_ERR_BAD_HANDLE;
  CX_OWNED_STRING copyName;
  mode_t permission = cx_RecordedPermission(static_cast<uint16_t>(MODE_FILE | (status.st_mode & MODE_PERMISSIONS)));
  int32_t out = CreateBeside(target, permission, &copyName);
  if (out < 0) {
    cxCloseFile(in);
    return CX_ERR_BAD_HANDLE;
  }
  int16_t result = CopyInto(in, out, static_cast<uint32_t>(status.st_size));
  cxCloseFile(in);
  cxCloseFile(out);
  if (result == CX_OK) {
    // The copy's time is a courtesy: a copy whose time cannot be set is still whole.
    (void)cx_utime(copyName.get(), status.st_mtime);
    if (cx_ReplaceFile(copyName.get(), target) != 0) result = CX_ERR_GENERAL;
  }
  if (result != CX_OK) cx_DiscardFile(copyName.get());
  return result;
}

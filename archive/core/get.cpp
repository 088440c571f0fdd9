// get: the file-size, current-directory and full-path queries of the engine.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common.h"
#include "dos/dos.h"
#include "misc.h"
#include "stream.h"
#include "support.h"

int64_t cx_GetFileSize(const char *name) {
  if (name == nullptr) return CX_ERR_BAD_HANDLE;
  int32_t handle = cxOpenFile(name, CX_OPEN_READ);
  if (handle < 0 || handle >= CX_HANDLE_COUNT) return CX_ERR_BAD_HANDLE;
  // The position of the end is the size; an empty file gives 0, which is not an error.
  int64_t length = cxLseek(handle, 0, CX_SEEK_END);
  cxCloseFile(handle);
  return length < 0 ? int64_t{CX_ERR_BAD_HANDLE} : length;
}

char *cx_getcwd(char *buffer, size_t size) {
  char current[DOS_PATH_SIZE];
  if (dos_GetCurrentDir(current, sizeof current) != 0) return nullptr;
  size_t length = strlen(current);
  if (length > size) return nullptr;  // refused, never cut
  if (buffer == nullptr) {
    // size leaves out the NUL: a path of exactly size characters passes the check above and takes
    // size + 1 bytes. The caller frees this buffer.
    buffer = static_cast<char *>(malloc(size + 1));
    if (buffer == nullptr) return nullptr;
  }
  memcpy(buffer, current, length + 1);
  return buffer;
}

char *cx_GetFullPath(const char *name) {
  if (name == nullptr) return nullptr;
  std::string directory = name;
  directory.resize(strlen(cx_PathName(directory.data())));
  // DIR\SUB\ names the directory DIR\SUB; C:\ and a bare X\ stay as they are.
  size_t n = directory.size();
  if (n > 1 && (directory[n - 1] == '\\' || directory[n - 1] == '/') &&
      ((n > 2 && directory[1] != ':') || directory[0] == '.'))
    directory.pop_back();
  std::string full;
  char canonical[DOS_PATH_SIZE];
  // A bare file name has no directory part and gets the current directory. If the call made here
  // fails, full stays empty and the result is the base name alone.
  if (directory.empty() ? dos_GetCurrentDir(canonical, sizeof canonical) == 0
                        : dos_CanonicalDir(directory.c_str(), canonical, sizeof canonical) == 0) {
    full = canonical;
    if (full.back() != '\\') full += '\\';
  }
  std::string copy = name;
  full += cx_BaseName(copy.data());
  // The 1 counts the NUL, so a longer path is refused, not cut.
  if (full.size() + 1 > DOS_PATH_SIZE) return nullptr;
  return strdup(full.c_str());
}

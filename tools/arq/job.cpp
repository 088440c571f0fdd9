// job: read-only archive jobs for the verbs, scratch directories, and the
// selection of entries by pattern.
#include "job.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include "cx.h"

namespace arq {

int16_t RunReading(Session &session, const std::vector<std::string> &patterns, const std::string &destination,
                   int32_t mode, int16_t *opened) {
  *opened = cxOpenArchive(session.options().archive.c_str(), CX_MODE_READ_ONLY | mode);
  if (*opened != CX_OK) return *opened;
  int16_t result = CX_OK;
  for (const std::string &pattern : patterns) {
    result = cxExtract(pattern.c_str(), destination.c_str());
    if (result != CX_OK) {
      session.Fail(pattern, "not a valid pattern");
      break;
    }
  }
  if (result == CX_OK) result = cxProcessArchive();
  (void)cxCloseArchive();  // read-only: closing changes no file
  return result;
}

std::string MakeScratchDirectory() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/arq.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern + "/";
}

void RemoveTree(const std::string &path) {
  if (path.empty()) return;
  nftw(
      path.c_str(), [](const char *name, const struct stat *, int, struct FTW *) { return remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::string BaseName(const std::string &name) {
  size_t split = name.find_last_of("\\/:");
  return split == std::string::npos ? name : name.substr(split + 1);
}

bool Selected(const std::vector<std::string> &patterns, const std::string &name) {
  if (patterns.empty()) return true;
  std::string local = name;
  for (char &c : local)
    if (c == '/') c = '\\';
  for (std::string pattern : patterns) {
    bool whole = pattern.find_first_of("\\/") != std::string::npos;
    for (char &c : pattern)
      if (c == '/') c = '\\';
    if (cxMatch(pattern.c_str(), whole ? local.c_str() : BaseName(local).c_str()) == 0) return true;
  }
  return false;
}

std::string WalkEndText(int32_t code) {
  if (code == CX_END_OF_ARCHIVE || code == CX_OK) return {};
  if (code == CX_ABORTED) return "cancelled";
  return std::string("the archive ends early: ") + cxResultText(code);
}

}  // namespace arq

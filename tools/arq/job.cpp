// job: read-only archive jobs for the verbs, scratch directories, and the
// selection of entries by pattern.
#include "job.h"

#include <stdlib.h>
#include <unistd.h>

#include "cx.h"
#include "dos/beneath.h"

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
  cxCloseArchive();
  return result;
}

std::string MakeScratchDirectory() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/arq.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern + "/";
}

void RemoveTree(const std::string &path) {
  // path ends in "/": its parent is held, and the tree is removed from there
  // without following a link.
  std::string directory = path.substr(0, path.find_last_not_of('/') + 1);
  size_t split = directory.find_last_of('/');
  if (directory.empty() || split == std::string::npos) return;
  int parent = dos_OpenHeldDir(split == 0 ? "/" : directory.substr(0, split).c_str());
  if (parent < 0) return;
  dos_RemoveBeneath(parent, directory.c_str() + split + 1);
  close(parent);
}

bool OnDiskette(const std::string &archive) {
  return archive.size() >= 2 && archive[1] == ':' && ((archive[0] & ~0x20) == 'A' || (archive[0] & ~0x20) == 'B');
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

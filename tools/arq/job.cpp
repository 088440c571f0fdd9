// job: read-only archive jobs for the verbs, scratch directories, and the
// selection of entries by name and pattern.
#include "job.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include "common/printable.h"
#include "cx.h"
#include "dos/beneath.h"

namespace arq {

std::string EngineArchiveName(const std::string &archive) {
  if (archive.size() >= 2 && archive[1] == ':') return archive;  // drive form: the engine maps it
  char *resolved = realpath(archive.c_str(), nullptr);
  if (resolved == nullptr) return archive;  // opening it says why
  std::string path = resolved;
  free(resolved);
  return path;
}

int16_t RunReading(Session &session, const std::string &destination, int32_t mode, int16_t *opened) {
  *opened = cxOpenArchive(EngineArchiveName(session.options().archive).c_str(),
                          CX_MODE_READ_ONLY | CX_MODE_EXACT_NAMES | mode);
  if (*opened != CX_OK) return *opened;
  int16_t result = cxExtract("*", destination.c_str());
  if (result == CX_OK) result = cxProcessArchive();
  (void)cxCloseArchive();  // read-only: closing changes no file
  // CX_ERR_GENERAL: entries failed, each told by notification; the walk was made.
  if (result != CX_OK && result != CX_ERR_GENERAL) *opened = result;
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
  // A scratch tree that cannot be removed stays behind; nothing the verb did depends on it.
  (void)dos_RemoveBeneath(parent, directory.c_str() + split + 1);
  close(parent);
}

bool OnDiskette(const std::string &archive) {
  return archive.size() >= 2 && archive[1] == ':' && ((archive[0] & ~0x20) == 'A' || (archive[0] & ~0x20) == 'B');
}

std::string ShownPath(const std::string &name) {
  std::string path = name;
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string BaseName(const std::string &name) {
  size_t split = name.find_last_of("\\/");
  return split == std::string::npos ? name : name.substr(split + 1);
}

Selection::Selection(const std::vector<std::string> &names) {
  for (const std::string &given : names) {
    Name name;
    name.text = ShownPath(given);
    name.pattern = name.text.find_first_of("*?[") != std::string::npos;
    name.folder = !name.pattern && name.text.size() > 1 && name.text.back() == '/';
    name.whole = name.text.find('/') != std::string::npos;
    names_.push_back(name);
  }
}

bool Selection::Matches(Name &name, const std::string &path) {
  std::string candidate = name.whole ? path : BaseName(path);
  // A pattern also takes the path it spells ("a[1].txt" as arq l shows it).
  if (name.pattern) return candidate == name.text || cxMatch(name.text.c_str(), candidate.c_str()) == 0;
  if (name.folder) return path.compare(0, name.text.size(), name.text) == 0;
  if (candidate == name.text) return true;
  if (name.sameButCase.empty() && strcasecmp(candidate.c_str(), name.text.c_str()) == 0) name.sameButCase = path;
  return false;
}

bool Selection::Selects(const std::string &storedName) {
  if (names_.empty()) return true;
  std::string path = ShownPath(storedName);
  bool selected = false;
  for (Name &name : names_) {
    if (!Matches(name, path)) continue;
    name.matched = true;
    selected = true;
  }
  return selected;
}

void Selection::ReportUnmatched(Session &session) const {
  for (const Name &name : names_) {
    if (name.matched) continue;
    std::string hint;
    if (!name.sameButCase.empty())
      hint = " (names are compared in their letter case: there is " + PrintableName(name.sameButCase) + ")";
    session.Fail(name.text, "no entry matches" + hint);
  }
}

std::string WalkEndText(const Session &session, int32_t code) {
  if (code == CX_END_OF_ARCHIVE || code == CX_OK) return {};
  if (code == CX_ABORTED) return session.volumeProblem().empty() ? "cancelled" : session.volumeProblem();
  return std::string("the archive ends early: ") + cxResultText(code);
}

}  // namespace arq

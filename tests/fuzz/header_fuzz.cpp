// Fuzz target: the header reader and the archive walk over an untrusted
// archive. The input is written as a plain archive (".arq", read from
// position 0) and, under a second name, as a host file whose archive is
// searched for. Each form goes through cxIsArchive, a walk with cxFirst and
// cxNext, the name test of cx_ScanArchive, and a read-only processing run
// whose notification procedure refuses every entry, so the run walks to the
// end record without writing anything. Runs for one name (the first entry's
// and a missing one) must notice the same with the places of entries
// remembered from the runs before as with nothing remembered.
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common.h"
#include "file.h"
#include "fuzz_support.h"
#include "index.h"
#include "stream.h"

namespace {

// The entry names of the walk must be what a header can hold.
void CheckEntry(const CX_ENTRY &entry) {
  fuzz::Require(strlen(entry.szName) <= CX_STORED_NAME_MAX, "a name longer than a header holds");
  fuzz::Require(entry.nName_Length >= 0 && entry.nName_Length <= CX_STORED_NAME_MAX, "a bad name length");
}

void WalkHeaders(const std::string &name) {
  int32_t handle = cxOpenFile(name.c_str(), CX_OPEN_READ);
  fuzz::Require(handle >= 0, "the input cannot be opened");
  auto entry = cx_NewEntry();
  entry->hIn = handle;
  entry->hOut = -1;
  for (int16_t result = cxFirst(entry.get()); result == CX_OK; result = cxNext(entry.get())) CheckEntry(*entry);
  fuzz::Require(cxLseek(handle, 0, CX_SEEK_SET) == 0, "the input cannot be sought");
  int64_t before = cxTell(handle);
  (void)cx_ScanArchive(entry.get(), "SETUP.INS");  // only the handle's position is checked
  fuzz::Require(cxTell(handle) == before, "the name test moved the archive handle");
  cxCloseFile(handle);
}

// What a listing run noticed: code, value and name of every notice.
std::vector<std::string> noticed;

std::string Destination() { return fuzz::Scratch() + "/out/"; }

// Offered for extraction, the record holds the target: the destination and
// a stored name (or its base name).
void CheckTarget(const CX_ENTRY &entry) {
  std::string target = entry.szName;
  fuzz::Require(target.rfind(Destination(), 0) == 0, "a target outside the destination was offered");
  fuzz::Require(target.size() - Destination().size() <= CX_STORED_NAME_MAX, "a target name longer than a header holds");
  fuzz::Require(entry.nName_Length == static_cast<int32_t>(target.size()), "a target with another length");
}

int16_t RefuseEveryEntry(CX_ENTRY *entry, int32_t code, int32_t value) {
  noticed.push_back(std::to_string(code) + " " + std::to_string(value) + " " + entry->szName);
  if (code == CX_MSG_EXTRACTING) {
    CheckTarget(*entry);
    return 1;
  }
  return 0;
}

std::vector<std::string> ListingRun(const std::string &name, int32_t mode, const char *pattern = "*") {
  noticed.clear();
  cxRegisterFunction(CX_PROC_PROGRESS, RefuseEveryEntry);
  if (cxOpenArchive(name.c_str(), CX_MODE_READ_ONLY | mode) == CX_OK) {
    // Every entry is refused: the results matter less than what was noticed.
    if (cxExtract(pattern, Destination().c_str()) == CX_OK) (void)cxProcessArchive();
    (void)cxCloseArchive();
  }
  cxRegisterFunction(CX_PROC_PROGRESS, nullptr);
  return noticed;
}

// The name of the first entry a listing run offered, without its destination.
std::string FirstOffered(const std::vector<std::string> &notices) {
  const std::string prefix = std::to_string(CX_MSG_EXTRACTING) + " 0 " + Destination();
  for (const std::string &notice : notices)
    if (notice.rfind(prefix, 0) == 0) return notice.substr(prefix.size());
  return {};
}

void SameWithAndWithoutRememberedPlaces(const std::string &archive, const std::string &pattern) {
  if (pattern.empty() || pattern.find_first_of("*?[") != std::string::npos) return;
  std::vector<std::string> remembered = ListingRun(archive, 0, pattern.c_str());
  cx_IndexForget();
  std::vector<std::string> fresh = ListingRun(archive, 0, pattern.c_str());
  fuzz::Require(remembered == fresh, "a run from a remembered place noticed something else");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ResetEngine();
  const std::string plain = fuzz::Scratch() + "/input.arq";
  const std::string host = fuzz::Scratch() + "/input.exe";
  fuzz::WriteBytes(plain, data, size);
  unlink(host.c_str());
  fuzz::Require(link(plain.c_str(), host.c_str()) == 0, "cannot name the host file");
  std::vector<std::string> listed;
  for (const std::string &name : {plain, host}) {
    (void)cxIsArchive(name.c_str());  // any answer; it must not crash
    WalkHeaders(name);
    listed = ListingRun(name, 0);
  }
  ListingRun(plain, CX_MODE_SUBDIRS);
  SameWithAndWithoutRememberedPlaces(host, FirstOffered(listed));
  ListingRun(host, 0);
  SameWithAndWithoutRememberedPlaces(host, "MISSING.NAME");
  fuzz::Require(fuzz::List(fuzz::Scratch()) == std::vector<std::string>{"input.arq", "input.exe"},
                "a listing run wrote a file");
  cxCleanup();
  return 0;
}

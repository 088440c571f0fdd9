// Fuzz target: "arq x" as a whole. The input is an archive; arq's extract
// verb runs in-process on it, once with its folders and once without them
// (-j), into an empty destination, replacing what it meets (-o), with a
// password file. The destination lies on drive A:, a simulated diskette of
// 8 MB: an entry may declare up to 4 GB and really expand that far (a block
// of one symbol costs no bits), so the free-space test keeps each input
// short. Besides the sanitizers, the target checks that nothing appeared
// outside the destination.
#include <stdlib.h>

#include <string>
#include <vector>

#include "arq.h"
#include "cx.h"
#include "fuzz_support.h"

namespace {

constexpr char DISKETTE_CAPACITY[] = "8388608";

void ExtractInto(const std::string &archive, const std::string &passwordFile, const std::string &drive,
                 bool junkPaths) {
  fuzz::ResetEngine();
  fuzz::MakeEmptyDirectory(drive);
  fuzz::MakeEmptyDirectory(drive + "/out");
  arq::Options options;
  options.verb = "x";
  options.archive = archive;
  options.directory = "A:\\out";
  options.junkPaths = junkPaths;
  options.overwrite = arq::Overwrite::All;
  options.passwordFile = passwordFile;
  (void)arq::Extract(options);  // any outcome will do: the target watches for crashes and escapes
  cxCleanup();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &scratch = fuzz::Scratch();
  const std::string archive = scratch + "/input.arq";
  const std::string passwordFile = scratch + "/password";
  const std::string drive = scratch + "/drive";
  static const bool prepared = [&] {
    setenv("ARQ_DRIVE_A", drive.c_str(), 1);
    setenv("ARQ_DRIVE_A_CAPACITY", DISKETTE_CAPACITY, 1);
    static const uint8_t password[] = "Secret-42\n";
    fuzz::WriteBytes(passwordFile, password, sizeof password - 1);
    return true;
  }();
  (void)prepared;
  fuzz::WriteBytes(archive, data, size);
  for (bool junkPaths : {false, true}) {
    ExtractInto(archive, passwordFile, drive, junkPaths);
    fuzz::Require(fuzz::List(scratch) == std::vector<std::string>{"drive", "input.arq", "password"} &&
                      fuzz::List(drive) == std::vector<std::string>{"out"},
                  "arq x wrote outside its destination");
  }
  fuzz::RemoveTree(drive);
  return 0;
}

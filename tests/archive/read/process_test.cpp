// Tests of the processing run: every reference archive of the independent
// writer gives its manifest's results (with the mended cases said), the
// spanned reference read through volume changes, an archive behind a real
// executable, and the extraction safeguards: overwrite, read-only and
// password rules, refused names, symbolic links, temporary files, the codes
// that end a walk, and the rewriting runs that delete entries.
#include "process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive.h"
#include "arqbuild.h"
#include "crypt.h"
#include "engine_fixture.h"
#include "json.h"
#include "lh4.h"
#include "sha256.h"
#include "smallfs.h"

using testing_support::ArchiveBytes;
using testing_support::EntryBytes;
using testing_support::EntryFields;
using testing_support::Exists;
using testing_support::Json;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::Sha256Hex;
using testing_support::Stored;
using testing_support::WriteFile;

namespace {

// ---------------------------------------------------------------------------
// Notifications seen during a run
// ---------------------------------------------------------------------------

struct Notice {
  int32_t code;
  int32_t value;
  std::string name;
};

// State shared by the whole suite: Recorder appends to it, CountOf and WalkEnd read it, and SetUp
// empties it. It keeps growing over several runs within one test, so a test that counts notices
// after a second run clears it by hand first; otherwise the counts of both runs would add up.
std::vector<Notice> notices;
// Optional behaviour of the test's notification procedure.
std::function<int16_t(CX_ENTRY *, int32_t, int32_t)> onNotice;

// Copies the notice before onNotice is called, so the recorded name is the one the engine passed
// even if the handler then changes the entry. With no handler set the answer is 0, which lets the
// engine go on. A handler that answers 1 to CX_MSG_EXTRACTING or CX_MSG_DELETING makes the engine
// leave that entry alone, and one that sets nStatus to CX_STATUS_ABORT cancels the run.
int16_t Recorder(CX_ENTRY *entry, int32_t code, int32_t value) {
  notices.push_back({code, value, entry->szName});
  return onNotice ? onNotice(entry, code, value) : 0;
}

// Works for errors as well as messages: the engine reports a failed entry through the same
// procedure with the CX_ERR_ value as the code, so CountOf(CX_ERR_CRC) is the number of entries
// reported as damaged. Each comparison adds 0 or 1.
int32_t CountOf(int32_t code) {
  int32_t count = 0;
  for (const Notice &n : notices) count += n.code == code;
  return count;
}

// The value of the last CX_MSG_RUN_END: the code that ended the walk.
int32_t WalkEnd() {
  // Searched from the back, so that after several runs in one test the end of the latest one is
  // found.
  for (auto it = notices.rbegin(); it != notices.rend(); ++it)
    if (it->code == CX_MSG_RUN_END) return it->value;
  // No run end was seen since the notices were last cleared, for example because the archive could
  // not be opened.
  return 1;
}

// Turns a code's name, as the manifest spells it, into its value. The CX_RESULT_CODES list is
// expanded with a macro that makes each row a pair of name and value, so a code added to that list
// is known here without a change. The map is built on the first call; a name that is not in the
// list gives 1.
int32_t CodeNamed(const std::string &name) {
  static const std::map<std::string, int32_t> codes = {
#define CX_CODE_ENTRY(n, value, text) {#n, value},
      CX_RESULT_CODES(CX_CODE_ENTRY)
#undef CX_CODE_ENTRY
  };
  auto found = codes.find(name);
  return found == codes.end() ? 1 : found->second;
}

// A linear congruential generator modulo 2^32: the same seed gives the same bytes in every run, so
// sizes and results can be relied on. Only the top byte of the state is used, because the low bits
// of such a generator repeat after short periods. With seed 0 the state starts at 1, the first
// step gives 1015568748, and its top byte is 60. The output hardly compresses, which the tests of
// full drives need.
std::string RandomBytes(size_t count, unsigned seed) {
  uint32_t state = seed * 2654435761u + 1;
  std::string bytes(count, '\0');
  for (char &c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Looks at the names directly in one directory and does not descend. It serves the tests on a
// small file system, which check the directory they are handed; Temporaries() walks the whole
// scratch tree instead.
bool HasTemporaries(const std::string &directory) {
  for (const std::string &name : ListDir(directory))
    if (name.find(".$$$") != std::string::npos) return true;
  return false;
}

// Takes its own copy, so the caller's list keeps its order. Used where the order of the entries in
// an archive is not what the test is about.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Base of the fixtures here. It adds to the engine fixture an empty list of notices and the
// Recorder as progress procedure, plus helpers that run a whole job and look at what it left on
// disk. Relative names in the tests, such as a.arq or out, lie in the scratch directory.
class ProcessTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    notices.clear();
    onNotice = nullptr;
    // Registered after the base class has set up the engine and after the shared state is emptied,
    // so that the first notice of a test meets neither old records nor an old handler.
    cxRegisterFunction(CX_PROC_PROGRESS, Recorder);
  }
  void TearDown() override {
    (void)cxCloseArchive();  // whatever the test left open: its checks are done
    // Handlers often capture locals of the test by reference. Those are gone when the test body
    // returns, so no handler may live on into the next test.
    onNotice = nullptr;
    EngineTest::TearDown();
  }

  // Opens, queues one extraction, runs and closes; the run's result.
  int16_t Extract(const std::string &archive, const std::string &pattern, const std::string &destination,
                  int32_t mode = CX_MODE_READ_ONLY) {
    // A failed open is returned at once: there is no job yet, so nothing may be queued and nothing
    // has to be closed. A caller therefore sees either the open's error, such as
    // CX_ERR_NOT_ARCHIVE, or the result of the run.
    int16_t opened = cxOpenArchive(archive.c_str(), mode);
    if (opened != CX_OK) return opened;
    EXPECT_EQ(cxExtract(pattern.c_str(), destination.c_str()), CX_OK);
    int16_t run = cxProcessArchive();
    // Closed whatever the run gave. A failed run leaves its job open, and the next cxOpenArchive
    // would then answer CX_ERR_BUSY, as JobAfterARun shows.
    EXPECT_EQ(cxCloseArchive(), CX_OK);
    return run;
  }

  // Every CX*.$$$ file below the scratch directory.
  std::vector<std::string> Temporaries() {
    // Walks the tree with a list of directories still to visit instead of recursion; the order of
    // the result is therefore not sorted.
    std::vector<std::string> found;
    std::vector<std::string> pending = {scratch_.path()};
    while (!pending.empty()) {
      std::string directory = pending.back();
      pending.pop_back();
      for (const std::string &name : ListDir(directory)) {
        std::string path = directory + "/" + name;
        struct stat status;
        // lstat, not stat: a symbolic link to a directory is not entered. Some tests put such
        // links in the scratch tree, and following them would report files twice or leave the
        // tree.
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) pending.push_back(path);
        // Both parts have to match: the name starts with CX (rfind with position 0 can only find
        // it there) and holds .$$$ somewhere.
        if (name.rfind("CX", 0) == 0 && name.find(".$$$") != std::string::npos) found.push_back(path);
      }
    }
    return found;
  }

  // Every regular file below a directory, relative to it.
  std::set<std::string> FilesBelow(const std::string &root, const std::string &prefix = "") {
    // Recurses with the path so far as prefix, so names come out relative to the root:
    // out/DIR/SUB/F.TXT below root out gives DIR/SUB/F.TXT. Directories themselves are not listed,
    // so an empty one leaves no trace in the result.
    std::set<std::string> files;
    for (const std::string &name : ListDir(root + "/" + prefix)) {
      std::string relative = prefix.empty() ? name : prefix + "/" + name;
      struct stat status;
      // lstat again: a symbolic link is listed under its own name and what it points to is not
      // walked. A name that can no longer be examined is left out.
      if (lstat((root + "/" + relative).c_str(), &status) != 0) continue;
      if (S_ISDIR(status.st_mode)) {
        std::set<std::string> below = FilesBelow(root, relative);
        files.insert(below.begin(), below.end());
      } else {
        files.insert(relative);
      }
    }
    return files;
  }
};

// ---------------------------------------------------------------------------
// Reference archives of the independent writer
// ---------------------------------------------------------------------------

const Json &Manifest() {
  // Parsed on the first call and kept until the program ends. VectorOf and the tests hold
  // references into it, which stay valid because it is neither copied nor changed.
  static const Json manifest = Json::Parse(ReadFile(std::string(ARQ_TESTDATA) + "/manifest.json"));
  return manifest;
}

// The names that become parameters of ReferenceTest. A vector whose file is not a string gives no
// test here.
std::vector<std::string> ReferenceFiles() {
  std::vector<std::string> files;
  for (const Json &vector : Manifest()["vectors"].Items())
    if (vector["file"].IsString()) files.push_back(vector["file"].String());
  return files;
}

// A search by file name that returns a reference into the manifest. For an unknown name it returns
// an empty value that is static, since a reference to a local one would dangle.
const Json &VectorOf(const std::string &file) {
  for (const Json &vector : Manifest()["vectors"].Items())
    if (vector["file"].IsString() && vector["file"].String() == file) return vector;
  static const Json none;
  return none;
}

class ReferenceTest : public ProcessTest, public ::testing::WithParamInterface<std::string> {};

// Extracts everything (with directory parts) and compares with the manifest.
// Extracted names keep their stored case here (names are compared without
// regard to case, but never rewritten), so every file lands under its
// stored name.
TEST_P(ReferenceTest, GivesWhatTheManifestSays) {
  const std::string file = GetParam();
  const Json &vector = VectorOf(file);
  const Json &expected = vector["expected"];
  // The job works on a copy in the scratch directory, so the reference data stays as it is and the
  // last check can tell that a reading job left its archive in place.
  WriteFile(scratch_ / file, ReadFile(std::string(ARQ_TESTDATA) + "/" + file));
  if (vector["password"].IsString()) {
    ASSERT_EQ(cxSetPassword(vector["password"].String().c_str()), CX_OK);
  }

  EXPECT_EQ(cxIsArchive(file.c_str()), CodeNamed(expected["is_archive"].String()));
  int16_t opened = cxOpenArchive(file.c_str(), CX_MODE_READ_ONLY | CX_MODE_SUBDIRS);
  EXPECT_EQ(opened, CodeNamed(expected["open"].String()));
  std::map<std::string, std::string> wanted;  // path below out/ -> SHA-256
  // When the manifest expects the open to fail, nothing is added to wanted, and the comparison
  // below then demands that no file was made at all.
  if (opened == CX_OK) {
    ASSERT_EQ(cxExtract("*", "out"), CX_OK);
    EXPECT_EQ(cxProcessArchive(), CodeNamed(expected["run"].String()));
    if (expected["end"].IsString()) {
      EXPECT_EQ(WalkEnd(), CodeNamed(expected["end"].String()));
    }
    EXPECT_EQ(cxCloseArchive(), CX_OK);
    for (const Json &entry : vector["entries"].Items()) {
      if (!entry["expected_file"].IsString()) continue;
      // Names that differ only in letter case are one file: the later entry replaces the earlier.
      std::string name = entry["name"].String();
      // The first spelling stays the key and the later entry supplies the content. With a.txt
      // followed by A.TXT, the second entry finds a.txt already known, takes that name, and its
      // SHA-256 replaces the first one: one file expected, with the later content.
      for (const auto &[known, sha] : wanted)
        if (strcasecmp(known.c_str(), name.c_str()) == 0) name = known;
      wanted[name] = entry["sha256"].String();
    }
  }
  if (file == "host_tiny_prefix.exe") {
    // Mended: the walk searches from the start of the data, not from where a
    // failed header read at position 0 left the handle, so the first entry
    // (hidden there by the 3-byte prefix) is extracted as well.
    wanted["SETUP.INS"] = Sha256Hex(ReadFile(std::string(ARQ_TESTDATA) + "/expected/host_202524/SETUP.INS"));
  }
  std::set<std::string> names;
  for (const auto &[name, sha] : wanted) names.insert(name);
  // The two sets must be equal, so a file too many fails here as well as a missing one. The
  // contents are compared only after that.
  EXPECT_EQ(FilesBelow(scratch_ / "out"), names);
  for (const auto &[name, sha] : wanted) {
    EXPECT_EQ(Sha256Hex(ReadFile(scratch_ / ("out/" + name))), sha) << name;
    struct stat status;
    ASSERT_EQ(stat((scratch_ / ("out/" + name)).c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 946684800) << "the entry's time";
  }
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_TRUE(Exists(scratch_ / file)) << "a reading job deletes nothing";
}

// gtest accepts only letters, digits and underscores in the name of a parameterised test, so
// subdirs.arq becomes subdirs_arq. The cast is needed because isalnum is undefined for negative
// values, which a plain char can have.
std::string TestName(const ::testing::TestParamInfo<std::string> &info) {
  std::string name = info.param;
  for (char &c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Each reference archive becomes a test of its own, so one that fails does not hide the others.
// The list comes from the manifest: a vector added there is tested without a change here.
INSTANTIATE_TEST_SUITE_P(Manifest, ReferenceTest, ::testing::ValuesIn(ReferenceFiles()), TestName);

// The three volumes of the spanned reference, read through the volume
// change: drive A: is pointed at the next diskette's directory on request.
TEST_F(ProcessTest, SpannedReferenceReadAcrossVolumes) {
  std::string base = std::string(ARQ_TESTDATA) + "/spanned/disk";
  testing_support::ScopedEnv driveA("ARQ_DRIVE_A", base + "1");
  std::vector<int32_t> asked;
  onNotice = [&](CX_ENTRY *, int32_t code, int32_t value) -> int16_t {
    // The value is the number of the diskette the engine wants. The variable is changed before the
    // handler returns, because the engine looks at drive A: again right after it: for value 2 the
    // drive then leads to the directory disk2.
    if (code == CX_MSG_NEXT_VOLUME) {
      asked.push_back(value);
      setenv("ARQ_DRIVE_A", (base + std::to_string(value)).c_str(), 1);
    }
    return 0;
  };
  EXPECT_EQ(cxIsArchive("A:\\SPAN.ARQ"), CX_OK);
  EXPECT_EQ(Extract("A:\\SPAN.ARQ", "*", "out"), CX_OK);
  EXPECT_EQ(WalkEnd(), CX_END_OF_ARCHIVE);
  EXPECT_EQ(asked, (std::vector<int32_t>{2, 3})) << "diskettes 2 and 3, counted from 1";
  for (const char *name : {"A.TXT", "B.BIN", "C.TXT"})
    EXPECT_EQ(ReadFile(scratch_ / (std::string("out/") + name)),
              ReadFile(std::string(ARQ_TESTDATA) + "/expected/spanned/" + name))
        << name;
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(ProcessTest, SpannedReferenceRefusesTheWrongDiskette) {
  std::string base = std::string(ARQ_TESTDATA) + "/spanned/disk";
  testing_support::ScopedEnv driveA("ARQ_DRIVE_A", base + "1");
  int offered = 0;
  onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t value) -> int16_t {
    if (code != CX_MSG_NEXT_VOLUME) return 0;
    // First the third diskette (wrong), then the first again (wrong), then the right one.
    const char *disk[] = {"3", "1", "2", "3"};
    // The offers in order are disk3, disk1, disk2 and then disk3 for any further one. The engine
    // wants volume 2 first, so it refuses two offers and takes the third; the fourth answers its
    // request for volume 3. That makes the 4 expected below.
    setenv("ARQ_DRIVE_A", (base + disk[offered < 3 ? offered : 3]).c_str(), 1);
    // A way out: an engine that kept refusing would otherwise ask forever and the test would hang
    // instead of failing.
    if (++offered > 8) entry->nStatus = CX_STATUS_ABORT;
    (void)value;
    return 0;
  };
  EXPECT_EQ(Extract("A:\\SPAN.ARQ", "B.BIN", "out"), CX_OK);
  EXPECT_EQ(offered, 4) << "two refusals, then diskettes 2 and 3";
  EXPECT_EQ(ReadFile(scratch_ / "out/B.BIN"), ReadFile(std::string(ARQ_TESTDATA) + "/expected/spanned/B.BIN"));
}

TEST_F(ProcessTest, SpannedReadGivesUpWhenCancelled) {
  testing_support::ScopedEnv driveA("ARQ_DRIVE_A", std::string(ARQ_TESTDATA) + "/spanned/disk1");
  onNotice = [](CX_ENTRY *entry, int32_t code, int32_t) -> int16_t {
    // Cancelling goes through the entry's status field; the answer of the procedure stays 0. Drive
    // A: is left at the first diskette, so A.TXT can still be extracted while B.BIN, which
    // continues on the next one, cannot.
    if (code == CX_MSG_NEXT_VOLUME) entry->nStatus = CX_STATUS_ABORT;
    return 0;
  };
  EXPECT_EQ(Extract("A:\\SPAN.ARQ", "*", "out"), CX_ERR_GENERAL) << "the spanned entry cannot be gathered";
  EXPECT_EQ(CountOf(CX_MSG_ABORTED), 1);
  EXPECT_FALSE(Exists(scratch_ / "out/B.BIN"));
  EXPECT_TRUE(Exists(scratch_ / "out/A.TXT"));
  EXPECT_TRUE(Temporaries().empty());
}

// ---------------------------------------------------------------------------
// Hosts
// ---------------------------------------------------------------------------

// An archive appended to a real executable of several MB whose image holds
// the signature bytes, as a setup program carries its payload.
TEST_F(ProcessTest, ArchiveBehindARealExecutable) {
  // Needs a real program of more than 4194304 bytes at this path. The size is asserted before
  // anything is written into the copy, so the position used next lies well inside it.
  std::string program = ReadFile("/usr/bin/cmake");
  ASSERT_GT(program.size(), 4u << 20);
  // Four signature bytes in the middle of the program, with no archive behind them. The search for
  // the archive must pass over this match and go on to the real first entry at the end of the
  // program.
  memcpy(program.data() + 100000, "\x67\x57\x04\x01", 4);
  // A second entry with a CRC that does not fit; crcGiven makes the builder write the given value.
  // It acts as a tripwire: a walk that went on after SETUP.INS would reach it and the run would no
  // longer give CX_OK.
  EntryFields damaged = Stored("PRODUCT.DAT", "product bytes");
  damaged.crc = 1;
  damaged.crcGiven = true;
  WriteFile(scratch_ / "setup", program + ArchiveBytes({Stored("setup.ins", "[Setup]\n"), damaged}), 0755);
  EXPECT_EQ(cxIsArchive("setup"), CX_OK);
  MakeDirs(scratch_ / "tmp");
  std::string name = "setup";
  EXPECT_EQ(Extract(name, "SETUP.INS", "tmp"), CX_OK) << "a single name ends the walk before the damaged entry";
  EXPECT_EQ(WalkEnd(), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "tmp/setup.ins"), "[Setup]\n");
  EXPECT_EQ(ListDir(scratch_ / "tmp"), (std::vector<std::string>{"setup.ins"})) << "no temporary file";
  EXPECT_EQ(name, "setup");
}

// ---------------------------------------------------------------------------
// Extraction rules
// ---------------------------------------------------------------------------

class ExtractTest : public ProcessTest {
 protected:
  // Writes the entries as a.arq in the scratch directory. A second call in the same test replaces
  // the first archive, which JobAfterARun uses.
  void Archive(const std::vector<EntryFields> &entries) { WriteFile(scratch_ / "a.arq", ArchiveBytes(entries)); }
};

TEST_F(ExtractTest, StarDotStarExtractsEverythingToTheEnd) {
  Archive({Stored("ONE.TXT", "1"), Stored("TWO.TXT", "22"), Stored("THREE.TXT", "333")});
  EXPECT_EQ(Extract("a.arq", "*.*", "out"), CX_OK);
  // A pattern walks to the end record, even though each entry here has been matched. A request for
  // a single plain name ends earlier, with CX_OK as the value of the run end; see
  // ArchiveBehindARealExecutable.
  EXPECT_EQ(WalkEnd(), CX_END_OF_ARCHIVE);
  EXPECT_EQ(FilesBelow(scratch_ / "out"), (std::set<std::string>{"ONE.TXT", "THREE.TXT", "TWO.TXT"}));
  EXPECT_EQ(ReadFile(scratch_ / "out/THREE.TXT"), "333");
  EXPECT_EQ(CountOf(CX_MSG_EXTRACTING), 3);
}

TEST_F(ExtractTest, ExistingTargetIsReplacedAndGetsModeAndTime) {
  EntryFields entry = Stored("RUN.SH", "#!/bin/sh\n");
  // 0x81C0 is 0100700 in octal. The extracted file does not get exactly these bits: the check
  // below expects 0755 less the process's umask, so 0755 under a umask of 022 and 0700 under 077.
  // The old target has mode 0600, which must not survive.
  entry.mode = 0x81C0;
  entry.time = 1234567890;
  Archive({entry});
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/RUN.SH", "old", 0600);
  EXPECT_EQ(Extract("a.arq", "run.sh", "out"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out/RUN.SH"), "#!/bin/sh\n");
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "out/RUN.SH").c_str(), &status), 0);
  // The umask can only be read by setting it, so it is set to some value and put back at once.
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0755u & ~mask) << "executable as recorded";
  EXPECT_EQ(status.st_mtime, 1234567890);
}

TEST_F(ExtractTest, ReadOnlyTargetIsKept) {
  Archive({Stored("LOCKED.TXT", "new"), Stored("FREE.TXT", "free")});
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/LOCKED.TXT", "old", 0444);
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out/LOCKED.TXT"), "old");
  EXPECT_EQ(ReadFile(scratch_ / "out/FREE.TXT"), "free") << "the walk goes on";
  // The notice comes twice for one locked target: with value 0 while the application can still do
  // something about it, and with value 1 when the target is found still read-only and is kept. The
  // next test acts on the first of them.
  std::vector<int32_t> values;
  for (const Notice &n : notices)
    if (n.code == CX_MSG_READ_ONLY) values.push_back(n.value);
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1}));
}

TEST_F(ExtractTest, ReadOnlyTargetMadeWritableByTheApplication) {
  Archive({Stored("LOCKED.TXT", "new")});
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/LOCKED.TXT", "old", 0444);
  std::string path = scratch_ / "out/LOCKED.TXT";
  onNotice = [&](CX_ENTRY *, int32_t code, int32_t value) -> int16_t {
    // Acts only on value 0, the first notice. After the handler returns the engine tests the file
    // again, finds it writable and replaces it.
    if (code == CX_MSG_READ_ONLY && value == 0) chmod(path.c_str(), 0644);
    return 0;
  };
  int confirmations = 0;
  // The confirmation procedure is a plain function pointer, and only a lambda without captures
  // converts to one, so the local counter is reached through a static pointer. Handlers in
  // onNotice are free to capture because Recorder calls them through std::function.
  static int *counter = nullptr;
  counter = &confirmations;
  cxRegisterFunction(CX_PROC_CONFIRM, [](CX_ENTRY *, int32_t, int32_t) -> int16_t {
    ++*counter;
    return 0;
  });
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(confirmations, 0) << "overwriting was granted without asking";
}

// Target paths seen by KeepExisting. SetUp does not empty this list, so a test that reads it
// clears it first.
std::vector<std::string> confirmed;
// An answer of 0 refuses the overwrite: the target stays as it is and the walk goes on with the
// next entry.
int16_t KeepExisting(CX_ENTRY *entry, int32_t, int32_t) {
  confirmed.push_back(entry->szName);
  return 0;
}

TEST_F(ExtractTest, ConfirmationKeepsTheTargetAndTheWalkGoesOn) {
  confirmed.clear();
  Archive({Stored("A.TXT", "new a"), Stored("B.TXT", "new b")});
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/A.TXT", "old a");
  cxRegisterFunction(CX_PROC_CONFIRM, KeepExisting);
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out/A.TXT"), "old a");
  EXPECT_EQ(ReadFile(scratch_ / "out/B.TXT"), "new b");
  // Only A.TXT exists beforehand, so the procedure is asked once. At that moment szName holds the
  // target path in the engine's form with a backslash, not the stored name.
  EXPECT_EQ(confirmed, (std::vector<std::string>{"out\\A.TXT"})) << "asked with the target path";
}

TEST_F(ExtractTest, CrcMismatchEndsTheRunAndKeepsTheTarget) {
  EntryFields bad = Stored("B.TXT", "damaged");
  // A given CRC that does not belong to the data. The entry lies between two good ones, so the
  // test sees both sides: A.TXT is done, C.TXT is never reached. The old B.TXT can only survive if
  // the expanded bytes stay away from the target until the CRC has been checked.
  bad.crc = 0x12345678;
  bad.crcGiven = true;
  Archive({Stored("A.TXT", "a"), bad, Stored("C.TXT", "c")});
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/B.TXT", "previous");
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_ERR_GENERAL);
  EXPECT_EQ(WalkEnd(), CX_ERR_CRC);
  EXPECT_EQ(ReadFile(scratch_ / "out/B.TXT"), "previous");
  EXPECT_FALSE(Exists(scratch_ / "out/C.TXT")) << "later entries are not processed";
  EXPECT_TRUE(Temporaries().empty());
}

// With CX_MODE_GO_ON a damaged entry is reported and passed over, and one
// walk reaches every entry after it; the run tells that one failed.
TEST_F(ExtractTest, GoingOnPassesOverEachDamagedEntryInOneWalk) {
  std::vector<EntryFields> entries;
  for (int i = 0; i < 10; ++i) {
    entries.push_back(Stored("E" + std::to_string(i) + ".TXT", "entry " + std::to_string(i)));
    // Damages entries 1, 4 and 7, three of the ten. E1.TXT has an older target that must survive,
    // while E4.TXT and E7.TXT have none and must not appear, so both cases of a failed entry are
    // covered.
    if (i % 3 == 1) {
      entries.back().crc = 0x12345678;
      entries.back().crcGiven = true;
    }
  }
  Archive(entries);
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/E1.TXT", "previous");
  EXPECT_EQ(Extract("a.arq", "*", "out", CX_MODE_READ_ONLY | CX_MODE_GO_ON), CX_ERR_GENERAL);
  EXPECT_EQ(CountOf(CX_MSG_RUN_START), 1) << "one walk";
  EXPECT_EQ(CountOf(CX_MSG_EXTRACTING), 10);
  EXPECT_EQ(CountOf(CX_ERR_CRC), 3);
  EXPECT_EQ(WalkEnd(), CX_END_OF_ARCHIVE);
  EXPECT_EQ(ReadFile(scratch_ / "out/E1.TXT"), "previous") << "a damaged entry replaces nothing";
  for (int i : {0, 2, 3, 5, 6, 8, 9})
    EXPECT_EQ(ReadFile(scratch_ / ("out/E" + std::to_string(i) + ".TXT")), "entry " + std::to_string(i));
  for (int i : {4, 7}) EXPECT_FALSE(Exists(scratch_ / ("out/E" + std::to_string(i) + ".TXT")));
  EXPECT_TRUE(Temporaries().empty());
}

// With CX_MODE_TEST every entry is expanded into a sink: the CRC is checked,
// nothing is made (no file, no directory, no temporary), no free space is
// needed and no target is asked about.
TEST_F(ExtractTest, TestingExpandsIntoASinkAndWritesNothing) {
  EntryFields bad = Stored("SUB/B.TXT", "damaged");
  bad.crc = 0x12345678;
  bad.crcGiven = true;
  Archive({Stored("SUB/A.TXT", "a"), bad, Stored("C.TXT", std::string(100000, 'c'))});
  // A drive far too small for C.TXT, holding a file of A.TXT's name.
  MakeDirs(scratch_ / "disk/SUB");
  WriteFile(scratch_ / "disk/SUB/A.TXT", "mine");
  testing_support::ScopedEnv drive("ARQ_DRIVE_A", scratch_ / "disk");
  // C.TXT needs 100000 bytes on a drive said to hold 1000. A run that writes files must refuse it;
  // a run that only tests must not even ask.
  testing_support::ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "1000");
  // Taken after the archive and the disk directory have been made, so any difference later comes
  // from the run. The list covers only the top level; the contents of disk are checked separately.
  std::vector<std::string> before = ListDir(scratch_.path());
  cxRegisterFunction(CX_PROC_CONFIRM, KeepExisting);
  confirmed.clear();
  // CX_MODE_GO_ON is needed here: without it the damaged SUB/B.TXT would end the walk before
  // C.TXT, the entry too big for the drive, was reached.
  int32_t mode = CX_MODE_READ_ONLY | CX_MODE_SUBDIRS | CX_MODE_GO_ON;
  EXPECT_EQ(Extract("a.arq", "*", "A:\\", mode | CX_MODE_TEST), CX_ERR_GENERAL);
  EXPECT_EQ(CountOf(CX_MSG_EXTRACTING), 3);
  EXPECT_EQ(CountOf(CX_MSG_EXPANDED), 3);
  EXPECT_EQ(CountOf(CX_ERR_CRC), 1);
  EXPECT_EQ(CountOf(CX_ERR_NO_SPACE), 0) << "a sink needs no room";
  EXPECT_EQ(ListDir(scratch_.path()), before) << "nothing was written";
  EXPECT_EQ(ListDir(scratch_ / "disk"), std::vector<std::string>{"SUB"});
  EXPECT_EQ(ReadFile(scratch_ / "disk/SUB/A.TXT"), "mine");
  EXPECT_TRUE(confirmed.empty()) << "no target is asked about";
  // The same run writing files asks about A.TXT and finds no room for C.TXT.
  notices.clear();
  // The counterpart that gives the first half its meaning: with the same archive, drive and
  // procedure, leaving out CX_MODE_TEST brings back both the question about A.TXT and the refusal
  // of C.TXT.
  EXPECT_EQ(Extract("a.arq", "*", "A:\\", mode), CX_ERR_GENERAL);
  EXPECT_EQ(CountOf(CX_ERR_NO_SPACE), 1);
  EXPECT_EQ(confirmed.size(), 1u);
}

TEST_F(ExtractTest, JobAfterARun) {
  Archive({Stored("A.TXT", "a")});
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  ASSERT_EQ(cxExtract("*", "out"), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  // A job can be run once. After the run it takes no more requests and cannot be run again, and
  // both calls answer as if no archive were open, although cxCloseArchive is still due.
  EXPECT_EQ(cxExtract("*", "out"), CX_ERR_NOT_ARCHIVE);
  EXPECT_EQ(cxProcessArchive(), CX_ERR_NOT_ARCHIVE);
  EXPECT_EQ(cxCloseArchive(), CX_OK);

  EntryFields bad = Stored("B.TXT", "b");
  bad.crc = 1;
  bad.crcGiven = true;
  Archive({bad});
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  ASSERT_EQ(cxExtract("*", "out"), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_ERR_GENERAL);
  EXPECT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_ERR_BUSY) << "a failed run leaves the job to close";
  EXPECT_EQ(cxCloseArchive(), CX_OK);
}

TEST_F(ExtractTest, NotificationResultSkipsExactlyThatEntry) {
  Archive({Stored("A.TXT", "a"), Stored("B.TXT", "b"), Stored("C.TXT", "c")});
  onNotice = [](CX_ENTRY *entry, int32_t code, int32_t) -> int16_t {
    // When this notice comes, szName already holds the target path, hence out\\B.TXT and not
    // B.TXT. An answer other than 0 skips the one entry, and the run still counts as a success.
    return code == CX_MSG_EXTRACTING && std::string(entry->szName) == "out\\B.TXT" ? 1 : 0;
  };
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_ / "out"), (std::set<std::string>{"A.TXT", "C.TXT"}));
}

// Requests are tried in the order they were queued and an entry goes to the first that matches.
// A.TXT fits both patterns but lands in first only; it is not extracted a second time.
TEST_F(ExtractTest, FirstMatchingRequestDecides) {
  Archive({Stored("A.TXT", "a"), Stored("B.DAT", "b")});
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  ASSERT_EQ(cxExtract("*.TXT", "first"), CX_OK);
  ASSERT_EQ(cxExtract("*", "second"), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_ / "first"), (std::set<std::string>{"A.TXT"}));
  EXPECT_EQ(FilesBelow(scratch_ / "second"), (std::set<std::string>{"B.DAT"}));
}

// Names and patterns mixed: the first in the list decides, whichever kind it is.
TEST_F(ExtractTest, FirstMatchingRequestDecidesBetweenNamesAndPatterns) {
  Archive({Stored("A.TXT", "a"), Stored("B.DAT", "b"), Stored("C.TXT", "c")});
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  ASSERT_EQ(cxExtract("b.dat", "name"), CX_OK);
  ASSERT_EQ(cxExtract("*", "pattern"), CX_OK);
  // Comes too late: the pattern queued before it has already taken C.TXT, so this request gets
  // nothing and its destination is not even created.
  ASSERT_EQ(cxExtract("C.TXT", "late"), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_ / "name"), (std::set<std::string>{"B.DAT"})) << "a name before a pattern";
  EXPECT_EQ(FilesBelow(scratch_ / "pattern"), (std::set<std::string>{"A.TXT", "C.TXT"})) << "a pattern before a name";
  EXPECT_FALSE(testing_support::Exists(scratch_ / "late"));
}

TEST_F(ExtractTest, DirectoryPartsAndMatching) {
  Archive({Stored("DIR/SUB/FILE.TXT", "deep"), Stored("FILE.TXT", "top")});
  // Without directory parts: a plain name matches the whole entry name only,
  // and the target is the base name.
  EXPECT_EQ(Extract("a.arq", "FILE.TXT", "flat"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "flat/FILE.TXT"), "top");
  EXPECT_EQ(FilesBelow(scratch_ / "flat"), (std::set<std::string>{"FILE.TXT"}));
  // With them: base names match, whatever directory the request names, and
  // the target keeps the entry's directories.
  EXPECT_EQ(Extract("a.arq", "OTHER\\file.txt", "tree", CX_MODE_READ_ONLY | CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "tree/DIR/SUB/FILE.TXT"), "deep");
  EXPECT_FALSE(Exists(scratch_ / "tree/FILE.TXT")) << "a single name: the walk ended after the first match";
}

TEST_F(ExtractTest, WithoutDirectoryPartsAPatternNamingAFolderSelectsTheEntriesStoredThere) {
  Archive({Stored("DIR/SUB/FILE.TXT", "deep"), Stored("FILE.TXT", "top"), Stored("DIR/SUB/B.TXT", "b"),
           Stored("OTHER/FILE.TXT", "other")});
  struct Case {
    const char *pattern, *destination;
    std::set<std::string> extracted;  // below the destination: base names
    const char *content;              // of FILE.TXT there, when extracted
  };
  // Each case has a destination of its own, so files of one cannot pass for the result of another.
  // A pattern that matches nothing still gives CX_OK: the run did what it was asked, and an empty
  // set is the expected outcome.
  for (const Case &c : {Case{"DIR/SUB/FILE.TXT", "one", {"FILE.TXT"}, "deep"},
                        Case{"dir\\sub\\file.txt", "case", {"FILE.TXT"}, "deep"},  // local form, any case
                        Case{"C:\\DIR\\SUB\\FILE.TXT", "drive", {"FILE.TXT"}, "deep"},
                        Case{"DIR/SUB/*.TXT", "pattern", {"FILE.TXT", "B.TXT"}, "deep"},
                        Case{"OTHER/FILE.TXT", "other", {"FILE.TXT"}, "other"},
                        Case{"NONE/FILE.TXT", "none", {}, nullptr},
                        Case{"SUB/FILE.TXT", "part", {}, nullptr}}) {  // a folder is named from the top
    EXPECT_EQ(Extract("a.arq", c.pattern, c.destination), CX_OK) << c.pattern;
    EXPECT_EQ(FilesBelow(scratch_ / c.destination), c.extracted) << c.pattern;
    if (c.content != nullptr) {
      EXPECT_EQ(ReadFile(scratch_ / c.destination + "/FILE.TXT"), c.content) << c.pattern;
    }
  }
  // Walked once, the archive is remembered: the same single name is found again.
  EXPECT_EQ(Extract("a.arq", "DIR/SUB/FILE.TXT", "again"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "again/FILE.TXT"), "deep");
}

TEST_F(ExtractTest, RequestNamesSkipDriveRootAndDotSteps) {
  // Two names that differ by the dot alone, once case is disregarded. If the leading ./ were
  // removed by stripping dots and slashes, the request would turn into profile and pick PROFILE
  // instead of .profile.
  Archive({Stored(".profile", "dot"), Stored("PROFILE", "plain")});
  EXPECT_EQ(Extract("a.arq", "./.profile", "out"), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_ / "out"), (std::set<std::string>{".profile"})) << "the leading dot stays";
  EXPECT_EQ(Extract("a.arq", "C:\\PROFILE", "other"), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_ / "other"), (std::set<std::string>{"PROFILE"}));
}

TEST_F(ExtractTest, NameWithoutWildcardIsNotAPattern) {
  // CAB.DLL comes first and has the same length. If each + stood for any one character, C++.DLL
  // would match it too and the wrong file would be extracted.
  Archive({Stored("CAB.DLL", "cab"), Stored("C++.DLL", "cpp")});
  EXPECT_EQ(Extract("a.arq", "C++.DLL", "out"), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_ / "out"), (std::set<std::string>{"C++.DLL"}));
}

class EscapeTest : public ExtractTest, public ::testing::WithParamInterface<const char *> {};

// The bad entry comes first, so GOOD.TXT shows that a refusal does not stop the walk or fail the
// run. The whole scratch tree is listed, not just dest, to catch a file that landed one level up;
// for absolute names, which point outside that tree, the two counts show the refusal.
TEST_P(EscapeTest, NameLeavingTheDestinationIsRefused) {
  MakeDirs(scratch_ / "dest");
  Archive({Stored(GetParam(), "evil"), Stored("GOOD.TXT", "good")});
  EXPECT_EQ(Extract("a.arq", "*", "dest", CX_MODE_READ_ONLY | CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_.path()), (std::set<std::string>{"a.arq", "dest/GOOD.TXT"}));
  EXPECT_EQ(CountOf(CX_MSG_EXTRACTING), 1) << "refused before it was offered";
  EXPECT_EQ(CountOf(CX_ERR_BAD_HEADER), 1) << "and the refusal is reported";
}

// Each name either has a .. step, starts at the root with either kind of separator, or carries a
// drive. In a/../../evil.txt one step down and two up end above the destination. C:evil.txt has a
// drive without a root, so testing for a leading separator alone would let it pass.
INSTANTIATE_TEST_SUITE_P(Names, EscapeTest,
                         ::testing::Values("../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "\\evil.txt",
                                           "C:evil.txt", "x:/evil.txt", "..", "dir/.."));

TEST_F(ExtractTest, SymbolicLinkAtTheTargetIsReplacedNotFollowed) {
  WriteFile(scratch_ / "outside.txt", "precious");
  MakeDirs(scratch_ / "out");
  ASSERT_EQ(symlink((scratch_ / "outside.txt").c_str(), (scratch_ / "out/A.TXT").c_str()), 0);
  Archive({Stored("A.TXT", "archived")});
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "outside.txt"), "precious");
  struct stat status;
  // lstat is essential: stat would follow a link that was still there and report the regular file
  // behind it, so the check would pass without the link having been replaced.
  ASSERT_EQ(lstat((scratch_ / "out/A.TXT").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(ReadFile(scratch_ / "out/A.TXT"), "archived");
}

TEST_F(ExtractTest, SymbolicLinkOnTheWayIsNotWrittenThrough) {
  MakeDirs(scratch_ / "elsewhere");
  MakeDirs(scratch_ / "out");
  ASSERT_EQ(symlink((scratch_ / "elsewhere").c_str(), (scratch_ / "out/DIR").c_str()), 0);
  // A link deeper down, and the first link named in another letter case.
  MakeDirs(scratch_ / "out/REAL");
  ASSERT_EQ(symlink((scratch_ / "elsewhere").c_str(), (scratch_ / "out/REAL/DEEP").c_str()), 0);
  Archive({Stored("DIR/F.TXT", "through the link"), Stored("OK.TXT", "ok"), Stored("REAL/DEEP/G.TXT", "deep"),
           Stored("dir/H.TXT", "in another case")});
  // Three of the four entries would pass through a link: DIR/F.TXT directly, REAL/DEEP/G.TXT one
  // level further down, and dir/H.TXT because dir finds the link DIR without regard to case. Each
  // is refused with CX_ERR_BAD_ARGUMENT, which gives the 3 below, and the run itself still
  // succeeds.
  EXPECT_EQ(Extract("a.arq", "*", "out", CX_MODE_READ_ONLY | CX_MODE_SUBDIRS), CX_OK);
  EXPECT_TRUE(ListDir(scratch_ / "elsewhere").empty());
  EXPECT_EQ(ReadFile(scratch_ / "out/OK.TXT"), "ok");
  EXPECT_EQ(CountOf(CX_ERR_BAD_ARGUMENT), 3);
}

TEST_F(ExtractTest, DestinationThatIsALinkIsUsed) {
  MakeDirs(scratch_ / "real");
  ASSERT_EQ(symlink((scratch_ / "real").c_str(), (scratch_ / "chosen").c_str()), 0);
  Archive({Stored("SUB/A.TXT", "a")});
  // The rule against links covers the directories that come from entry names, below the
  // destination. The destination itself is followed, so SUB is made inside real.
  EXPECT_EQ(Extract("a.arq", "*", "chosen", CX_MODE_READ_ONLY | CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "real/SUB/A.TXT"), "a") << "the caller's own choice of directory";
}

TEST_F(ExtractTest, SkippedExpansionKeepsTheTarget) {
  // An unknown method whose CRC field holds the preset: expansion passes it
  // over with CX_OK and writes nothing; the old target must survive.
  EntryFields unknown = Stored("A.TXT", "data");
  unknown.method = 7;
  unknown.crc = 0xFFFFFFFF;
  unknown.crcGiven = true;
  Archive({unknown, Stored("B.TXT", "b")});
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/A.TXT", "previous");
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  // Success with nothing written must be told apart from success with an empty file. If the two
  // were treated alike, the untouched temporary would replace A.TXT and the old content would be
  // lost.
  EXPECT_EQ(CountOf(CX_MSG_UNKNOWN_METHOD), 1);
  EXPECT_EQ(ReadFile(scratch_ / "out/A.TXT"), "previous");
  EXPECT_EQ(ReadFile(scratch_ / "out/B.TXT"), "b");
  EXPECT_TRUE(Temporaries().empty());
}

// A full drive, met for real on a small file system: the free-space check
// refuses an entry that cannot fit, and an entry whose writes fail when the
// room is taken while it is written leaves the old target as it was.
TEST_F(ExtractTest, FullDriveLeavesTheTarget) {
  // The file system used below has 262144 bytes. BIG.BIN with 400000 can never fit and has to be
  // refused by the check; MID.BIN with 150000 passes the check, so its failure has to come from a
  // write.
  Archive({Stored("BIG.BIN", RandomBytes(400000, 1)), Stored("MID.BIN", RandomBytes(150000, 2))});
  std::string archive = scratch_ / "a.arq";
  auto result = testing_support::RunOnSmallFileSystem(scratch_ / "small", 256 * 1024, [&](const std::string &dir,
                                                                                       std::string *why) {
    WriteFile(dir + "/BIG.BIN", "old big");
    WriteFile(dir + "/MID.BIN", "old mid");
    notices.clear();
    int16_t big = Extract(archive, "BIG.BIN", dir);
    // Refused means all three: the run reports a failure, the reason was lack of room, and the old
    // file is unchanged.
    bool refused = big == CX_ERR_GENERAL && CountOf(CX_ERR_NO_SPACE) == 1 && ReadFile(dir + "/BIG.BIN") == "old big";
    // Room for MID.BIN at the check, taken away after its first slice.
    std::string filler = dir + "/FILLER";
    onNotice = [&](CX_ENTRY *, int32_t code, int32_t value) -> int16_t {
      // A value above 0 means that part of the entry has been written, so the free-space check is
      // already behind. The filler's existence makes this happen once.
      if (code == CX_MSG_EXPANDING && value > 0 && !Exists(filler)) {
        FILE *f = fopen(filler.c_str(), "wb");
        std::string chunk(4096, 'f');
        // Fills the drive in steps of 4096 bytes until a step fails. Flushing after each step
        // matters: buffered bytes would seem to succeed, and the room would not really be gone
        // when the engine writes on.
        while (f != nullptr && fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && fflush(f) == 0) {
        }
        if (f != nullptr) fclose(f);
      }
      return 0;
    };
    int16_t mid = Extract(archive, "MID.BIN", dir);
    onNotice = nullptr;
    bool kept = mid == CX_ERR_GENERAL && ReadFile(dir + "/MID.BIN") == "old mid";
    *why = "big " + std::to_string(big) + " refused " + std::to_string(refused) + ", mid " + std::to_string(mid) +
           " kept " + std::to_string(kept) + ", temporaries " + std::to_string(HasTemporaries(dir));
    return refused && kept && !HasTemporaries(dir);
  });
  if (!result.ran) GTEST_SKIP() << result.message;
  EXPECT_TRUE(result.passed) << result.message;
}

TEST_F(ExtractTest, EmptyArchiveRunsAndWritesNothing) {
  Archive({});
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  EXPECT_EQ(WalkEnd(), CX_END_OF_ARCHIVE);
  // The destination directory is only made when an entry needs it, so a run without entries leaves
  // no empty directory behind.
  EXPECT_FALSE(Exists(scratch_ / "out"));
}

TEST_F(ExtractTest, CancelEndsTheWalkAfterTheEntry) {
  Archive({Stored("A.TXT", "a"), Stored("B.TXT", "b")});
  onNotice = [](CX_ENTRY *entry, int32_t code, int32_t) -> int16_t {
    // Cancelled when A.TXT has just been expanded. That entry is complete and is kept, B.TXT is
    // not begun, and the cancellation shows in the run end as CX_ABORTED while the run itself
    // returns CX_OK.
    if (code == CX_MSG_EXPANDED) entry->nStatus = CX_STATUS_ABORT;
    return 0;
  };
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  EXPECT_EQ(FilesBelow(scratch_ / "out"), (std::set<std::string>{"A.TXT"}));
  EXPECT_EQ(CountOf(CX_MSG_ABORTED), 1);
  EXPECT_EQ(WalkEnd(), CX_ABORTED);
}

TEST_F(ExtractTest, DamagedWalkEndIsPassedOn) {
  std::string bytes = EntryBytes(Stored("A.TXT", "a")) + "garbage!garbage!";
  WriteFile(scratch_ / "a.arq", bytes);
  EXPECT_EQ(Extract("a.arq", "*", "out"), CX_OK);
  // The run returns CX_OK although the walk met bytes that are no header. A caller that wants to
  // know whether the end of the archive was reached has to look at the value of CX_MSG_RUN_END.
  EXPECT_EQ(WalkEnd(), CX_ERR_BAD_HEADER);
  EXPECT_EQ(ReadFile(scratch_ / "out/A.TXT"), "a");
}

// Entries enciphered with a password, built with the engine's cipher.
EntryFields Enciphered(const std::string &name, const std::string &plain, const char *password) {
  // Enciphers a copy of the plain text in place and stores the result without compression. The CRC
  // and the check bytes are made from the enciphered data, not from the plain text.
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, password);
  std::string cipher = plain;
  cx_EncryptBlock(&keys, reinterpret_cast<unsigned char *>(cipher.data()), cipher.size());
  EntryFields fields = Stored(name, cipher);
  fields.flags |= CX_FLAG_ENCRYPTED;
  CX_ENTRY entry = {};
  entry.lCRC = testing_support::Crc32(cipher);
  // cx_MakeCheckBytes is given only the entry, so the password has to be set in the engine first.
  // It is forgotten straight afterwards, so the test starts without one. This also means that a
  // call of this function discards a password the test has set before.
  EXPECT_EQ(cxSetPassword(password), CX_OK);
  cx_MakeCheckBytes(&entry);
  cx_ForgetPassword();
  fields.check[0] = entry.abCheck[0];
  fields.check[1] = entry.abCheck[1];
  return fields;
}

TEST_F(ExtractTest, PasswordAskedOnceThroughTheNotification) {
  Archive({Enciphered("SECRET.TXT", "the secret", "pw-1"), Stored("OPEN.TXT", "open")});
  // Nobody answers the request for a password here. The engine asks once, reports the entry as
  // failed for lack of it, goes on to OPEN.TXT and still returns CX_OK.
  EXPECT_EQ(Extract("a.arq", "*", "none"), CX_OK);
  EXPECT_FALSE(Exists(scratch_ / "none/SECRET.TXT"));
  EXPECT_EQ(CountOf(CX_MSG_PASSWORD_NEEDED), 1);
  EXPECT_EQ(CountOf(CX_ERR_PASSWORD), 1);
  EXPECT_EQ(ReadFile(scratch_ / "none/OPEN.TXT"), "open");

  notices.clear();
  onNotice = [](CX_ENTRY *, int32_t code, int32_t) -> int16_t {
    // The password is set from inside the notice. The engine tests again when the handler returns,
    // so the entry is extracted in the same run and no password error is reported.
    if (code == CX_MSG_PASSWORD_NEEDED) {
      EXPECT_EQ(cxSetPassword("pw-1"), CX_OK);
    }
    return 0;
  };
  EXPECT_EQ(Extract("a.arq", "*", "given"), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "given/SECRET.TXT"), "the secret");
  EXPECT_EQ(CountOf(CX_ERR_PASSWORD), 0);
}

TEST_F(ExtractTest, TargetPathTooLongIsRefusedNotCut) {
  std::string deep;
  while (deep.size() < CX_PATH_SIZE) deep += "directory-name-of-some-length/";
  Archive({Stored("A.TXT", "a")});
  // The destination alone is already longer than a path may be. Cutting it to size would put the
  // file under another name, so the entry is refused before it is offered: no extracting notice,
  // one error, and the run goes on.
  EXPECT_EQ(Extract("a.arq", "*", deep), CX_OK);
  EXPECT_EQ(CountOf(CX_MSG_EXTRACTING), 0);
  EXPECT_EQ(CountOf(CX_ERR_BAD_ARGUMENT), 1);
  EXPECT_EQ(FilesBelow(scratch_.path()), (std::set<std::string>{"a.arq"}));
}

// ---------------------------------------------------------------------------
// Hostile archives
// ---------------------------------------------------------------------------

struct HostileCase {
  const char *what;
  std::string bytes;
  int16_t run;  // result of the run that extracts everything
};

// gtest finds this by its name and uses it to print the parameter. Without it a failing case would
// show the raw bytes of the structure instead of its description.
void PrintTo(const HostileCase &c, std::ostream *out) { *out << c.what; }

// Overwrites width bytes from position at with value, lowest byte first, in a copy of the archive.
// The value 255 with width 2 at position 6 writes FF 00; 0x7FFFFFF0 with width 4 writes F0 FF FF
// 7F. The caller must keep at + width within the string.
std::string WithField(std::string bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

const std::string kGood = EntryBytes(Stored("GOOD.TXT", "good data"));  // name 8: fixed part at 16

// Each case pairs damaged bytes with the result the run must give. The oversized entries carry
// only a few real bytes while they declare billions or millions, so nothing may be reserved or
// written on the word of the header alone.
std::vector<HostileCase> HostileCases() {
  EntryFields bigOriginal = Stored("HUGE.BIN", "tiny");
  bigOriginal.method = 2;
  bigOriginal.originalSize = 0xFFFFFFF0u;
  EntryFields storedMismatch = Stored("ODD.BIN", "abcdef");
  storedMismatch.originalSize = 3000000;
  std::string end = testing_support::EndRecord();
  // Positions follow from kGood: the name length is at 6, the 8 bytes of the name at 8 to 15, and
  // the fixed part starts at 16. Cutting after 12 bytes therefore leaves half the name, and
  // cutting after 20 leaves the whole name and 4 bytes of the fixed part.
  return {
      {"name length 255", WithField(kGood, 6, 255, 2) + end, CX_OK},
      {"name length 65535", WithField(kGood, 6, 65535, 2) + end, CX_OK},
      {"cut in the name", kGood.substr(0, 12), CX_OK},
      {"cut in the fixed part", kGood.substr(0, 20), CX_ERR_GENERAL},
      {"data beyond the end", WithField(kGood, 16 + 10, 0x7FFFFFF0, 4) + end, CX_ERR_GENERAL},
      {"extra field beyond the end", WithField(kGood, 16 + 31, 65535, 2) + end, CX_ERR_GENERAL},
      {"huge original size", EntryBytes(bigOriginal) + end, CX_ERR_GENERAL},
      {"stored sizes that differ", EntryBytes(storedMismatch) + end, CX_ERR_GENERAL},
      {"compressed garbage", EntryBytes([] {
         // Random bytes passed off as compressed data that should give 20000 bytes: the expansion
         // has to end with an error, whatever codes the bytes happen to form.
         EntryFields e = Stored("NOISE.BIN", RandomBytes(5000, 21));
         e.method = 2;
         e.originalSize = 20000;
         return e;
       }()) + end,
       CX_ERR_GENERAL},
      {"signature and nothing", std::string("\x67\x57\x04\x01", 4), CX_OK},
  };
}

class HostileTest : public ExtractTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTest, GivesItsResultAndLeavesNothingBehind) {
  const HostileCase &c = GetParam();
  WriteFile(scratch_ / "a.arq", c.bytes);
  MakeDirs(scratch_ / "out");
  // Extract returns the open's error if there is one, so each case also states that the archive
  // opens. What is wrong with it comes out in the run.
  EXPECT_EQ(Extract("a.arq", "*", "out", CX_MODE_READ_ONLY | CX_MODE_SUBDIRS), c.run);
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_EQ(FilesBelow(scratch_.path()).count("a.arq"), 1u);
  // What a case leaves behind is not laid down, only where: apart from the archive itself, files
  // may exist below out and nowhere else.
  for (const std::string &file : FilesBelow(scratch_.path()))
    EXPECT_TRUE(file == "a.arq" || file.rfind("out/", 0) == 0) << file;
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileTest, ::testing::ValuesIn(HostileCases()));

// Found by fuzzing "arq x" (a run that took too long): an entry of a 1 KB
// file declares 32 MB of stored bytes and over 3 GB of output. The format
// lets it expand that far (a block size of 0 with a code of one symbol
// costs no bits per byte), so what bounds it is the free-space test: on a
// drive with less room the entry is refused before a byte is written.
TEST_F(ExtractTest, TinyFileDeclaringGigabytesMeetsTheFreeSpaceTest) {
  const std::string fixture = ARQ_SOURCE_DIR "/tests/data/regress/stored_size_past_the_file_end.arq";
  MakeDirs(scratch_ / "diskette");
  testing_support::ScopedEnv drive("ARQ_DRIVE_A", scratch_ / "diskette");
  testing_support::ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "1000000");
  EXPECT_EQ(Extract(fixture, "*", "A:\\"), CX_ERR_GENERAL);
  ASSERT_EQ(CountOf(CX_ERR_NO_SPACE), 1);
  EXPECT_EQ(CountOf(CX_MSG_EXPANDING), 0);
  EXPECT_EQ(ListDir(scratch_ / "diskette"), std::vector<std::string>{});
}

// Random damage to a real archive: whatever the bytes, the run ends, writes
// only complete files below the destination and leaves no temporary file.
TEST_F(ExtractTest, RandomDamageIsSurvived) {
  std::string original = ReadFile(std::string(ARQ_TESTDATA) + "/subdirs.arq") +
                         ReadFile(std::string(ARQ_TESTDATA) + "/encrypted.arq");
  // A fixed start value makes the damage the same in every run, so a round number from a failure
  // message is enough to repeat it. The lowest 8 bits of the state are dropped because they repeat
  // soonest.
  uint32_t state = 2024;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // With a password set, enciphered entries are worked on instead of being passed over, so the
  // damage reaches the deciphering as well.
  ASSERT_EQ(cxSetPassword("Secret-42"), CX_OK);
  for (int round = 0; round < 150; ++round) {
    std::string bytes = original;
    int changes = 1 + static_cast<int>(next() % 8);
    for (int i = 0; i < changes; ++i) bytes[next() % bytes.size()] = static_cast<char>(next());
    // Every fifth round also cuts the file, to anything from 0 bytes to one less than its size; an
    // empty file is among the possible cases.
    if (round % 5 == 0) bytes.resize(next() % bytes.size());
    WriteFile(scratch_ / "a.arq", bytes);
    // A directory for each round, so that files from earlier rounds are not met as existing
    // targets.
    std::string out = "out" + std::to_string(round);
    int16_t run = Extract("a.arq", "*", out, CX_MODE_READ_ONLY | CX_MODE_SUBDIRS);
    // Damage may go unnoticed, fail an entry or spoil the recognition of the archive; the last of
    // these comes from the open. Any other code counts as a defect.
    EXPECT_TRUE(run == CX_OK || run == CX_ERR_GENERAL || run == CX_ERR_NOT_ARCHIVE) << round << ": " << run;
    ASSERT_TRUE(Temporaries().empty()) << round;
    for (const std::string &file : FilesBelow(scratch_.path()))
      ASSERT_TRUE(file == "a.arq" || file.rfind("out", 0) == 0) << round << ": " << file;
  }
}

// ---------------------------------------------------------------------------
// Rewriting runs: deleting entries
// ---------------------------------------------------------------------------

class DeleteTest : public ProcessTest {
 protected:
  // Runs an updating job (mode 0) and returns the run's result; the close's result goes to closed.
  // The two are separate because the rewritten archive takes the old one's place only at the
  // close: a run can give CX_OK while the close refuses. If the open fails, closed is not touched.
  int16_t Delete(const std::string &archive, const std::vector<std::string> &patterns, int16_t *closed = nullptr) {
    int16_t opened = cxOpenArchive(archive.c_str(), 0);
    if (opened != CX_OK) return opened;
    for (const std::string &pattern : patterns) EXPECT_EQ(cxDelete(pattern.c_str()), CX_OK);
    int16_t run = cxProcessArchive();
    int16_t close = cxCloseArchive();
    if (closed != nullptr) *closed = close;
    return run;
  }
  // Identifies the file behind a name, 0 if there is none. A rewritten archive is a new file put
  // in the old one's place, so an equal number means that the archive was not replaced.
  ino_t Inode(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  }
};

TEST_F(DeleteTest, DeletedEntryIsGoneAndTheOthersAreUnchanged) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("A.TXT", "a"), Stored("B.TXT", "bb"), Stored("C.TXT", "ccc")}));
  int16_t closed = 1;
  EXPECT_EQ(Delete("a.arq", {"b.txt"}, &closed), CX_OK);
  EXPECT_EQ(closed, CX_OK);
  // Compared with an archive built without B.TXT, byte for byte: the entries that stay must be
  // carried over exactly, headers included, and the end record written anew.
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), ArchiveBytes({Stored("A.TXT", "a"), Stored("C.TXT", "ccc")}));
  EXPECT_EQ(CountOf(CX_MSG_DELETING), 1);
  EXPECT_TRUE(Temporaries().empty());
}

// A notification procedure keeps a matched entry by refusing CX_MSG_DELETING.
TEST_F(DeleteTest, RefusedDeletionKeepsTheEntry) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("S/TWO", "s"), Stored("T/TWO", "t")}));
  onNotice = [](CX_ENTRY *entry, int32_t code, int32_t) -> int16_t {
    return code == CX_MSG_DELETING && strcmp(entry->szName, "T\\TWO") == 0 ? 1 : 0;
  };
  EXPECT_EQ(Delete("a.arq", {"??TWO"}), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), ArchiveBytes({Stored("T/TWO", "t")}));
  EXPECT_EQ(CountOf(CX_MSG_DELETING), 2) << "both matched";
}

TEST_F(DeleteTest, DeleteMatchingNothingLeavesTheArchive) {
  std::string bytes = ArchiveBytes({Stored("A.TXT", "a")});
  WriteFile(scratch_ / "a.arq", bytes);
  // A rewrite with nothing to delete would produce the same bytes, so the content alone cannot
  // show whether one took place. The inode can.
  ino_t before = Inode(scratch_ / "a.arq");
  EXPECT_EQ(Delete("a.arq", {"Z*"}), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), bytes);
  EXPECT_EQ(Inode(scratch_ / "a.arq"), before) << "not replaced";
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(DeleteTest, EncipheredEntryNeedsItsPassword) {
  std::string bytes = ArchiveBytes({Enciphered("S.TXT", "secret", "pw"), Stored("P.TXT", "plain")});
  WriteFile(scratch_ / "a.arq", bytes);
  EXPECT_EQ(Delete("a.arq", {"*"}), CX_OK);
  EXPECT_EQ(CountOf(CX_ERR_PASSWORD), 1);
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), ArchiveBytes({Enciphered("S.TXT", "secret", "pw")})) << "only P.TXT went";
  // Set only after the last use of Enciphered, in the comparison above, because that function
  // forgets the engine's password. Placed earlier, it would be gone before the deletion.
  ASSERT_EQ(cxSetPassword("pw"), CX_OK);
  EXPECT_EQ(Delete("a.arq", {"S.TXT"}), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), ArchiveBytes({}));
}

TEST_F(DeleteTest, RunThatLostEntriesKeepsTheOldArchive) {
  // No end record: the walk ends at a damaged header, so the new archive
  // would lack whatever followed; the old one stays.
  std::string bytes = EntryBytes(Stored("A.TXT", "a")) + EntryBytes(Stored("B.TXT", "b")) + "broken..";
  WriteFile(scratch_ / "a.arq", bytes);
  int16_t closed = 0;
  // The run succeeds and only the close reports the failure, so a caller that deletes entries must
  // check the close as well.
  EXPECT_EQ(Delete("a.arq", {"A.TXT"}, &closed), CX_OK);
  EXPECT_EQ(closed, CX_ERR_GENERAL);
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), bytes);
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(DeleteTest, CancelledRewriteKeepsTheOldArchive) {
  std::string bytes = ArchiveBytes({Stored("A.TXT", "a"), Stored("B.TXT", std::string(20000, 'b'))});
  WriteFile(scratch_ / "a.arq", bytes);
  onNotice = [](CX_ENTRY *entry, int32_t code, int32_t) -> int16_t {
    // Cancelled while B.TXT is carried over, after A.TXT has already been dropped. Putting the new
    // archive in place now would lose B.TXT, so the close fails and the old archive stays.
    if (code == CX_MSG_COPYING && std::string(entry->szName) == "B.TXT") entry->nStatus = CX_STATUS_ABORT;
    return 0;
  };
  int16_t closed = 0;
  EXPECT_EQ(Delete("a.arq", {"A.TXT"}, &closed), CX_OK);
  EXPECT_EQ(closed, CX_ERR_GENERAL);
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), bytes);
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(DeleteTest, ExtractedEntryIsCarriedOverWhole) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("DIR/KEEP.TXT", "keep"), Stored("GONE.TXT", "gone")}));
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_SUBDIRS), CX_OK);
  // Extracts one entry and deletes another in the same rewriting run. While an entry is extracted
  // its name field holds the target path, so the stored name has to be back before the header is
  // written to the new archive. KEEP.TXT would otherwise be carried over as out\\DIR\\KEEP.TXT or
  // without its directories.
  ASSERT_EQ(cxExtract("KEEP.TXT", "out"), CX_OK);
  ASSERT_EQ(cxDelete("GONE.TXT"), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  ASSERT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out/DIR/KEEP.TXT"), "keep");
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), ArchiveBytes({Stored("DIR/KEEP.TXT", "keep")}))
      << "under its own name, directories included";
}

TEST_F(DeleteTest, ReadOnlyJobDeletesNothing) {
  std::string bytes = ArchiveBytes({Stored("A.TXT", "a")});
  WriteFile(scratch_ / "a.arq", bytes);
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY), CX_OK);
  // The request is accepted, but a job opened read-only does not act on it: no deletion is
  // announced and the archive is not rewritten.
  ASSERT_EQ(cxDelete("*"), CX_OK);
  EXPECT_EQ(cxProcessArchive(), CX_OK);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), bytes);
  EXPECT_EQ(CountOf(CX_MSG_DELETING), 0);
}

TEST_F(DeleteTest, SpannedArchiveRefusesTheRequest) {
  std::string base = std::string(ARQ_TESTDATA) + "/spanned/disk1";
  testing_support::TempDir diskette;
  // Works on a copy of the first diskette in a directory of its own, so the reference data cannot
  // be changed and any temporary file on the drive would show in the final listing.
  WriteFile(diskette / "SPAN.ARQ", ReadFile(base + "/SPAN.ARQ"));
  testing_support::ScopedEnv driveA("ARQ_DRIVE_A", diskette.path());
  std::string before = ReadFile(diskette / "SPAN.ARQ");
  EXPECT_EQ(Delete("A:\\SPAN.ARQ", {"A.TXT"}), CX_OK);
  EXPECT_EQ(CountOf(CX_ERR_NOT_SUPPORTED), 1);
  EXPECT_EQ(ReadFile(diskette / "SPAN.ARQ"), before);
  EXPECT_EQ(ListDir(diskette.path()), (std::vector<std::string>{"SPAN.ARQ"}));
}

// ---------------------------------------------------------------------------
// Rewriting runs: adding files
// ---------------------------------------------------------------------------

class AddTest : public ProcessTest {
 protected:
  // Adds the patterns to the archive in an updating job; the close's result.
  int16_t Add(const std::string &archive, const std::vector<std::string> &patterns, int32_t mode = 0,
              int16_t *run = nullptr) {
    // Opens for updating; a name that does not exist yet begins a new archive. The close's result
    // is returned because it tells whether the new archive was put in place; the run's result is
    // handed out only on request.
    int16_t opened = cxOpenArchive(archive.c_str(), mode);
    if (opened != CX_OK) return opened;
    for (const std::string &pattern : patterns) EXPECT_EQ(cxAdd(pattern.c_str()), CX_OK) << pattern;
    int16_t ran = cxProcessArchive();
    if (run != nullptr) *run = ran;
    return cxCloseArchive();
  }
  // The stored names of an archive, in order.
  std::vector<std::string> Names(const std::string &archive) {
    // Reads the headers with cxFirst and cxNext on a handle of its own, without a job, so it can
    // be used between jobs. Names appear as the engine holds them, with backslashes. The list ends
    // at the first result other than CX_OK, whether that is the end record or damage.
    std::vector<std::string> names;
    CX_ENTRY entry = {};
    entry.hIn = cxOpenFile(archive.c_str(), CX_OPEN_READ);
    for (int16_t r = cxFirst(&entry); r == CX_OK; r = cxNext(&entry)) names.push_back(entry.szName);
    cxCloseFile(entry.hIn);
    return names;
  }
  // Extracts everything (with directory parts) into directory.
  void ExtractAll(const std::string &archive, const std::string &directory) {
    EXPECT_EQ(Extract(archive, "*", directory, CX_MODE_READ_ONLY | CX_MODE_SUBDIRS), CX_OK);
  }
};

std::string Text(size_t lines, const std::string &word) {
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += word + " line " + std::to_string(i) + "\n";
  return text;
}

TEST_F(AddTest, AddedFilesReadBack) {
  MakeDirs(scratch_ / "src/sub");
  WriteFile(scratch_ / "src/a.txt", Text(500, "alpha"));
  WriteFile(scratch_ / "src/sub/b.bin", std::string(3000, '\x01') + Text(100, "beta"));
  WriteFile(scratch_ / "src/empty", "");
  ASSERT_EQ(Add("new.arq", {"src\\*"}, CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(Sorted(Names("new.arq")), (std::vector<std::string>{"src\\a.txt", "src\\empty", "src\\sub\\b.bin"}))
      << "paths below the current directory";
  ExtractAll("new.arq", "out");
  EXPECT_EQ(ReadFile(scratch_ / "out/src/a.txt"), Text(500, "alpha"));
  EXPECT_EQ(ReadFile(scratch_ / "out/src/sub/b.bin"), std::string(3000, '\x01') + Text(100, "beta"));
  EXPECT_EQ(ReadFile(scratch_ / "out/src/empty"), "");
  EXPECT_TRUE(Temporaries().empty());
  // Each pattern gets one notice when it has been worked off, with the number of files it added.
  // One pattern found three files, the empty one included.
  std::vector<int32_t> added;
  for (const Notice &n : notices)
    if (n.code == CX_MSG_PATTERN_ADDED) added.push_back(n.value);
  EXPECT_EQ(added, (std::vector<int32_t>{3}));
}

TEST_F(AddTest, WithoutDirectoryPartsBaseNamesAreStored) {
  MakeDirs(scratch_ / "elsewhere/deeper");
  WriteFile(scratch_ / "elsewhere/deeper/x.c", "int x;\n");
  ASSERT_EQ(Add("a.arq", {(scratch_ / "elsewhere/deeper/x.c")}), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"x.c"}));
}

TEST_F(AddTest, ReplacingPutsTheNewEntryFirst) {
  WriteFile(scratch_ / "keep.txt", "keep");
  WriteFile(scratch_ / "file.txt", "version 1");
  ASSERT_EQ(Add("a.arq", {"keep.txt", "file.txt"}), CX_OK);
  WriteFile(scratch_ / "file.txt", "version 2");
  notices.clear();
  // The pattern finds file.txt without regard to case, and the entry is stored under the file's
  // own spelling. New entries are written first and the old ones carried over after them, leaving
  // out the one just replaced: that is why file.txt now stands before keep.txt.
  ASSERT_EQ(Add("a.arq", {"FILE.TXT"}), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"file.txt", "keep.txt"}));
  EXPECT_EQ(CountOf(CX_MSG_REPLACING), 1);
  ExtractAll("a.arq", "out");
  EXPECT_EQ(ReadFile(scratch_ / "out/file.txt"), "version 2");
}

// On this host README and readme are two files: naming one adds that one,
// and replacing it keeps the other's entry.
TEST_F(AddTest, NamesDifferingInCaseAreDifferentFiles) {
  MakeDirs(scratch_ / "src");
  WriteFile(scratch_ / "src/README", "upper 1");
  WriteFile(scratch_ / "src/readme", "lower");
  ASSERT_EQ(Add("a.arq", {"src/*"}, CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(Sorted(Names("a.arq")), (std::vector<std::string>{"src\\README", "src\\readme"}));
  WriteFile(scratch_ / "src/README", "upper 2");
  notices.clear();
  ASSERT_EQ(Add("a.arq", {"src/README"}, CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"src\\README", "src\\readme"})) << "one file added, none lost";
  EXPECT_EQ(CountOf(CX_MSG_REPLACING), 1);
  // CX_MODE_EXACT_NAMES is needed to get both files back. By default targets are found without
  // regard to case, so readme would be written over README and only one file would remain.
  EXPECT_EQ(Extract("a.arq", "*", "out", CX_MODE_READ_ONLY | CX_MODE_SUBDIRS | CX_MODE_EXACT_NAMES), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out/src/README"), "upper 2");
  EXPECT_EQ(ReadFile(scratch_ / "out/src/readme"), "lower");
  notices.clear();
  ASSERT_EQ(Add("b.arq", {"src/README"}, CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(Names("b.arq"), (std::vector<std::string>{"src\\README"}));
  EXPECT_EQ(CountOf(CX_MSG_REPLACING), 0) << "src/readme is another file's entry";
}

// A pattern that names an existing file as given adds that file alone, even
// when its name holds wildcard characters.
TEST_F(AddTest, AnExistingNameIsTakenAsItIs) {
  WriteFile(scratch_ / "a[1].txt", "brackets");
  WriteFile(scratch_ / "a1.txt", "plain");
  // Read as a pattern, a[1].txt means a1.txt, which also exists, and does not match itself. The
  // name is therefore looked for as it stands first, and only when there is no such file is it
  // used as a pattern. The same holds when the old entry is replaced.
  ASSERT_EQ(Add("a.arq", {"a[1].txt"}), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"a[1].txt"}));
  ASSERT_EQ(Add("a.arq", {"a[1].txt"}), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"a[1].txt"})) << "replaced, though the pattern does not match it";
  ASSERT_EQ(Add("b.arq", {"a[0-9].txt"}), CX_OK);
  EXPECT_EQ(Names("b.arq"), (std::vector<std::string>{"a1.txt"})) << "a pattern still matches";
}

// cxAddFrom takes names relative to the directory it names and stores them
// as given, wherever the current directory is; an update replaces them.
TEST_F(AddTest, AddFromStoresNamesRelativeToItsDirectory) {
  MakeDirs(scratch_ / "deep/dir/sub");
  WriteFile(scratch_ / "deep/dir/f.txt", "f");
  WriteFile(scratch_ / "deep/dir/sub/g.txt", "g");
  // Runs one job on a.arq with pairs of name and directory. The archive is kept from call to call,
  // so the lists of names below show the effect of each call on what the earlier ones left.
  auto addFrom = [](const std::vector<std::pair<std::string, std::string>> &requests, int32_t mode) {
    EXPECT_EQ(cxOpenArchive("a.arq", mode), CX_OK);
    for (const auto &request : requests)
      EXPECT_EQ(cxAddFrom(request.first.c_str(), request.second.c_str()), CX_OK) << request.first;
    EXPECT_EQ(cxProcessArchive(), CX_OK);
    EXPECT_EQ(cxCloseArchive(), CX_OK);
  };
  addFrom({{"dir/f.txt", "deep"}}, CX_MODE_SUBDIRS);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"dir\\f.txt"}));
  addFrom({{"dir/*", scratch_ / "deep"}}, CX_MODE_SUBDIRS);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"dir\\f.txt", "dir\\sub\\g.txt"})) << "f.txt replaced";
  // The scratch path without its leading slash and with backslashes: the form in which a file
  // added relative to / is stored. A scratch directory /tmp/x would give tmp\\x\\deep\\dir\\f.txt.
  std::string root = scratch_.path().substr(1);
  std::replace(root.begin(), root.end(), '/', '\\');
  addFrom({{scratch_.path().substr(1) + "/deep/dir/f.txt", "/"}}, CX_MODE_SUBDIRS);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{root + "\\deep\\dir\\f.txt", "dir\\f.txt", "dir\\sub\\g.txt"}));
  WriteFile(scratch_ / "deep/dir/f.txt", "f2");
  addFrom({{"f.txt", scratch_ / "deep/dir"}}, 0);
  EXPECT_EQ(Names("a.arq").front(), "f.txt") << "without directory parts, the base name";
  addFrom({{"f.txt", scratch_ / "deep/dir"}}, 0);
  // Still four: f.txt and the three names with directories. The second request replaced the entry
  // f.txt, and dir\\f.txt, although made from the same file, is a different name and stays.
  EXPECT_EQ(Names("a.arq").size(), 4u) << "and replaced by its name";
  ASSERT_EQ(cxOpenArchive("b.arq", 0), CX_OK);
  // An empty directory is refused even with a job open, while a missing job is reported as
  // CX_ERR_NOT_ARCHIVE below, where the directory is a valid one.
  EXPECT_EQ(cxAddFrom("x", ""), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_EQ(cxAddFrom("x", "."), CX_ERR_NOT_ARCHIVE);
}

TEST_F(AddTest, PatternMatchingNoFileKeepsTheEntries) {
  MakeDirs(scratch_ / "empty");
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("X.TXT", "x"), Stored("Y.DAT", "y")}));
  ASSERT_EQ(Add("a.arq", {"empty\\*.TXT"}), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"X.TXT", "Y.DAT"})) << "nothing added, nothing dropped";
  std::vector<Notice> patterns;
  for (const Notice &n : notices)
    if (n.code == CX_MSG_PATTERN_ADDED) patterns.push_back(n);
  ASSERT_EQ(patterns.size(), 1u);
  // A pattern that finds nothing still gets its notice, with 0 files and the pattern itself in the
  // name field. This is how an application learns that a request had no effect.
  EXPECT_EQ(patterns[0].value, 0);
  EXPECT_EQ(patterns[0].name, "empty\\*.TXT");
}

TEST_F(AddTest, TheArchiveIsNeverAddedToItself) {
  WriteFile(scratch_ / "data.txt", "data");
  ASSERT_EQ(Add("self.arq", {"data.txt"}), CX_OK);
  // The link has another name than the archive, so comparing names is not enough to keep the
  // archive out of itself: the file behind the name has to be compared. The pattern * finds
  // data.txt, the archive and this link, and only data.txt may be stored.
  ASSERT_EQ(symlink((scratch_ / "self.arq").c_str(), (scratch_ / "alias.txt").c_str()), 0);
  ASSERT_EQ(Add("self.arq", {"*"}), CX_OK);
  EXPECT_EQ(Sorted(Names("self.arq")), (std::vector<std::string>{"data.txt"}))
      << "neither the archive, its temporary archive, nor a link to it";
}

TEST_F(AddTest, PrefixCountsOnlyAtADirectoryBoundary) {
  MakeDirs(scratch_ / "proj");
  MakeDirs(scratch_ / "project2");
  WriteFile(scratch_ / "project2/a.c", "a");
  // The current directory ends in proj and the file lies in project2, so as plain strings the one
  // path begins with the other. Cutting off that beginning would store ect2\\a.c. The file is in
  // fact outside the current directory and gets its base name.
  testing_support::ScopedCwd inProject(scratch_ / "proj");
  ASSERT_EQ(Add("a.arq", {"..\\project2\\*.c"}, CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"a.c"})) << "not cut in the middle of a name";
}

TEST_F(AddTest, LeadingDotOfANameStays) {
  WriteFile(scratch_ / ".profile", "dot");
  ASSERT_EQ(Add("a.arq", {".\\.profile"}), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{".profile"}));
}

TEST_F(AddTest, OnlyRegularFilesAreAdded) {
  MakeDirs(scratch_ / "mixed/dir");
  WriteFile(scratch_ / "mixed/file", "f");
  // Opening a FIFO for reading waits until something opens it for writing, which never happens
  // here. The kind of file must therefore be known before it is opened, or the run would hang.
  ASSERT_EQ(mkfifo((scratch_ / "mixed/fifo").c_str(), 0600), 0);
  ASSERT_EQ(Add("a.arq", {"mixed\\*"}), CX_OK) << "a FIFO does not block the run";
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"file"}));
  EXPECT_EQ(CountOf(CX_ERR_FILE_NOT_FOUND), 0) << "passed over quietly";
  EXPECT_EQ(CountOf(CX_ERR_READ), 0);
}

// A listed file that cannot be read is a failure of its own (a file that
// vanished after it was listed is reported the same way, as not found); the
// run goes on. Without the right to read it: as root, in a child that has
// given up root.
TEST_F(AddTest, UnreadableFileIsAFailureOfItsOwn) {
  MakeDirs(scratch_ / "shared");
  // The directories are opened up so that the unprivileged user of the child process below can
  // reach them and create the archive in shared.
  chmod(scratch_.path().c_str(), 0755);
  chmod((scratch_ / "shared").c_str(), 0777);
  WriteFile(scratch_ / "shared/secret.txt", "secret", 0000);
  WriteFile(scratch_ / "shared/open.txt", "open", 0644);
  std::string dir = scratch_ / "shared";
  // Returns its verdict instead of using EXPECT: it may run in a forked child, where a failed
  // expectation would be recorded in the child's copy of gtest and never reach the parent.
  auto check = [&]() {
    testing_support::ScopedCwd inShared(dir);
    notices.clear();
    int16_t closed = Add("a.arq", {"*.txt"});
    std::vector<std::string> names = Names("a.arq");
    return closed == CX_OK && names == std::vector<std::string>{"open.txt"} && CountOf(CX_ERR_READ) == 1;
  };
  // Root reads files whatever their mode, so the missing permission has an effect only for another
  // user. Without root the check can run right here.
  if (geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    // The group is given up first: once the user is no longer root, the process has no right to
    // change its group.
    bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
    // The exit code carries the verdict: 77 when root could not be given up, which the parent
    // turns into a skipped test, 0 for success, 1 for failure. _exit leaves at once, so the child
    // neither tears down the fixture nor flushes output copied from the parent.
    _exit(!dropped ? 77 : check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "could not give up root";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A file that shrinks while it is being compressed (another program cuts
// it): whatever becomes of its entry, the archive stays sound.
TEST_F(AddTest, FileCutWhileAddedLeavesASoundArchive) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("OLD.TXT", "old")}));
  WriteFile(scratch_ / "big.txt", Text(30000, "eta"));
  WriteFile(scratch_ / "next.txt", "next");
  std::string big = scratch_ / "big.txt";
  onNotice = [&](CX_ENTRY *entry, int32_t code, int32_t value) -> int16_t {
    // Cuts the file once part of it has been read, so the size taken at the start no longer holds.
    if (code == CX_MSG_ADDING && value > 0 && std::string(entry->szName) == "big.txt") truncate(big.c_str(), 1000);
    return 0;
  };
  // The result is not checked, as the entry may be stored short or dropped. What counts is that
  // the resulting archive can be walked to its end, with each entry's CRC in order and the old
  // entry still there.
  Add("a.arq", {"big.txt", "next.txt"});
  onNotice = nullptr;
  notices.clear();
  MakeDirs(scratch_ / "check");
  EXPECT_EQ(Extract("a.arq", "*", "check"), CX_OK) << "every entry expands with its CRC";
  EXPECT_EQ(WalkEnd(), CX_END_OF_ARCHIVE);
  EXPECT_EQ(ReadFile(scratch_ / "check/OLD.TXT"), "old");
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(AddTest, NameTooLongIsRefusedAndTheRunGoesOn) {
  // Grows by 10 characters from 1, so it stops at 261, and with /long.txt the path has 270. That
  // is more than an entry name may hold, while the file system accepts it. Both files match the
  // pattern, and only the short one is stored.
  std::string deep = "d";
  while (deep.size() < 260) deep += "/directory";
  MakeDirs(scratch_ / deep);
  WriteFile(scratch_ / (deep + "/long.txt"), "long");
  WriteFile(scratch_ / "short.txt", "short");
  ASSERT_EQ(Add("a.arq", {"*.txt"}, CX_MODE_SUBDIRS), CX_OK);
  EXPECT_EQ(Names("a.arq"), (std::vector<std::string>{"short.txt"}));
  EXPECT_EQ(CountOf(CX_ERR_BAD_ARGUMENT), 1);
  ExtractAll("a.arq", "out");
  EXPECT_EQ(ReadFile(scratch_ / "out/short.txt"), "short") << "a sound archive";
}

// Adding to an archive on a full drive: the old archive stays, nothing is
// left behind, and the failure is reported.
TEST_F(AddTest, FullDriveKeepsTheOldArchive) {
  std::string old = ArchiveBytes({Stored("OLD.TXT", Text(50, "old"))});
  // Random content, because compression must not bring it down to something that fits: 600000
  // bytes against a file system of 262144. The source file lies outside the small file system,
  // where only the archive is.
  WriteFile(scratch_ / "big.bin", RandomBytes(600000, 3));
  std::string big = scratch_ / "big.bin";
  auto result = testing_support::RunOnSmallFileSystem(scratch_ / "small", 256 * 1024, [&](const std::string &dir,
                                                                                       std::string *why) {
    WriteFile(dir + "/a.arq", old);
    notices.clear();
    int16_t closed = Add(dir + "/a.arq", {big});
    int32_t reported = CountOf(CX_ERR_WRITE_INCOMPLETE);
    bool intact = ReadFile(dir + "/a.arq") == old;
    *why = "close " + std::to_string(closed) + ", reported " + std::to_string(reported) + ", intact " +
           std::to_string(intact) + ", temporaries " + std::to_string(HasTemporaries(dir));
    // The failed entry is cut off and the old entries are carried over:
    // whether or not the rewritten archive is put in place, its content is the old one.
    return reported > 0 && intact && !HasTemporaries(dir);
  });
  if (!result.ran) GTEST_SKIP() << result.message;
  EXPECT_TRUE(result.passed) << result.message;
}

// What we write decodes elsewhere: every compressed entry of an archive
// made by adding files, wrapped as an -lh4- member, prints as the original
// bytes with lhasa; and our own reader gives them back.
TEST_F(AddTest, WrittenArchiveDecodesWithLhasa) {
  // Different kinds of content: plain repetitive text, a mixture of random bytes, text and a long
  // run of zeros, and a file of only a few bytes, which may end up stored. That is why at least
  // three compressed entries are demanded and not four.
  std::map<std::string, std::string> files = {
      {"text.txt", Text(4000, "delta")},
      {"mixed.bin", RandomBytes(3000, 4) + Text(2000, "epsilon") + std::string(9000, '\0')},
      {"small.txt", "a few bytes, a few bytes, a few bytes\n"},
      {"slice.txt", Text(80, "x").substr(0, 4097)},
  };
  MakeDirs(scratch_ / "src");
  for (const auto &[name, content] : files) WriteFile(scratch_ / ("src/" + name), content);
  ASSERT_EQ(Add("out.arq", {"src\\*"}), CX_OK);
  std::string archive = ReadFile(scratch_ / "out.arq");
  CX_ENTRY entry = {};
  entry.hIn = cxOpenFile("out.arq", CX_OPEN_READ);
  int compressed = 0;
  for (int16_t r = cxFirst(&entry); r == CX_OK; r = cxNext(&entry)) {
    ASSERT_EQ(files.count(entry.szName), 1u) << entry.szName;
    // A stored entry holds the plain bytes and is no -lh4- data; it is covered by our own reader
    // at the end.
    if (entry.nMethod != CX_METHOD_COMPRESSED) continue;
    ++compressed;
    // After cxFirst or cxNext the handle stands at the first byte of the entry's data, so its
    // position and the compressed size cut out exactly the compressed stream.
    std::string data = archive.substr(static_cast<size_t>(cxTell(entry.hIn)), entry.lCompressed_Size);
    WriteFile(scratch_ / "one.lzh", testing_support::WrapAsLh4(entry.szName, data, files[entry.szName]));
    auto printed = testing_support::LhasaPrint(scratch_ / "one.lzh");
    EXPECT_EQ(printed.status, 0) << entry.szName;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both contents, which can be
    // many thousand bytes long.
    EXPECT_TRUE(printed.output == files[entry.szName]) << entry.szName;
  }
  cxCloseFile(entry.hIn);
  EXPECT_GE(compressed, 3);
  ExtractAll("out.arq", "back");
  for (const auto &[name, content] : files) EXPECT_TRUE(ReadFile(scratch_ / ("back/" + name)) == content) << name;
}

// Mode 0x04 stores files without trying to compress them.
TEST_F(AddTest, StoreModeStoresCompressibleFiles) {
  WriteFile(scratch_ / "text.txt", Text(2000, "zeta"));
  ASSERT_EQ(Add("s.arq", {"text.txt"}, CX_MODE_STORE), CX_OK);
  CX_ENTRY entry = {};
  entry.hIn = cxOpenFile("s.arq", CX_OPEN_READ);
  ASSERT_EQ(cxFirst(&entry), CX_OK);
  EXPECT_EQ(entry.nMethod, CX_METHOD_STORED);
  EXPECT_EQ(entry.lCompressed_Size, entry.lOriginal_Size);
  cxCloseFile(entry.hIn);
  EXPECT_EQ(cx_State.job.cx_bStore_Only, 0) << "the setting ends with the job";
}

// The new archive, written in a temporary directory on another file system,
// does not fit beside the old one: the old archive stays, the new one is kept
// under its temporary name and named in the notification.
TEST_F(AddTest, NewArchiveThatDoesNotFitIsKeptAside) {
  // The drive has 65536 bytes. The old archive with about 10000 fits, and the new one with over
  // 100000 cannot; the new content is random so that compression does not change that. The
  // temporary directory lies on another file system and has room for it.
  std::string old = ArchiveBytes({Stored("OLD.BIN", RandomBytes(10000, 6))});
  WriteFile(scratch_ / "big.bin", RandomBytes(100000, 7));
  MakeDirs(scratch_ / "tmp");
  std::string big = scratch_ / "big.bin";
  std::string tmp = scratch_ / "tmp";
  auto result = testing_support::RunOnSmallFileSystem(scratch_ / "small", 64 * 1024, [&](const std::string &dir,
                                                                                      std::string *why) {
    WriteFile(dir + "/a.arq", old);
    notices.clear();
    // Sends the temporary archive to the other file system. The new archive can then be written in
    // full, and the lack of room only shows when it is to be put in place at the close.
    if (cxTempPath(tmp.c_str()) != CX_OK) return false;
    int16_t closed = Add(dir + "/a.arq", {big});
    std::string kept;
    for (const Notice &n : notices)
      if (n.code == CX_MSG_RENAME_FAILED) kept = n.name;
    std::replace(kept.begin(), kept.end(), '\\', '/');  // the engine's name, as a host path
    bool intact = ReadFile(dir + "/a.arq") == old;
    // The file named in the notice must really hold the new archive: its size of more than 100000
    // bytes shows that the added data is in it. The user's work is kept even though it could not
    // be put in place.
    bool aside = !kept.empty() && Exists(kept) && ReadFile(kept).size() > 100000;
    *why = "close " + std::to_string(closed) + ", intact " + std::to_string(intact) + ", kept " + kept;
    return closed == CX_ERR_NO_SPACE && CountOf(CX_ERR_NO_SPACE) == 1 && intact && aside && !HasTemporaries(dir);
  });
  if (!result.ran) GTEST_SKIP() << result.message;
  EXPECT_TRUE(result.passed) << result.message;
}

TEST_F(AddTest, CancelledAddKeepsTheOldArchive) {
  std::string bytes = ArchiveBytes({Stored("OLD.TXT", "old")});
  WriteFile(scratch_ / "a.arq", bytes);
  WriteFile(scratch_ / "big.txt", Text(20000, "gamma"));
  onNotice = [](CX_ENTRY *entry, int32_t code, int32_t value) -> int16_t {
    // Waits for a value above 0, so that part of the file has already gone into the new archive
    // when the cancellation comes. That part must not show up in the result.
    if (code == CX_MSG_ADDING && value > 0) entry->nStatus = CX_STATUS_ABORT;
    return 0;
  };
  Add("a.arq", {"big.txt"});
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), bytes) << "the old entries, unchanged, and nothing of the cancelled file";
  EXPECT_EQ(CountOf(CX_MSG_ABORTED), 1);
  EXPECT_TRUE(Temporaries().empty());
}

// ---------------------------------------------------------------------------
// File tests
// ---------------------------------------------------------------------------

TEST_F(ProcessTest, FileTests) {
  WriteFile(scratch_ / "rw", "x", 0644);
  WriteFile(scratch_ / "ro", "x", 0444);
  EXPECT_EQ(cxFileExists("rw"), 1);
  EXPECT_EQ(cxFileExists("RW"), 1) << "found without regard to case";
  EXPECT_EQ(cxFileExists("missing"), 0);
  // Writable means that the file exists and may be written, so a missing file gives 0 just like a
  // read-only one.
  EXPECT_EQ(cx_IsFileWritable("rw"), 1);
  EXPECT_EQ(cx_IsFileWritable("ro"), 0);
  EXPECT_EQ(cx_IsFileWritable("missing"), 0);
}

TEST_F(ProcessTest, CreateTreeMakesEveryMissingDirectory) {
  // Both kinds of separator count, also mixed in one path. The part after the last separator is
  // taken as the file's name, so one, one/two and one/two/three are made here, and a name without
  // a separator, such as plain.txt below, makes nothing.
  cx_CreateTree("one\\two/three\\file.txt");
  EXPECT_TRUE(cxIsDirectory("one/two/three"));
  EXPECT_FALSE(Exists(scratch_ / "one/two/three/file.txt")) << "the file's own name is never made";
  cx_CreateTree((scratch_ / "abs/dir/f").c_str());
  EXPECT_TRUE(cxIsDirectory((scratch_ / "abs/dir").c_str()));
  cx_CreateTree("plain.txt");
  EXPECT_FALSE(Exists(scratch_ / "plain.txt"));
}

}  // namespace

// Tests of the remembered places of entries: a run for one name that starts
// at a remembered header does and gives exactly what a walk from the first
// header does (same results, notices and files, for names present, missing,
// in another case, repeated, in directories), a changed file is walked
// afresh, a place is used only once its header still carries the name, and
// only places that a walk reached by passing over every entry before them
// are remembered.
#include "index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arqbuild.h"
#include "engine_fixture.h"
#include "locate.h"
#include "reference_archive.h"

using testing_support::ArchiveBytes;
using testing_support::EntryBytes;
using testing_support::EntryFields;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadEntries;
using testing_support::ReadFile;
using testing_support::Stored;
using testing_support::WriteFile;

namespace {

std::vector<std::string> notices;

int16_t Record(CX_ENTRY *entry, int32_t code, int32_t value) {
  notices.push_back(std::to_string(code) + " " + std::to_string(value) + " " + entry->szName);
  return 0;
}

// What one run gave: its result, the notices and the files it wrote.
struct Trace {
  int16_t result = 0;
  std::vector<std::string> notices;
  std::vector<std::string> files;  // "name=content"
  bool operator==(const Trace &other) const {
    return result == other.result && notices == other.notices && files == other.files;
  }
};

std::ostream &operator<<(std::ostream &out, const Trace &trace) {
  out << "result " << trace.result << "; notices:";
  for (const std::string &notice : trace.notices) out << " [" << notice << "]";
  out << "; files:";
  for (const std::string &file : trace.files) out << " " << file;
  return out;
}

class IndexTest : public EngineTest {
 protected:
  // One read-only job that extracts pattern into an emptied "out". The
  // notices are recorded only while the run goes (the search that opening
  // does is not what is compared); the locate module's memory of the last
  // search is forgotten so that the open searches in every run.
  Trace Run(const std::string &pattern, int32_t mode) {
    std::filesystem::remove_all(scratch_ / "out");
    MakeDirs(scratch_ / "out");
    cx_ForgetLastSearch();
    Trace trace;
    trace.result = cxOpenArchive("a.arq", CX_MODE_READ_ONLY | mode);
    if (trace.result == CX_OK) {
      EXPECT_EQ(cxExtract(pattern.c_str(), "out"), CX_OK);
      notices.clear();
      cxRegisterFunction(CX_PROC_PROGRESS, Record);
      trace.result = cxProcessArchive();
      cxRegisterFunction(CX_PROC_PROGRESS, nullptr);
      EXPECT_EQ(cxCloseArchive(), CX_OK);
      trace.notices = notices;
    }
    Collect(scratch_ / "out", "", &trace.files);
    return trace;
  }

  void Collect(const std::string &root, const std::string &prefix, std::vector<std::string> *files) {
    for (const std::string &name : ListDir(root + prefix)) {
      std::string relative = prefix + "/" + name;
      struct stat status;
      if (lstat((root + relative).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        Collect(root, relative, files);
      else
        files->push_back(relative + "=" + ReadFile(root + relative));
    }
  }
};

const std::vector<EntryFields> kEntries = {
    Stored("ONE.TXT", "first one"),   Stored("two.txt", "two"),         Stored("DIR/THREE.TXT", "three in dir"),
    Stored("dir/two.txt", "other two"), Stored("FOUR.TXT", "four"),     Stored("ONE.TXT", "second one"),
    Stored("FIVE.TXT", "five"),
};

const std::vector<std::string> kRequests = {"FIVE.TXT", "one.txt", "TWO.TXT", "three.txt", "missing.txt",
                                            "C:\\four.txt", "./One.Txt", "dir\\two.txt", "five.txt"};

// The same runs in the same order, once with the places remembered from run
// to run and once with everything forgotten before each run.
TEST_F(IndexTest, RunsFromRememberedPlacesGiveWhatWalksFromTheStartGive) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes(kEntries));
  for (int32_t mode : {0, static_cast<int>(CX_MODE_SUBDIRS)}) {
    std::vector<Trace> remembered, fresh;
    for (const std::string &request : kRequests) remembered.push_back(Run(request, mode));
    for (const std::string &request : kRequests) {
      cx_IndexForget();
      fresh.push_back(Run(request, mode));
    }
    for (size_t i = 0; i < kRequests.size(); ++i)
      EXPECT_EQ(remembered[i], fresh[i]) << "mode " << mode << ", request " << kRequests[i];
    EXPECT_EQ(fresh[0].files, std::vector<std::string>{"/FIVE.TXT=five"});
    EXPECT_EQ(fresh[1].files, std::vector<std::string>{"/ONE.TXT=first one"}) << "the first entry of a name";
    EXPECT_EQ(fresh[4].files, std::vector<std::string>{});
  }
}

// Remembered places name the positions of headers: the entry's own header,
// or for a name the walks have not met, the last header they passed.
TEST_F(IndexTest, FindGivesTheHeaderOfTheEntryOrTheLastOnePassed) {
  std::string bytes = ArchiveBytes(kEntries);
  WriteFile(scratch_ / "a.arq", bytes);
  Run("FOUR.TXT", 0);
  std::vector<size_t> headers;
  size_t at = 0;
  for (const EntryFields &entry : kEntries) {
    headers.push_back(at);
    at += EntryBytes(entry).size();
  }
  int32_t handle = cxOpenFile("a.arq", CX_OPEN_READ);
  ASSERT_GE(handle, 0);
  cx_IndexBeginWalk(handle, 0, true);
  EXPECT_EQ(cx_IndexFind(handle, "two.txt", false), static_cast<int32_t>(headers[1]));
  EXPECT_EQ(cx_IndexFind(handle, "THREE.TXT", true), static_cast<int32_t>(headers[2]));
  EXPECT_EQ(cx_IndexFind(handle, "THREE.TXT", false), static_cast<int32_t>(headers[4]))
      << "without directory parts no entry of that whole name was passed: the last place";
  EXPECT_EQ(cx_IndexFind(handle, "FIVE.TXT", false), static_cast<int32_t>(headers[4]));
  EXPECT_EQ(cxTell(handle), static_cast<int32_t>(headers[4])) << "the handle stands at the header found";
  ASSERT_EQ(cxLseek(handle, 3, CX_SEEK_SET), 3);
  EXPECT_FALSE(cx_IndexBeginWalk(handle, 10, true));
  EXPECT_EQ(cx_IndexFind(handle, "two.txt", false), -1) << "another start is another archive";
  EXPECT_EQ(cxTell(handle), 3) << "none found: the handle stays where it was";
  cxCloseFile(handle);
}

// A place whose header no longer carries the remembered name is not used,
// and everything remembered is forgotten.
TEST_F(IndexTest, PlaceWhoseNameDoesNotMatchIsForgotten) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes(kEntries));
  int32_t handle = cxOpenFile("a.arq", CX_OPEN_READ);
  ASSERT_GE(handle, 0);
  cx_IndexBeginWalk(handle, 0, true);
  CX_ENTRY claimed{};
  claimed.hIn = handle;
  strcpy(claimed.szName, "OTHER.TXT");  // not what the header at 0 says
  cx_IndexNote(0, &claimed);
  EXPECT_EQ(cx_IndexFind(handle, "OTHER.TXT", false), -1);
  cx_IndexBeginWalk(handle, 0, true);
  EXPECT_EQ(cx_IndexFind(handle, "OTHER.TXT", false), -1) << "nothing remembered any more";
  cxCloseFile(handle);
}

// A file written anew (other content, other places) is walked afresh.
TEST_F(IndexTest, ChangedFileIsWalkedAfresh) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes(kEntries));
  EXPECT_EQ(Run("FIVE.TXT", 0).files, std::vector<std::string>{"/FIVE.TXT=five"});
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("FIVE.TXT", "five, rewritten and first"), Stored("X", "x")}));
  EXPECT_EQ(Run("FIVE.TXT", 0).files, std::vector<std::string>{"/FIVE.TXT=five, rewritten and first"});
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("X", "x")}));
  EXPECT_EQ(Run("FIVE.TXT", 0).files, std::vector<std::string>{});
}

// A compressed entry whose stored bytes run on past its stream: extracting
// it leaves the walk in its slack, where a whole entry hides. A walk that
// passes over the entry never sees that one; so a walk that met it after an
// extraction must not remember where it lay.
TEST_F(IndexTest, OnlyPlacesReachedByPassingOverAreRemembered) {
  const std::string reference = ReadFile(std::string(ARQ_TESTDATA) + "/size_4096.arq");
  testing_support::StoredEntry original = ReadEntries(reference).at(0);
  const std::string stream = reference.substr(original.dataOffset, original.compressedSize);
  const std::string slack = std::string(4, '\xA5') + EntryBytes(Stored("HIDDEN.TXT", "never an entry"));
  EntryFields carrier = Stored("CARRIER.TXT", stream + slack);
  carrier.method = CX_METHOD_COMPRESSED;
  carrier.originalSize = original.originalSize;
  carrier.crc = cxBufCRC32(carrier.data.data(), static_cast<int32_t>(stream.size() + 4));
  carrier.crcGiven = true;
  WriteFile(scratch_ / "a.arq", ArchiveBytes({carrier, Stored("AFTER.TXT", "after")}));

  cx_IndexForget();
  Trace everything = Run("*", 0);
  ASSERT_EQ(everything.files.size(), 3u) << everything;
  EXPECT_EQ(everything.files[2], "/HIDDEN.TXT=never an entry") << "the walk after the extraction met the hidden entry";
  Trace hiddenAfterAll = Run("HIDDEN.TXT", 0);
  Trace afterAfterAll = Run("AFTER.TXT", 0);
  cx_IndexForget();
  Trace fresh = Run("HIDDEN.TXT", 0);
  EXPECT_EQ(fresh.files, std::vector<std::string>{});
  EXPECT_EQ(hiddenAfterAll, fresh);
  EXPECT_EQ(afterAfterAll.files, std::vector<std::string>{"/AFTER.TXT=after"});
}

// Many entries (the table of first places grows as they are met): after one
// walk to the end, each name is found at the header of its first entry.
TEST_F(IndexTest, EveryNameOfALargeArchiveIsFoundAtItsFirstHeader) {
  std::vector<EntryFields> entries;
  for (int i = 0; i < 700; ++i) entries.push_back(Stored("F" + std::to_string(i % 500) + ".TXT", std::to_string(i)));
  WriteFile(scratch_ / "a.arq", ArchiveBytes(entries));
  cx_IndexForget();
  EXPECT_EQ(Run("missing.txt", 0).files, std::vector<std::string>{});
  int32_t handle = cxOpenFile("a.arq", CX_OPEN_READ);
  ASSERT_GE(handle, 0);
  cx_IndexBeginWalk(handle, 0, true);
  size_t at = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i < 500) {
      std::string name = "f" + std::to_string(i) + ".txt";
      EXPECT_EQ(cx_IndexFind(handle, name.c_str(), false), static_cast<int32_t>(at)) << name;
    }
    at += EntryBytes(entries[i]).size();
  }
  cxCloseFile(handle);
  EXPECT_EQ(Run("F499.TXT", 0).files, std::vector<std::string>{"/F499.TXT=499"});
}

// A run over many entries remembers nothing: only runs for one name use places.
TEST_F(IndexTest, RunsOverManyEntriesRememberNoPlaces) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes(kEntries));
  cx_IndexForget();
  EXPECT_FALSE(Run("*", 0).files.empty());
  int32_t handle = cxOpenFile("a.arq", CX_OPEN_READ);
  ASSERT_GE(handle, 0);
  cx_IndexBeginWalk(handle, 0, true);
  EXPECT_EQ(cx_IndexFind(handle, "FOUR.TXT", false), -1);
  cxCloseFile(handle);
}

}  // namespace

// Tests of the cache of folded directory listings: names found without
// regard to case stay right when the directory changes from outside, and
// changes made through the platform layer are seen at once.
#include "dos/dircache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "scratch_fixture.h"

using testing_support::MakeDirs;
using testing_support::WriteFile;

namespace {

// Asks for names in two ways: dircache_Find looks one up in a single host directory, and
// dos_HostPath translates a whole name on X:, which stands for the scratch directory. Between
// lookups the tests change the directory, either with host calls or through DosMove, DosDelete and
// their kin, and the next lookup must already give the new state. A name that is not there comes
// back empty from dircache_Find, but in the case it was asked for from dos_HostPath.
class DirCacheTest : public ScratchDriveTest {
 protected:
  // A refusal becomes a marker text, so it fails the comparison with a path and the unset buffer
  // is not read.
  std::string Host(const char *name) {
    char out[DOS_PATH_SIZE];
    return dos_HostPath(name, out, sizeof out, DOS_RESOLVE_EXISTING) == 0 ? std::string(out) : "<refused>";
  }
};

TEST_F(DirCacheTest, SeesChangesMadeFromOutside) {
  MakeDirs(scratch_ / "d");
  // This miss comes first so that the directory has been looked at while empty; that earlier
  // answer must not serve the next lookup.
  EXPECT_EQ(dircache_Find(scratch_ / "d", "NAME"), "");
  WriteFile(scratch_ / "d/Name", "x");
  EXPECT_EQ(dircache_Find(scratch_ / "d", "NAME"), "Name");
  // Name and nAME are the same without regard to case, and the number of entries ends up
  // unchanged, so only the exact spelling tells the old file from the new one.
  unlink((scratch_ / "d/Name").c_str());
  WriteFile(scratch_ / "d/nAME", "x");
  EXPECT_EQ(dircache_Find(scratch_ / "d", "name"), "nAME");
}

TEST_F(DirCacheTest, SeesChangesMadeThroughTheLayer) {
  MakeDirs(scratch_ / "d");
  WriteFile(scratch_ / "d/Old", "x");
  EXPECT_EQ(Host("X:\\D\\OLD"), scratch_ / "d/Old");
  FILE *made = dos_OpenStream("X:\\d\\Made", "wb", DOS_OPEN_EXCLUSIVE);
  ASSERT_NE(made, nullptr);
  fclose(made);
  EXPECT_EQ(Host("X:\\D\\MADE"), scratch_ / "d/Made");
  // A move changes the listing twice, as the old name leaves and the new one arrives, and each
  // half has its own check below.
  ASSERT_EQ(DosMove("X:\\d\\Made", "X:\\d\\Moved"), NO_ERROR);
  EXPECT_EQ(Host("X:\\D\\MADE"), scratch_ / "d/MADE") << "gone: the name keeps the case given";
  EXPECT_EQ(Host("X:\\D\\MOVED"), scratch_ / "d/Moved");
  ASSERT_EQ(DosDelete("X:\\D\\MOVED"), NO_ERROR);
  EXPECT_EQ(Host("X:\\D\\MOVED"), scratch_ / "d/MOVED");
  ASSERT_EQ(DosCreateDir("X:\\d\\Sub", nullptr), NO_ERROR);
  EXPECT_EQ(Host("X:\\D\\SUB"), scratch_ / "d/Sub");
}

TEST_F(DirCacheTest, ADirectoryMadeAnewIsReadAnew) {
  MakeDirs(scratch_ / "d");
  WriteFile(scratch_ / "d/First", "x");
  EXPECT_EQ(dircache_Find(scratch_ / "d", "FIRST"), "First");
  // The path stays the same while another directory takes its place, so a listing kept by path
  // alone would still answer First.
  ASSERT_EQ(rename((scratch_ / "d").c_str(), (scratch_ / "gone").c_str()), 0);
  MakeDirs(scratch_ / "d");
  WriteFile(scratch_ / "d/Second", "x");
  EXPECT_EQ(dircache_Find(scratch_ / "d", "FIRST"), "");
  EXPECT_EQ(dircache_Find(scratch_ / "d", "second"), "Second");
  EXPECT_EQ(dircache_Find(scratch_ / "missing", "x"), "");
}

// Many short-lived names (temporary files made and renamed away) leave a
// listing as large as the directory is.
TEST_F(DirCacheTest, NamesThatComeAndGoDoNotPileUp) {
  MakeDirs(scratch_ / "d");
  WriteFile(scratch_ / "d/Kept", "x");
  EXPECT_EQ(Host("X:\\D\\KEPT"), scratch_ / "d/Kept");
  // Counted after a lookup in d, so the names of that listing are already included and an equal
  // count at the end means that the 200 files left nothing behind.
  size_t held = dircache_HeldNames();
  for (int i = 0; i < 200; ++i) {
    std::string name = "X:\\d\\T" + std::to_string(i);
    FILE *made = dos_OpenStream(name.c_str(), "wb", DOS_OPEN_EXCLUSIVE);
    ASSERT_NE(made, nullptr);
    fclose(made);
    ASSERT_EQ(DosDelete(name.c_str()), NO_ERROR);
  }
  EXPECT_EQ(dircache_HeldNames(), held);
  EXPECT_EQ(Host("X:\\D\\T5"), scratch_ / "d/T5");
}

TEST_F(DirCacheTest, ManyDirectoriesInTurn) {
  for (int i = 0; i < 20; ++i) {
    std::string dir = scratch_ / ("d" + std::to_string(i));
    MakeDirs(dir);
    WriteFile(dir + "/File" + std::to_string(i), "x");
  }
  // In the second round 19 other directories have been asked for since the last visit to each one,
  // so the answers must be right whether or not a listing was kept that long.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(dircache_Find(scratch_ / ("d" + std::to_string(i)), "FILE" + std::to_string(i)),
                "File" + std::to_string(i));
}

}  // namespace

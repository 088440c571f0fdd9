// Tests of disk spanning with simulated diskettes (a directory and a
// capacity for drive A:): an archive larger than three diskettes written
// while the notification procedure swaps them, and read back the same way;
// the continuation headers; the header reserve; giving up; diskettes that
// are too small; and the diskette queries.
#include "span.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "arqbuild.h"
#include "engine_fixture.h"
#include "file.h"
#include "header.h"
#include "support.h"

using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

namespace {

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char &c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

struct Volume {
  std::string name;
  uint8_t volume;
  int flags;
  int needed;
};

// The first header of a volume file.
Volume FirstHeader(const std::string &bytes) {
  size_t nameLength = static_cast<uint8_t>(bytes[6]) | static_cast<uint8_t>(bytes[7]) << 8;
  size_t fixed = 8 + nameLength;
  return Volume{bytes.substr(8, nameLength), static_cast<uint8_t>(bytes[fixed + 26]),
                static_cast<uint8_t>(bytes[fixed + 24]), static_cast<uint8_t>(bytes[5])};
}

class SpanTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    MakeDirs(scratch_ / "tmp");
    MakeDirs(scratch_ / "src");
    cxRegisterFunction(CX_PROC_PROGRESS, Procedure);
    current = this;
  }
  void TearDown() override {
    (void)cxCloseArchive();  // whatever the test left open: its checks are done
    current = nullptr;
    EngineTest::TearDown();
  }

  // The directory that plays diskette number n (from 1).
  std::string Diskette(int n) { return scratch_ / ("disk" + std::to_string(n)); }
  void Insert(int n) {
    MakeDirs(Diskette(n));
    setenv("ARQ_DRIVE_A", Diskette(n).c_str(), 1);
    inserted = n;
  }

  // Writes the files of src/ (in this order) to A:\BIG.ARQ. The result of
  // the close; run receives the result of the run.
  int16_t WriteSpanned(const std::vector<std::string> &files, int16_t *run = nullptr) {
    Insert(1);
    EXPECT_EQ(cxTempPath((scratch_ / "tmp").c_str()), CX_OK);
    EXPECT_EQ(cxOpenArchive("A:\\BIG.ARQ", 0), CX_OK);
    for (const std::string &file : files) EXPECT_EQ(cxAdd(("src/" + file).c_str()), CX_OK);
    int16_t ran = cxProcessArchive();
    if (run != nullptr) *run = ran;
    return cxCloseArchive();
  }

  static int16_t Procedure(CX_ENTRY *entry, int32_t code, int32_t value) {
    return current->Notice(entry, code, value);
  }
  int16_t Notice(CX_ENTRY *entry, int32_t code, int32_t value) {
    codes.push_back(code);
    if (code == CX_MSG_NEW_VOLUME) {
      if (giveUp) entry->nStatus = CX_STATUS_ABORT;
      else Insert(inserted + 1);  // a fresh diskette in the drive
    }
    if (code == CX_MSG_NEXT_VOLUME) {
      asked.push_back(value);
      Insert(value);
    }
    return 0;
  }

  static SpanTest *current;
  int inserted = 0;
  bool giveUp = false;
  std::vector<int32_t> codes;
  std::vector<int32_t> asked;
  ScopedEnv capacity_{"ARQ_DRIVE_A_CAPACITY", "400000"};
  ScopedEnv drive_{"ARQ_DRIVE_A", std::nullopt};
};

SpanTest *SpanTest::current = nullptr;

TEST_F(SpanTest, DisketteTypesByCapacity) {
  EXPECT_EQ(cx_DisketteType(1457664), 3);
  EXPECT_EQ(cx_DisketteType(1450000), 3);
  EXPECT_EQ(cx_DisketteType(1213952), 1);
  EXPECT_EQ(cx_DisketteType(730112), 2);
  EXPECT_EQ(cx_DisketteType(362496), 0);
  EXPECT_EQ(cx_DisketteType(362000), 0);
  EXPECT_EQ(cx_DisketteType(361999), CX_ERR_DISKETTE_SIZE);
  EXPECT_EQ(cxFormatDiskette(0, 3, 0), CX_ERR_NOT_SUPPORTED);
}

TEST_F(SpanTest, DisketteQueries) {
  EXPECT_EQ(cx_IsFloppyReady(0), 0) << "no diskette directory";
  Insert(1);
  EXPECT_EQ(cx_IsFloppyReady(0), 1);
  EXPECT_EQ(cx_DiskCapacity(0), 400000);
  WriteFile(Diskette(1) + "/held", std::string(1000, 'h'));
  EXPECT_EQ(cx_DiskFreeSpace(0), 399000);
}

TEST_F(SpanTest, ArchiveLargerThanThreeDiskettesRoundTrip) {
  std::string big = RandomBytes(1300000, 7);
  WriteFile(scratch_ / "src/FIRST.TXT", "the first file\n");
  WriteFile(scratch_ / "src/BIG.BIN", big);
  WriteFile(scratch_ / "src/LAST.TXT", "the last file\n");
  ASSERT_EQ(WriteSpanned({"FIRST.TXT", "BIG.BIN", "LAST.TXT"}), CX_OK);
  ASSERT_GE(inserted, 4) << "more than three diskettes";

  for (int n = 1; n <= inserted; ++n) {
    EXPECT_EQ(ListDir(Diskette(n)), (std::vector<std::string>{"BIG.ARQ"})) << "diskette " << n;
    std::string volume = ReadFile(Diskette(n) + "/BIG.ARQ");
    EXPECT_LE(volume.size(), 400000u);
    if (n == 1) continue;
    Volume first = FirstHeader(volume);
    EXPECT_EQ(first.name, "BIG.BIN") << "diskette " << n << " begins with the continuation header";
    EXPECT_EQ(first.volume, n - 1);
    EXPECT_EQ(first.flags & CX_FLAG_CONTINUED, CX_FLAG_CONTINUED);
    EXPECT_EQ(first.needed, 0x30);
  }
  EXPECT_TRUE(ListDir(scratch_ / "tmp").empty()) << "no staging file left";

  // Read it back, the procedure inserting each diskette asked for.
  Insert(1);
  ASSERT_EQ(cxOpenArchive("A:\\BIG.ARQ", CX_MODE_READ_ONLY), CX_OK);
  ASSERT_EQ(cxExtract("*", (scratch_ / "out").c_str()), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  ASSERT_EQ(cxCloseArchive(), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out/BIG.BIN"), big);
  EXPECT_EQ(ReadFile(scratch_ / "out/FIRST.TXT"), "the first file\n");
  EXPECT_EQ(ReadFile(scratch_ / "out/LAST.TXT"), "the last file\n");
  std::vector<int32_t> wanted;
  for (int n = 2; n <= inserted; ++n) wanted.push_back(n);
  EXPECT_EQ(asked, wanted);
}

// An entry that exactly fills the room left is split by the header reserve:
// its last 356 bytes go to the next diskette.
TEST_F(SpanTest, HeaderReserveSplitsAnExactFit) {
  std::string data = RandomBytes(5000, 11);  // incompressible: stored
  WriteFile(scratch_ / "src/FIT.BIN", data);
  int32_t size = 41 + 7 + 5000;  // header and data
  Insert(1);
  WriteFile(Diskette(1) + "/FILLER", std::string(400000 - size, 'f'));
  ASSERT_EQ(WriteSpanned({"FIT.BIN"}), CX_OK);
  ASSERT_EQ(inserted, 2);
  std::string first = ReadFile(Diskette(1) + "/BIG.ARQ");
  std::string second = ReadFile(Diskette(2) + "/BIG.ARQ");
  EXPECT_EQ(first.size(), static_cast<size_t>(size - CX_HEADER_RESERVE));
  EXPECT_EQ(second.size(), static_cast<size_t>(41 + 7 + CX_HEADER_RESERVE + 41)) << "continuation header, rest, end";
  EXPECT_EQ(second.substr(48, CX_HEADER_RESERVE), data.substr(5000 - CX_HEADER_RESERVE));
}

TEST_F(SpanTest, EntryWithRoomToSpareStaysWhole) {
  WriteFile(scratch_ / "src/FIT.BIN", RandomBytes(5000, 11));
  int32_t size = 41 + 7 + 5000;
  Insert(1);
  WriteFile(Diskette(1) + "/FILLER", std::string(400000 - size - CX_HEADER_RESERVE, 'f'));
  ASSERT_EQ(WriteSpanned({"FIT.BIN"}), CX_OK);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(FirstHeader(ReadFile(Diskette(1) + "/BIG.ARQ")).flags & CX_FLAG_CONTINUED, 0);
}

// Updating an archive on a diskette with more than the diskette holds: the
// old archive would be replaced by the first full volume before its entries
// were carried over. The change is refused and the old archive stays.
TEST_F(SpanTest, UpdateThatWouldSpanKeepsTheOldArchive) {
  Insert(1);
  std::string old = testing_support::ArchiveBytes({testing_support::Stored("OLD.TXT", "old")});
  WriteFile(Diskette(1) + "/BIG.ARQ", old);
  WriteFile(scratch_ / "src/BIG.BIN", RandomBytes(450000, 17));
  WriteSpanned({"BIG.BIN"});  // the entry fails; the old entries are carried over
  EXPECT_EQ(inserted, 1) << "no diskette asked for";
  EXPECT_EQ(ReadFile(Diskette(1) + "/BIG.ARQ"), old);
  EXPECT_EQ(ListDir(Diskette(1)), (std::vector<std::string>{"BIG.ARQ"}));
  int refused = 0;
  for (int32_t code : codes) refused += code == CX_ERR_NOT_SUPPORTED;
  EXPECT_EQ(refused, 1);
}

TEST_F(SpanTest, GivingUpEndsTheRun) {
  WriteFile(scratch_ / "src/BIG.BIN", RandomBytes(450000, 3));
  giveUp = true;
  int16_t run = CX_OK;
  int16_t closed = WriteSpanned({"BIG.BIN"}, &run);
  EXPECT_NE(closed, CX_OK) << "the archive is incomplete";
  int aborted = 0;
  for (int32_t code : codes) aborted += code == CX_MSG_ABORTED;
  EXPECT_GE(aborted, 1);
  EXPECT_TRUE(ListDir(scratch_ / "tmp").empty());
  for (const std::string &name : ListDir(Diskette(1))) EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
}

TEST_F(SpanTest, WithoutAProcedureNineTriesThenGiveUp) {
  cxRegisterFunction(CX_PROC_PROGRESS, nullptr);
  WriteFile(scratch_ / "src/BIG.BIN", RandomBytes(450000, 5));
  int16_t run = CX_OK;
  EXPECT_NE(WriteSpanned({"BIG.BIN"}, &run), CX_OK);
  EXPECT_EQ(inserted, 1) << "nobody changed the diskette";
  for (const std::string &name : ListDir(Diskette(1))) EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
}

TEST_F(SpanTest, SmallDisketteIsRefused) {
  ScopedEnv small("ARQ_DRIVE_A_CAPACITY", "361999");
  WriteFile(scratch_ / "src/BIG.BIN", RandomBytes(370000, 9));
  WriteSpanned({"BIG.BIN"});
  int refused = 0;
  for (int32_t code : codes) refused += code == CX_ERR_DISKETTE_SIZE;
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(inserted, 1);
}

TEST_F(SpanTest, FullFreshDisketteIsRefusedAndTheNextTaken) {
  WriteFile(scratch_ / "src/BIG.BIN", RandomBytes(450000, 13));
  // Diskette 2 is nearly full already: it must be refused and 3 taken.
  MakeDirs(Diskette(2));
  WriteFile(Diskette(2) + "/OLD", std::string(400000 - 4096, 'o'));
  ASSERT_EQ(WriteSpanned({"BIG.BIN"}), CX_OK);
  int incomplete = 0;
  for (int32_t code : codes) incomplete += code == CX_ERR_WRITE_INCOMPLETE;
  EXPECT_EQ(incomplete, 1);
  EXPECT_EQ(ListDir(Diskette(2)), (std::vector<std::string>{"OLD"})) << "nothing left on the refused diskette";
  EXPECT_EQ(FirstHeader(ReadFile(Diskette(3) + "/BIG.ARQ")).volume, 1) << "the second volume is on diskette 3";
}

}  // namespace

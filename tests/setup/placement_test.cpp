// Tests of placing installed files: a file is put in place under its name
// once, replacing a file that was there when its directory was read (moved
// to a backup first), never one that appeared at that name afterwards, and
// it leaves no temporary name behind; small files (written by the writing
// threads) and large ones (written as they come) alike. The journal reads as
// for files placed one after the other, whatever the threads' order.
#include <gtest/gtest.h>

#include "setup/manifest.h"
#include "setup/placement.h"
#include "setup/state.h"
#include "setup/transaction.h"
#include "setup/utils.h"
#include "wizard_harness.h"

using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

class Placement : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    ASSERT_TRUE(QsCopyWhole(prodname, sizeof prodname, "Placed"));
    ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, "C:\\Apps\\Placed"));
    MakeDirs(Folder());
    WriteFile(Folder() + "/seen.txt", "there before\n");
    ASSERT_TRUE(QsBeginTransaction());
  }
  std::string Folder() const { return Home() + "/Apps/Placed"; }

  // Begins placing C:\Apps\Placed\NAME of these bytes; *placing for the rest.
  QsPlaceStart Begin(const std::string &name, size_t size, QsPlacing **placing) {
    std::string target = "C:\\Apps\\Placed\\" + name;
    return QsPlaceBegin(target.c_str(), name.c_str(), false, size, 0644, 946684800, placing);
  }
  static bool WriteAndEnd(QsPlacing *placing, const std::string &bytes) {
    bool written = QsPlaceWrite(placing, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return QsPlaceEnd(placing, written) && written;
  }
};

TEST_F(Placement, AFileThereWhenItsDirectoryWasReadIsReplacedOneThatCameLaterIsKept) {
  const std::string small = "ours\n", large(2 << 20, 'L');
  QsPlacing *seen = nullptr, *lateSmall = nullptr, *lateLarge = nullptr;
  ASSERT_EQ(Begin("seen.txt", small.size(), &seen), QS_PLACE_WRITE);
  ASSERT_EQ(Begin("late-small.txt", small.size(), &lateSmall), QS_PLACE_WRITE);
  ASSERT_EQ(Begin("late-large.bin", large.size(), &lateLarge), QS_PLACE_WRITE);
  // Someone else puts files at two of the names after the directory was read.
  WriteFile(Folder() + "/late-small.txt", "theirs\n");
  WriteFile(Folder() + "/late-large.bin", "theirs too\n");

  EXPECT_TRUE(WriteAndEnd(seen, small));
  EXPECT_TRUE(WriteAndEnd(lateSmall, small)) << "handed to a writing thread";
  EXPECT_FALSE(WriteAndEnd(lateLarge, large)) << "placed as it is written";
  QsPlacementWait();
  std::string failed;
  EXPECT_TRUE(QsPlacementFailed(&failed));
  EXPECT_EQ(failed, "late-small.txt");

  EXPECT_EQ(ReadFile(Folder() + "/seen.txt"), small);
  EXPECT_EQ(ReadFile(Folder() + "/late-small.txt"), "theirs\n");
  EXPECT_TRUE(ReadFile(Folder() + "/late-large.bin") == "theirs too\n") << "overwritten";
  // Beside them only the backup of the replaced file, which the undo puts back.
  std::vector<std::string> names = ListDir(Folder());
  ASSERT_EQ(names.size(), 4u) << testing::PrintToString(names);
  EXPECT_EQ(names[0].rfind("." + QsTransactionRun() + "-", 0), 0u) << names[0];
  QsPlacementClose();
  QsRollBack();
  EXPECT_EQ(ListDir(Folder()), (std::vector<std::string>{"late-large.bin", "late-small.txt", "seen.txt"}));
  EXPECT_EQ(ReadFile(Folder() + "/seen.txt"), "there before\n");
  EXPECT_EQ(ReadFile(Folder() + "/late-small.txt"), "theirs\n");
}

// Many small files, mostly written by the writing threads in batches, with
// a large one among them: the journal names them in the order they were
// placed, each before the file is there.
TEST_F(Placement, TheJournalFollowsTheOrderOfPlacing) {
  std::vector<std::string> placed;
  for (int i = 0; i < 300; ++i) {
    std::string name = "f" + std::to_string((i * 7919) % 300) + (i == 150 ? ".bin" : ".txt");
    std::string bytes = i == 150 ? std::string(3 << 20, 'B') : name + "\n";
    QsPlacing *placing = nullptr;
    ASSERT_EQ(Begin(name, bytes.size(), &placing), QS_PLACE_WRITE) << name;
    ASSERT_TRUE(WriteAndEnd(placing, bytes)) << name;
    placed.push_back(Folder() + "/" + name);
  }
  QsPlacementWait();
  std::string failed;
  EXPECT_FALSE(QsPlacementFailed(&failed)) << failed;
  QsJournalCheckpoint();
  QsJournal journal;
  ASSERT_TRUE(QsParseJournal(ReadFile(QsJournalPath(prodname)), &journal));
  std::vector<std::string> journaled;
  for (const QsJournalRecord &record : journal.records)
    if (record.kind == QsJournalKind::New) journaled.push_back(record.path);
  EXPECT_EQ(journaled, placed);
  for (const std::string &path : placed) EXPECT_TRUE(testing_support::Exists(path)) << path;
}

}  // namespace

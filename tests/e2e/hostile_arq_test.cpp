// arq in a hostile environment: signals at random moments of an update and
// of an extraction, and a reader that goes away (SIGPIPE). Whatever the
// moment, arq stops as if cancelled: the old archive and the files that were
// there stay whole, no temporary file of the engine is left, and the exit
// status is 128 + the signal. The random generator is seeded; each moment is
// drawn from the length of an undisturbed run.
#include <fcntl.h>
#include <linux/fs.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arqbuild.h"
#include "built_programs.h"
#include "moments.h"
#include "program.h"
#include "tempdir.h"

using testing_support::ExtractionCase;
using testing_support::FilesBelow;
using testing_support::IsEngineTemporary;
using testing_support::MakeExtractionCase;
using testing_support::MakeUpdateCase;
using testing_support::Microseconds;
using testing_support::RandomMoments;
using testing_support::TaggedText;
using testing_support::UpdateCase;
using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::kArq;

namespace {

constexpr unsigned SEED = 20241224;
constexpr int TRIES = 10;
constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

class HostileArq : public ::testing::Test {
 protected:
  void SetUp() override { RecordProperty("seed", static_cast<int>(SEED)); }

  // The signal ended the run as arq ends it (128 + the signal), or came
  // before arq caught signals (the default action), or after the run was
  // complete (complete then tells whether the result is whole).
  void ExpectStopped(const ProgramResult &run, int signal, bool complete, int *stopped) {
    EXPECT_TRUE(run.status == 128 + signal || run.signal == signal || (run.status == 0 && complete))
        << run.status << " " << run.err;
    *stopped += run.killed && run.status == 128 + signal;
  }

  RandomMoments moments_{SEED};
  TempDir scratch_;
};

TEST_F(HostileArq, SignalsDuringAnUpdateKeepTheOldArchiveOrPutTheWholeNewOne) {
  const std::string work = scratch_ / "work";
  const UpdateCase update = MakeUpdateCase(work);
  moments_.Time([&] { update.Reset(); }, [&] { ASSERT_EQ(RunProgram(kArq, update.update).status, 0); });
  int stopped = 0;
  for (int signal : SIGNALS) {
    for (int attempt = 0; attempt < TRIES; ++attempt) {
      update.Reset();
      Microseconds when = moments_.Draw();
      ProgramResult run =
          moments_.Try(when, [&](Microseconds at) { return RunProgram(kArq, update.update, {}, at, signal); });
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(when.count()) + " us");
      std::string now = ReadFile(update.archive);
      EXPECT_TRUE(now == update.before || now == update.after) << "the archive is neither the old nor the whole new one";
      ExpectStopped(run, signal, now == update.after, &stopped);
      for (const auto &[name, content] : FilesBelow(work)) EXPECT_FALSE(IsEngineTemporary(name)) << name << " stays";
    }
  }
  RecordProperty("stopped", stopped);
  EXPECT_GT(stopped, TRIES) << "most signals must land during the run (one run: " << moments_.whole().count() << " us)";
}

TEST_F(HostileArq, SignalsDuringAnExtractionLeaveEachFileOldOrWholeNew) {
  const ExtractionCase extraction = MakeExtractionCase(scratch_.path());
  moments_.Time([&] { extraction.Reset(); }, [&] { ASSERT_EQ(RunProgram(kArq, extraction.extract).status, 0); });
  int stopped = 0;
  for (int signal : SIGNALS) {
    for (int attempt = 0; attempt < TRIES; ++attempt) {
      extraction.Reset();
      Microseconds when = moments_.Draw();
      ProgramResult run =
          moments_.Try(when, [&](Microseconds at) { return RunProgram(kArq, extraction.extract, {}, at, signal); });
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(when.count()) + " us");
      std::map<std::string, std::string> now = FilesBelow(extraction.out);
      for (const auto &[name, content] : now) {
        EXPECT_FALSE(IsEngineTemporary(name)) << name << " stays";
        if (extraction.fresh.count(name) != 0) {
          EXPECT_TRUE(content == extraction.old.at(name) || content == extraction.fresh.at(name))
              << name << " is half-written";
        }
      }
      ExpectStopped(run, signal, now == extraction.fresh, &stopped);
    }
  }
  RecordProperty("stopped", stopped);
  EXPECT_GT(stopped, TRIES) << "most signals must land during the run (one run: " << moments_.whole().count() << " us)";
}

// A reader of the messages that goes away after the first line: the next
// line arq writes meets a broken pipe, and arq stops there as if cancelled.
TEST_F(HostileArq, AReaderThatGoesAwayStopsTheRunCleanly) {
  const std::string source = scratch_ / "source", out = scratch_ / "out";
  MakeDirs(source);
  for (int i = 0; i < 400; ++i) WriteFile(source + "/f" + std::to_string(i) + ".txt", TaggedText("f" + std::to_string(i), 2000));
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "cd " + source + " && " + kArq + " a ../a.arq '*'"}).status, 0);
  MakeDirs(out);
  // Every entry exists and is kept (-n): one line each on the error output.
  for (int i = 0; i < 400; ++i) WriteFile(out + "/f" + std::to_string(i) + ".txt", "mine");
  ProgramResult run = testing_support::RunUntilFirstLine(kArq, {"x", scratch_ / "a.arq", "-d", out});
  EXPECT_EQ(run.signal, 0) << "arq ends itself, not by the signal's default";
  EXPECT_EQ(run.status, 128 + SIGPIPE);
  for (const auto &[name, content] : FilesBelow(out)) {
    EXPECT_FALSE(IsEngineTemporary(name)) << name << " stays";
    EXPECT_EQ(content, "mine") << name;
  }
}

// A racer swaps a directory below the destination for a link to a directory
// outside, over and over, while arq x writes 3,000 entries into it: nothing
// lands outside, neither an entry nor a temporary file.
TEST_F(HostileArq, SwappingADirectoryForALinkWritesNothingOutsideTheDestination) {
  const std::string source = scratch_ / "source", out = scratch_ / "out", outside = scratch_ / "outside";
  MakeDirs(source + "/D");
  for (int i = 0; i < 3000; ++i) WriteFile(source + "/D/f" + std::to_string(i), "entry " + std::to_string(i));
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "cd " + source + " && " + kArq + " a ../a.arq -r '*'"}).status, 0);
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove_all(out);
    std::filesystem::remove_all(outside);
    MakeDirs(out + "/D");
    MakeDirs(outside);
    ASSERT_EQ(symlink(outside.c_str(), (out + "/L").c_str()), 0);
    std::atomic<bool> racing{true};
    std::atomic<long> swaps{0};
    std::thread racer([&] {
      std::string d = out + "/D", l = out + "/L";
      while (racing)
        if (syscall(SYS_renameat2, AT_FDCWD, d.c_str(), AT_FDCWD, l.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });
    ProgramResult run = RunProgram(kArq, {"x", scratch_ / "a.arq", "-d", out, "-r", "-o"});
    racing = false;
    racer.join();
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(swaps.load()) + " swaps");
    EXPECT_GT(swaps.load(), 100);
    EXPECT_EQ(testing_support::ListDir(outside), std::vector<std::string>{}) << run.err.substr(0, 500);
  }
}

// Two arq a on one archive at once, 20 rounds: the second update waits for
// the first and then adds to what it wrote; no added file is ever lost.
TEST_F(HostileArq, TwoUpdatesAtOnceLoseNothing) {
  const std::string work = scratch_ / "work";
  MakeDirs(work);
  WriteFile(work + "/big.txt", TaggedText("big", 2 << 20));  // long enough for the two to meet
  int waited = 0;
  for (int round = 0; round < 20; ++round) {
    std::string archive = work + "/r" + std::to_string(round) + ".arq";
    ASSERT_EQ(RunProgram(kArq, {"a", archive, work + "/big.txt"}).status, 0);
    std::vector<std::thread> runs;
    std::vector<ProgramResult> results(2);
    for (size_t i = 0; i < results.size(); ++i) {
      std::string file = work + "/add" + std::to_string(round) + "_" + std::to_string(i) + ".txt";
      WriteFile(file, TaggedText(file, 300000));
      runs.emplace_back([&, i, file] { results[i] = RunProgram(kArq, {"a", archive, file}); });
    }
    for (std::thread &run : runs) run.join();
    SCOPED_TRACE("round " + std::to_string(round));
    for (const ProgramResult &result : results) {
      EXPECT_EQ(result.status, 0) << result.err;
      waited += result.err.find("another process is changing the archive: waiting until it is done") != std::string::npos;
    }
    std::string listing = RunProgram(kArq, {"l", archive}).out;
    for (int i = 0; i < 2; ++i)
      EXPECT_NE(listing.find("add" + std::to_string(round) + "_" + std::to_string(i) + ".txt"), std::string::npos)
          << listing;
    EXPECT_NE(listing.find("big.txt"), std::string::npos) << listing;
    EXPECT_EQ(RunProgram(kArq, {"t", archive}).status, 0);
  }
  RecordProperty("waited", waited);
  EXPECT_GT(waited, 0) << "the second update of a round said that it waits";
}

// An entry of 2,300,000,000 zeros (a 15 KB archive): its output passes 2 GiB
// and is extracted whole, with a test that says so. The file is real, so the
// test needs that much room and gives way without it.
TEST_F(HostileArq, AnEntryPastTwoGigabytesExtractsWhole) {
  const std::string archive = ARQ_SOURCE_DIR "/tests/data/regress/zeros_2300000000.arq";
  const int64_t size = 2300000000;
  ProgramResult tested = RunProgram(kArq, {"t", archive});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(tested.out, "1 entry tested, all OK\n");
  struct statvfs room {};
  ASSERT_EQ(statvfs(scratch_.path().c_str(), &room), 0);
  if (static_cast<int64_t>(room.f_bavail) * static_cast<int64_t>(room.f_frsize) < size + (int64_t{512} << 20))
    GTEST_SKIP() << "less than 2.8 GB free where the test writes";
  const std::string out = scratch_ / "out";
  ProgramResult run = RunProgram(kArq, {"x", archive, "-d", out});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1 file extracted\n");
  struct stat status {};
  ASSERT_EQ(stat((out + "/zeros.bin").c_str(), &status), 0) << "reported as extracted, so it must be there";
  EXPECT_EQ(status.st_size, size);
  int fd = open((out + "/zeros.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char last[2] = {1, 1};
  EXPECT_EQ(pread(fd, last, 2, size - 2), 2);
  EXPECT_EQ(last[0] | last[1], 0);
  close(fd);
  EXPECT_EQ(testing_support::ListDir(out), std::vector<std::string>{"zeros.bin"}) << "no temporary file is left";
  unlink((out + "/zeros.bin").c_str());
}

// An archive whose entries lie past 2 GiB: a stored entry of 2,300,000,000
// bytes (a hole in a sparse file: no disk used) and a small one behind it.
// The walk passes over the large entry to the one behind, for a listing and
// for an extraction of the small one alone.
TEST_F(HostileArq, EntriesPastTwoGigabytesInTheArchiveAreReached) {
  const std::string archive = scratch_ / "far.arq", out = scratch_ / "out";
  const uint32_t large = 2300000000;
  testing_support::EntryFields hole;
  hole.name = "hole.bin";
  hole.originalSize = hole.compressedSize = large;
  hole.crcGiven = true;  // never checked here: the entry is only passed over
  const std::string head = testing_support::EntryBytes(hole);
  const std::string tail = testing_support::ArchiveBytes({testing_support::Stored("after.txt", "behind the hole\n")});
  int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  const off_t behind = static_cast<off_t>(head.size()) + large;
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), behind), static_cast<ssize_t>(tail.size()));
  close(fd);

  ProgramResult listed = RunProgram(kArq, {"l", archive});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("hole.bin"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("after.txt"), std::string::npos) << listed.out;
  ProgramResult run = RunProgram(kArq, {"x", archive, "-d", out, "after.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "1 file extracted\n");
  EXPECT_EQ(ReadFile(out + "/after.txt"), "behind the hole\n");
  EXPECT_EQ(testing_support::ListDir(out), std::vector<std::string>{"after.txt"});
}

// Files and archives the format cannot describe are refused before
// anything of them is written, with a message that says so (sparse files:
// no disk is used). A new archive that would hold nothing is not made.
TEST_F(HostileArq, InputsAndArchivesOfFourGigabytesAreRefusedBeforeWriting) {
  const std::string work = scratch_ / "work";
  MakeDirs(work);
  WriteFile(work + "/huge.bin", "");
  ASSERT_EQ(truncate((work + "/huge.bin").c_str(), 4300000000), 0);
  WriteFile(work + "/small.txt", "small\n");
  const std::string tooLarge = ": too large for the archive format: files and archives must stay below 4 GiB\n";

  ProgramResult alone = RunProgram(kArq, {"a", work + "/alone.arq", work + "/huge.bin"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err, "arq: " + work + "/alone.arq: " + work + "/huge.bin" + tooLarge);
  EXPECT_FALSE(testing_support::Exists(work + "/alone.arq")) << "no archive that holds nothing";

  ProgramResult both = RunProgram(kArq, {"a", work + "/both.arq", work + "/huge.bin", work + "/small.txt"});
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.err.find(work + "/huge.bin" + tooLarge), std::string::npos) << both.err;
  std::string listing = RunProgram(kArq, {"l", work + "/both.arq"}).out;
  EXPECT_NE(listing.find("small.txt"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("huge.bin"), std::string::npos) << listing;

  // Below 4 GiB itself, but the archive with it would pass 4 GiB.
  ASSERT_EQ(truncate((work + "/huge.bin").c_str(), int64_t{UINT32_MAX} - 50), 0);
  std::string before = ReadFile(work + "/both.arq");
  ProgramResult grows = RunProgram(kArq, {"a", work + "/both.arq", work + "/huge.bin"});
  EXPECT_EQ(grows.status, 1);
  EXPECT_NE(grows.err.find(work + "/huge.bin" + tooLarge), std::string::npos) << grows.err;
  EXPECT_EQ(ReadFile(work + "/both.arq"), before);
  for (const std::string &name : testing_support::ListDir(work)) EXPECT_FALSE(IsEngineTemporary(name)) << name;
}

// Four extractions into one directory at once: each one's temporary names
// collide with the others', and every entry still lands (a name taken by
// another process is passed over for the next one).
TEST_F(HostileArq, ParallelExtractionsIntoOneDirectoryAllSucceed) {
  const std::string source = scratch_ / "source", out = scratch_ / "out";
  MakeDirs(source);
  std::map<std::string, std::string> files;
  for (int i = 0; i < 1500; ++i) {
    std::string name = "f" + std::to_string(i) + ".txt";
    files[name] = TaggedText(name, 100 + static_cast<size_t>(i % 50));
    WriteFile(source + "/" + name, files[name]);
  }
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "cd " + source + " && " + kArq + " a ../a.arq '*'"}).status, 0);
  std::vector<std::thread> runs;
  std::vector<ProgramResult> results(4);
  for (size_t i = 0; i < results.size(); ++i)
    runs.emplace_back([&, i] { results[i] = RunProgram(kArq, {"x", scratch_ / "a.arq", "-d", out, "-o"}); });
  for (std::thread &run : runs) run.join();
  for (const ProgramResult &result : results) EXPECT_EQ(result.status, 0) << result.err.substr(0, 2000);
  EXPECT_EQ(FilesBelow(out), files);
}

}  // namespace

// Full drives met for real, on a small tmpfs in a private mount namespace:
// arq adding to a new archive and updating an old one, arq extracting, the
// setup installing with its temporary directory or its destination on the
// full drive, and the setup unpacking onto it. Each failure comes with its
// message and its exit status and leaves nothing half-done: no temporary
// files, the old archive and old targets as they were, installed files whole
// or the install undone.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "built_programs.h"
#include "program.h"
#include "smallfs.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::kArq;
using testing_support::kMksetup;

namespace {

namespace fs = std::filesystem;

constexpr size_t SMALL_DRIVE = 256 * 1024;

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every name below a directory (relative), files and directories alike.
std::vector<std::string> Below(const std::string &root) {
  std::vector<std::string> names;
  for (const auto &item : fs::recursive_directory_iterator(root)) names.push_back(fs::relative(item.path(), root));
  std::sort(names.begin(), names.end());
  return names;
}

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(scratch_ / "big.bin", Noise(600000, 1));
    WriteFile(scratch_ / "small.bin", Noise(50000, 2));
  }
  // Runs check on a fresh small drive; skips when no file system can be mounted.
  void OnSmallDrive(const std::function<bool(const std::string &, std::string *)> &check) {
    auto result = testing_support::RunOnSmallFileSystem(scratch_ / "drive", SMALL_DRIVE, check);
    if (!result.ran) GTEST_SKIP() << result.message;
    EXPECT_TRUE(result.passed) << result.message;
  }
  // Notes one finding of a check for its message; the finding.
  static bool Report(std::string *why, const std::string &text, bool ok) {
    *why += text + (ok ? " [ok]\n" : " [WRONG]\n");
    return ok;
  }
  TempDir scratch_;
};

TEST_F(DiskFullTest, AddingToANewArchive) {
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    ProgramResult run = RunProgram(kArq, {"a", drive + "/new.arq", scratch_ / "big.bin"});
    bool ok = Report(why, "exit " + std::to_string(run.status), run.status == 1);
    ok &= Report(why, "stderr " + run.err,
                 run.err == "arq: " + drive + "/new.arq: " + scratch_ / "big.bin" +
                                ": the drive is full: the entry could not be written\n");
    // Nothing was added, so no archive is made: never a part of one, nor one
    // that holds no entry.
    std::vector<std::string> left = ListDir(drive);
    ok &= Report(why, "left " + std::to_string(left.size()), left.empty());
    return ok;
  });
}

TEST_F(DiskFullTest, UpdatingAnArchive) {
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    ProgramResult first = RunProgram(kArq, {"a", drive + "/u.arq", scratch_ / "small.bin"});
    std::string before = ReadFile(drive + "/u.arq");
    ProgramResult run = RunProgram(kArq, {"a", drive + "/u.arq", scratch_ / "big.bin"});
    bool ok = Report(why, "first " + std::to_string(first.status), first.status == 0);
    ok &= Report(why, "exit " + std::to_string(run.status), run.status == 1);
    ok &= Report(why, "stderr " + run.err,
                 run.err == "arq: " + drive + "/u.arq: " + scratch_ / "big.bin" +
                                ": the drive is full: the entry could not be written\n");
    ok &= Report(why, "archive unchanged", ReadFile(drive + "/u.arq") == before);
    ok &= Report(why, "nothing beside it", ListDir(drive) == std::vector<std::string>{"u.arq"});
    return ok;
  });
}

// The entries together do not fit: nothing is written, and the one line says
// how much they need. Each entry that fits alone would still be tested on
// its own by the engine.
TEST_F(DiskFullTest, Extracting) {
  ASSERT_EQ(RunProgram(kArq, {"a", "-j", scratch_ / "x.arq", scratch_ / "small.bin", scratch_ / "big.bin"}).status, 0);
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    WriteFile(drive + "/big.bin", "old big");
    ProgramResult run = RunProgram(kArq, {"x", scratch_ / "x.arq", "-d", drive, "-o"});
    bool ok = Report(why, "exit " + std::to_string(run.status), run.status == 1);
    ok &= Report(why, "stderr " + run.err,
                 run.err.rfind("arq: " + scratch_ / "x.arq: the entries need 649,993 bytes, the destination has ", 0) == 0 &&
                     run.err.find(" free: nothing was extracted\n") != std::string::npos);
    ok &= Report(why, "old target kept", ReadFile(drive + "/big.bin") == "old big");
    ok &= Report(why, "nothing else", ListDir(drive) == (std::vector<std::string>{"big.bin"}));
    return ok;
  });
}

// The setup of a product whose component sizes understate its files, so
// that the Destination panel's free-space check lets it through.
class SetupDiskFullTest : public DiskFullTest {
 protected:
  void SetUp() override {
    DiskFullTest::SetUp();
    MakeDirs(scratch_ / "files");
    fs::copy_file(scratch_ / "big.bin", scratch_ / "files/big.bin");
    fs::copy_file(scratch_ / "small.bin", scratch_ / "files/small.bin");
    WriteFile(scratch_ / "full.ins",
              "Full\n1.0\nCOMPONENT;1;7;2;All;everything\nDIRECTORY;<INSTALLDEST>\n"
              "FILE;0;small.bin;<INSTALLDEST>\\small.bin;1\nFILE;0;big.bin;<INSTALLDEST>\\big.bin;1\n---\n");
    ProgramResult packed =
        RunProgram(kMksetup, {"-o", scratch_ / "full.run", "--script", scratch_ / "full.ins", scratch_ / "files"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    MakeDirs(scratch_ / "home");
  }
  ProgramResult Install(const std::string &tmp, const std::string &target) {
    return RunProgram(scratch_ / "full.run", {"--unattended", "--target", target},
                      {{"HOME", scratch_ / "home"}, {"ARQ_DRIVE_C", scratch_ / "home"},
                       {"XDG_CONFIG_HOME", scratch_ / "home/.config"}, {"XDG_DATA_HOME", scratch_ / "home/.local"},
                       {"TMP", tmp}, {"TEMP", tmp}});
  }
  static constexpr char kCopyMessage[] =
      "box: Full Setup: Could not copy the file big.bin from the archive.  One possible reason for this failure may "
      "be the the drive with your TMP directory does not have enough space.";
};

// Files are decoded straight into their targets: a full temporary drive only
// needs room for the script.
TEST_F(SetupDiskFullTest, TemporaryDirectoryOnTheFullDrive) {
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    ProgramResult run = Install(drive, scratch_ / "app");
    bool ok = Report(why, "exit " + std::to_string(run.status), run.status == 0);
    ok &= Report(why, "small installed whole", ReadFile(scratch_ / "app/small.bin") == ReadFile(scratch_ / "small.bin"));
    ok &= Report(why, "big installed whole", ReadFile(scratch_ / "app/big.bin") == ReadFile(scratch_ / "big.bin"));
    ok &= Report(why, "installed: " + std::to_string(Below(scratch_ / "app").size()),
                 Below(scratch_ / "app") == (std::vector<std::string>{"big.bin", "small.bin", "uninstall"}));
    ok &= Report(why, "temporary directory clean", ListDir(drive).empty());
    return ok;
  });
}

// A destination that fills up fails the file that does not fit, and the
// install is undone: nothing is left on the drive, not even the directory.
TEST_F(SetupDiskFullTest, DestinationOnTheFullDrive) {
  MakeDirs(scratch_ / "tmp");
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    ProgramResult run = Install(scratch_ / "tmp", drive + "/app");
    bool ok = Report(why, "exit " + std::to_string(run.status), run.status == 2);
    ok &= Report(why, "message", run.out.find(kCopyMessage) != std::string::npos);
    std::vector<std::string> below = Below(drive);
    std::string names;
    for (const std::string &name : below) names += name + " ";
    ok &= Report(why, "on the drive: " + names, below.empty());
    ok &= Report(why, "temporary directory clean", ListDir(scratch_ / "tmp").empty());
    return ok;
  });
}

// Unpacking files that together do not fit writes nothing (small.bin would
// fit alone): the one line says how much they need.
TEST_F(SetupDiskFullTest, ExtractingWhatDoesNotFitWritesNothing) {
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    const std::string unpacked = drive + "/unpacked";
    ProgramResult run = RunProgram(scratch_ / "full.run", {"--extract", unpacked});
    bool ok = Report(why, "exit " + std::to_string(run.status), run.status == 2);
    ok &= Report(why, "stderr " + run.err,
                 run.err.rfind("setup: the files need 650", 0) == 0 &&
                     run.err.find(" bytes, " + unpacked + " has ") != std::string::npos &&
                     run.err.find(" free: nothing was extracted\n") != std::string::npos);
    ok &= Report(why, "nothing on the drive", Below(drive).empty());
    return ok;
  });
}

// A file that goes to another file system than the destination, one without
// room for it: that file system is measured before anything is written, and
// the install stops there with the free-space message.
TEST_F(DiskFullTest, AnotherFileSystemWithoutRoomIsFoundBeforeTheCopy) {
  MakeDirs(scratch_ / "files");
  fs::copy_file(scratch_ / "big.bin", scratch_ / "files/big.bin");
  fs::copy_file(scratch_ / "small.bin", scratch_ / "files/small.bin");
  MakeDirs(scratch_ / "home");
  MakeDirs(scratch_ / "tmp");
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    WriteFile(scratch_ / "other.ins", "Other\n1.0\nCOMPONENT;1;7;650000;All;everything\nDIRECTORY;<INSTALLDEST>\n"
                                      "FILE;0;small.bin;<INSTALLDEST>\\small.bin;50000\nFILE;0;big.bin;Z:" +
                                          drive + "/big.bin;600000\n---\n");
    ProgramResult packed =
        RunProgram(kMksetup, {"-o", scratch_ / "other.run", "--script", scratch_ / "other.ins", scratch_ / "files"});
    bool ok = Report(why, "packed " + packed.err, packed.status == 0);
    ProgramResult run = RunProgram(scratch_ / "other.run", {"--unattended", "--target", scratch_ / "app"},
                                   {{"HOME", scratch_ / "home"}, {"ARQ_DRIVE_C", scratch_ / "home"},
                                    {"XDG_CONFIG_HOME", scratch_ / "home/.config"},
                                    {"XDG_DATA_HOME", scratch_ / "home/.local"}, {"TMP", scratch_ / "tmp"}});
    ok &= Report(why, "exit " + std::to_string(run.status), run.status == 2);
    ok &= Report(why, "message", run.out.find("There is not enough disk space for installation on the selected "
                                              "drive.") != std::string::npos);
    ok &= Report(why, "nothing on the drive", ListDir(drive).empty());
    ok &= Report(why, "nothing at the destination", !Exists(scratch_ / "app"));
    return ok;
  });
}

// The journal's drive fills up while the files are placed: one page is left
// for it, which its head takes and the records of 80 files overflow. A
// journal that no longer covers the run must not let it finish: the install
// is undone with the message, and the destination stays empty.
TEST_F(DiskFullTest, AJournalThatCannotBeWrittenUndoesTheInstall) {
  MakeDirs(scratch_ / "many");
  std::string script = "Many\n1.0\nCOMPONENT;1;7;80;All;everything\nDIRECTORY;<INSTALLDEST>\n";
  for (int i = 0; i < 80; ++i) {
    std::string name = "file-with-a-long-name-" + std::to_string(i) + ".txt";
    WriteFile(scratch_ / ("many/" + name), "x");
    script += "FILE;0;" + name + ";<INSTALLDEST>\\" + name + ";1\n";
  }
  WriteFile(scratch_ / "many.ins", script + "---\n");
  ProgramResult packed =
      RunProgram(kMksetup, {"-o", scratch_ / "many.run", "--script", scratch_ / "many.ins", scratch_ / "many"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  MakeDirs(scratch_ / "home");
  MakeDirs(scratch_ / "tmp");
  OnSmallDrive([&](const std::string &drive, std::string *why) {
    struct statvfs room;
    if (statvfs(drive.c_str(), &room) != 0) return Report(why, "statvfs", false);
    uint64_t free = uint64_t{room.f_bavail} * room.f_frsize;
    WriteFile(drive + "/filler", std::string(free - room.f_frsize, 'f'));
    ProgramResult run = RunProgram(scratch_ / "many.run", {"--unattended", "--target", scratch_ / "app"},
                                   {{"HOME", scratch_ / "home"}, {"ARQ_DRIVE_C", scratch_ / "home"},
                                    {"XDG_CONFIG_HOME", scratch_ / "home/.config"}, {"XDG_DATA_HOME", drive + "/data"},
                                    {"TMP", scratch_ / "tmp"}});
    bool ok = Report(why, "exit " + std::to_string(run.status), run.status == 2);
    ok &= Report(why, "message", run.out.find("box: Many Setup: Setup could not record the installation of Many.  "
                                              "Setup will abort.") != std::string::npos);
    ok &= Report(why, "nothing at the destination", !Exists(scratch_ / "app") || ListDir(scratch_ / "app").empty());
    ok &= Report(why, "temporary directory clean", ListDir(scratch_ / "tmp").empty());
    return ok;
  });
}

}  // namespace

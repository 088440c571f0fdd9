// The setup executable in a hostile environment: a racer that swaps its
// private temporary directory for a link to the attacker's directory, a
// temporary directory that others can write, signals at random moments,
// response files without end, and unpacking over existing files. The setup
// runs as a real process with HOME, the XDG directories and TMP inside a
// scratch directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "built_programs.h"
#include "moments.h"
#include "program.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::kMksetup;

namespace {

const std::string kSample = ARQ_SOURCE_DIR "/examples/alpha-writer";

class HostileSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(home());
    MakeDirs(tmp());
    ProgramResult built = RunProgram(kMksetup, {"-o", setup(), "--script", kSample + "/setup.ins", kSample + "/files"});
    ASSERT_EQ(built.status, 0) << built.err;
  }
  std::string home() const { return scratch_ / "home"; }
  std::string tmp() const { return scratch_ / "tmp"; }
  std::string setup() const { return scratch_ / "alpha.run"; }
  std::string installed(const std::string &name) const { return home() + "/Veltrane/Alpha/" + name; }

  // TMP and TEMP are temporary, TMPDIR is fallback (temporary when empty).
  std::vector<std::pair<std::string, std::string>> Environment(const std::string &temporary,
                                                               const std::string &fallback = "") const {
    return {{"HOME", home()},
            {"ARQ_DRIVE_C", home()},
            {"XDG_CONFIG_HOME", home() + "/.config"},
            {"XDG_DATA_HOME", home() + "/.local/share"},
            {"XDG_DESKTOP_DIR", home() + "/Desktop"},
            {"TMP", temporary},
            {"TEMP", temporary},
            {"TMPDIR", fallback.empty() ? temporary : fallback}};
  }
  // The setup of a product of 600 small files in the folder D below its
  // destination (home/Veltrane/Many); its path.
  std::string ManyFiles() {
    const std::string files = scratch_ / "many", product = scratch_ / "many.run";
    MakeDirs(files);
    std::string records;
    for (int i = 0; i < 600; ++i) {
      std::string name = "f" + std::to_string(i) + ".txt", content = "file " + std::to_string(i) + "\n";
      WriteFile(files + "/" + name, content);
      records += "FILE;0;" + name + ";<INSTALLDEST>\\D\\" + name + ";" + std::to_string(content.size()) + "\n";
    }
    WriteFile(scratch_ / "many.ins", "Many\n1.0\nCOMPONENT;1;7;1;All;everything\nDIRECTORY;<INSTALLDEST>\n"
                                     "DIRECTORY;<INSTALLDEST>\\D\n" + records + "---\n");
    ProgramResult packed = RunProgram(kMksetup, {"-o", product, "--script", scratch_ / "many.ins", files});
    EXPECT_EQ(packed.status, 0) << packed.err;
    return product;
  }
  ProgramResult Setup(const std::vector<std::string> &arguments) {
    return RunProgram(setup(), arguments, Environment(tmp()));
  }

  TempDir scratch_;
};

// A racer swaps the private directory for a link to the attacker's
// directory as soon as it appears. The attacker's directory holds a
// read-only setup.ins whose program would leave a mark; nothing of it may be
// read or run, and nothing in it may be removed.
TEST_F(HostileSetup, SwappingThePrivateDirectoryForALinkReadsAndRemovesNothingOfTheAttacker) {
  const std::string evil = scratch_ / "evil", marker = scratch_ / "ran";
  MakeDirs(evil);
  WriteFile(evil + "/setup.ins",
            "Evil\n1.0\nCOMPONENT;1;7;0;Evil;runs a program\nEXECUTE;/bin/sh;-c \"echo > " + marker + "\"\n---\n",
            0444);
  WriteFile(evil + "/victim", "mine");
  const std::string link = tmp() + "/link";
  std::atomic<bool> racing{true};
  std::atomic<int> swaps{0};
  std::thread racer([&] {
    while (racing) {
      DIR *listing = opendir(tmp().c_str());
      if (listing == nullptr) continue;
      while (struct dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.rfind("veltrane-setup.", 0) != 0) continue;
        std::string found = tmp() + "/" + name;
        struct stat status;
        if (lstat(found.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        unlink(link.c_str());
        if (symlink(evil.c_str(), link.c_str()) != 0) continue;
        if (syscall(SYS_renameat2, AT_FDCWD, link.c_str(), AT_FDCWD, found.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      }
      closedir(listing);
    }
  });
  constexpr int RUNS = 50;
  int installs = 0;
  for (int run = 0; run < RUNS; ++run) {
    ProgramResult result = Setup({"--unattended"});
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_FALSE(Exists(marker)) << "the attacker's program ran";
    ASSERT_EQ(ReadFile(evil + "/victim"), "mine") << "a file of the attacker's directory was removed";
    ASSERT_TRUE(Exists(evil + "/setup.ins"));
    if (result.status == 0) {
      ++installs;
      EXPECT_EQ(ReadFile(installed("alpha.ini")), ReadFile(kSample + "/files/alpha.ini"));
    }
    // What the racer left: the link (in the private directory's place) and
    // the emptied private directory under the link's name.
    for (const std::string &name : ListDir(tmp())) {
      std::string path = tmp() + "/" + name;
      struct stat status;
      if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        EXPECT_EQ(ListDir(path), std::vector<std::string>{}) << "the private directory was left full";
        rmdir(path.c_str());
      } else {
        unlink(path.c_str());
      }
    }
  }
  racing = false;
  racer.join();
  RecordProperty("swaps", swaps.load());
  RecordProperty("installs", installs);
  EXPECT_GT(swaps.load(), RUNS / 2) << "the racer must have swapped most runs' directories";
}

// A temporary directory that others can write without the sticky bit, or
// that another user owns, is passed over with one line for the next one.
TEST_F(HostileSetup, TemporaryDirectoriesOthersCouldChangeArePassedOver) {
  const std::string open = scratch_ / "open", sticky = scratch_ / "sticky", next = scratch_ / "next";
  for (const std::string &directory : {open, sticky, next}) MakeDirs(directory);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  auto run = [&](const std::string &temporary, const std::string &fallback) {
    return RunProgram(setup(), {"--unattended"}, Environment(temporary, fallback));
  };
  ProgramResult passed = run(open, next);
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_NE(passed.err.find("the temporary directory " + open + " is not used: others can write to it and it has "
                            "no sticky bit"),
            std::string::npos)
      << passed.err;
  EXPECT_EQ(ListDir(open), std::vector<std::string>{}) << "nothing was made in the refused directory";
  ProgramResult used = run(sticky, next);
  EXPECT_EQ(used.status, 0) << used.err;
  EXPECT_EQ(used.err.find("is not used"), std::string::npos) << "a sticky directory is fine: " << used.err;
  // TMP refused, TEMP is the next candidate (TMPDIR names no directory here).
  std::vector<std::pair<std::string, std::string>> variables = Environment(open, scratch_ / "no/such/directory");
  for (auto &[name, value] : variables)
    if (name == "TEMP") value = sticky;
  ProgramResult second = RunProgram(setup(), {"--unattended"}, variables);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("the temporary directory " + open + " is not used"), std::string::npos) << second.err;
  if (geteuid() == 0) {
    // Owned by another user: refused even when only its owner may write it.
    ASSERT_EQ(chown(next.c_str(), 12345, 12345), 0);
    ProgramResult foreign = run(next, sticky);
    EXPECT_EQ(foreign.status, 0) << foreign.err;
    EXPECT_NE(foreign.err.find(next + " is not used: it belongs to another user"), std::string::npos) << foreign.err;
  }
}

// A response file that is not a regular file of at most 1 MB stops the
// setup with one line and exit status 2: it never counts as an empty file,
// which would install with every default.
TEST_F(HostileSetup, ResponseFilesWithoutEndAreRefusedBeforeAnythingIsInstalled) {
  MakeDirs(scratch_ / "answers");
  WriteFile(scratch_ / "large.txt", std::string((1u << 20) + 1, '#'));
  for (const std::string &response : {scratch_ / "answers", scratch_ / "large.txt", std::string("/dev/zero")}) {
    ProgramResult run = Setup({"--response", response});
    EXPECT_EQ(run.status, 2) << response;
    EXPECT_EQ(run.err.rfind("setup: the response file " + response + " ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(Exists(home() + "/Veltrane")) << response << ": nothing may be installed";
  }
}

// Checking writes nothing: it needs neither a temporary directory nor room.
TEST_F(HostileSetup, CheckWritesNothingAndNeedsNoTemporaryDirectory) {
  ProgramResult run = RunProgram(setup(), {"--check"}, Environment(scratch_ / "no/such/directory"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("files checked: no damage"), std::string::npos) << run.out;
}

// Unpacking keeps files that are there already unless asked to replace them.
TEST_F(HostileSetup, ExtractKeepsExistingFilesUnlessOverwriteIsGiven) {
  const std::string unpacked = scratch_ / "unpacked";
  MakeDirs(unpacked);
  WriteFile(unpacked + "/alpha.ini", "my settings");
  ProgramResult kept = Setup({"--extract", unpacked});
  EXPECT_EQ(kept.status, 1) << kept.err;
  EXPECT_EQ(ReadFile(unpacked + "/alpha.ini"), "my settings");
  EXPECT_EQ(ReadFile(unpacked + "/letter.txt"), ReadFile(kSample + "/files/letter.txt")) << "the others are unpacked";
  EXPECT_NE(kept.err.find("alpha.ini exists and was kept (--overwrite replaces existing files)"), std::string::npos)
      << kept.err;
  EXPECT_NE(kept.out.find("5 files extracted"), std::string::npos) << kept.out;
  ProgramResult replaced = Setup({"--extract", unpacked, "--overwrite"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(unpacked + "/alpha.ini"), ReadFile(kSample + "/files/alpha.ini"));
}

// A racer swaps a folder below the destination for a link to a directory
// outside, over and over, while the setup installs 600 files into it and
// while it unpacks them with --extract: nothing lands outside, neither a
// file nor a temporary one, whatever becomes of the run.
TEST_F(HostileSetup, SwappingAFolderOfTheDestinationForALinkWritesNothingOutside) {
  const std::string product = ManyFiles(), outside = scratch_ / "outside";
  const std::string destination = home() + "/Veltrane/Many", unpacked = scratch_ / "unpacked";
  ASSERT_EQ(RunProgram(product, {"--unattended"}, Environment(tmp())).status, 0) << "makes the folder D";
  MakeDirs(unpacked + "/D");
  struct Task {
    std::string root;
    std::vector<std::string> arguments;
  };
  for (const Task &task : {Task{destination, {"--unattended"}}, Task{unpacked, {"--extract", unpacked, "--overwrite"}}}) {
    for (int round = 0; round < 3; ++round) {
      MakeDirs(outside);
      const std::string folder = task.root + "/D", link = task.root + "/L";
      unlink(link.c_str());
      ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
      std::atomic<bool> racing{true};
      std::atomic<long> swaps{0};
      std::thread racer([&] {
        while (racing)
          if (syscall(SYS_renameat2, AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      });
      ProgramResult run = RunProgram(product, task.arguments, Environment(tmp()));
      racing = false;
      racer.join();
      SCOPED_TRACE(task.arguments[0] + " round " + std::to_string(round) + ", " + std::to_string(swaps.load()) +
                   " swaps, exit " + std::to_string(run.status));
      EXPECT_GT(swaps.load(), 100);
      EXPECT_EQ(ListDir(outside), std::vector<std::string>{}) << run.err.substr(0, 500);
      // The folder back under its own name for the next round.
      struct stat status;
      if (lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
      }
      std::filesystem::remove_all(outside);
    }
  }
}

// Text of the response file that a message quotes is made printable: a
// character that reorders or hides text shows as its code.
TEST_F(HostileSetup, ResponseFileTextInMessagesIsMadePrintable) {
  WriteFile(scratch_ / "answers.txt", "invoice\u202etxt = 1\n");
  ProgramResult run = Setup({"--response", scratch_ / "answers.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("invoice\\u202Etxt = 1"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("\u202e"), std::string::npos) << run.err;
  ProgramResult missing = Setup({"--response", scratch_ / "no\u2066such"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no\\u2066such"), std::string::npos) << missing.err;
  EXPECT_FALSE(Exists(home() + "/Veltrane"));
}

// A reader of the unattended run's lines that goes away after the first
// one, as "| head -1" does: the setup stops as if Exit had been pressed,
// leaves nothing installed and no private directory, and exits 128 + SIGPIPE.
// A line for each of its 600 files cannot all wait in the pipe.
TEST_F(HostileSetup, AReaderThatGoesAwayStopsTheInstallCleanly) {
  const std::string product = ManyFiles();
  ProgramResult run = testing_support::RunUntilFirstLine(product, {"--unattended"}, Environment(tmp()));
  EXPECT_EQ(run.signal, 0) << "the setup ends itself, not by the signal's default";
  EXPECT_EQ(run.status, 128 + SIGPIPE);
  EXPECT_EQ(run.out, "box: Many: This will install Many.  Do you want to continue?\n");
  EXPECT_EQ(ListDir(tmp()), std::vector<std::string>{}) << "the private directory stays";
  EXPECT_EQ(testing_support::FilesBelow(home() + "/Veltrane"), (std::map<std::string, std::string>{}));
}

// SIGINT, SIGTERM and SIGHUP at random moments of an upgrade: the setup
// stops as if Exit had been pressed, removes its private directory, leaves
// no file half-written and no temporary file, and exits with 128 + the
// signal. The random generator is seeded; each moment is drawn from the
// length of an undisturbed run.
TEST_F(HostileSetup, SignalsStopTheInstallCleanlyWithTheirExitStatus) {
  constexpr unsigned SEED = 20241102;
  RecordProperty("seed", static_cast<int>(SEED));
  const std::string product = home() + "/Veltrane/Sig";
  std::map<std::string, std::map<std::string, std::string>> versions;
  for (const std::string version : {"1.0", "2.0"}) {
    const std::string files = scratch_ / ("files" + version);
    MakeDirs(files);
    std::string records;
    uint64_t total = 0;
    for (int i = 0; i < 150; ++i) {
      std::string name = "s" + std::to_string(i) + ".txt";
      std::string content = version + " " + std::string(300 + 17 * static_cast<size_t>(i), static_cast<char>('a' + i % 26));
      if (i == 75) content += std::string(2 << 20, 'L');  // one large file in the middle
      WriteFile(files + "/" + name, content);
      records += "FILE;0;" + name + ";<INSTALLDEST>\\" + name + ";" + std::to_string(content.size()) + "\n";
      total += content.size();
    }
    WriteFile(scratch_ / "setup.ins", "Sig\n" + version + "\nCOMPONENT;1;7;" + std::to_string(total) +
                                          ";All;everything\nDIRECTORY;<INSTALLDEST>\n" + records + "---\n");
    ProgramResult packed =
        RunProgram(kMksetup, {"-o", scratch_ / ("sig" + version + ".run"), "--script", scratch_ / "setup.ins", files});
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  auto install = [&](const std::string &version, std::optional<std::chrono::microseconds> when = std::nullopt,
                     int signal = SIGKILL) {
    return RunProgram(scratch_ / ("sig" + version + ".run"), {"--unattended"}, Environment(tmp()), when, signal);
  };
  // What each version leaves installed, the setup's own files included.
  ASSERT_EQ(install("2.0").status, 0);
  versions["2.0"] = testing_support::FilesBelow(product);
  ASSERT_EQ(install("1.0").status, 0);
  versions["1.0"] = testing_support::FilesBelow(product);
  testing_support::RandomMoments moments(SEED);
  moments.Time([&] { ASSERT_EQ(install("1.0").status, 0); }, [&] { ASSERT_EQ(install("2.0").status, 0); });
  ASSERT_EQ(install("1.0").status, 0);
  int stopped = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (int attempt = 0; attempt < 15; ++attempt) {
      std::chrono::microseconds when = moments.Draw();
      ProgramResult run = moments.Try(when, [&](std::chrono::microseconds at) { return install("2.0", at, signal); });
      SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(when.count()) + " us");
      // Before main has caught the signals nothing is made yet: the default
      // action ends the program. Afterwards the setup ends itself, unless the
      // signal came as it was ending after a complete install.
      bool finished = run.status == 0 && testing_support::FilesBelow(product) == versions["2.0"];
      EXPECT_TRUE(run.status == 128 + signal || run.signal == signal || finished) << run.status << " " << run.err;
      stopped += run.killed && run.status == 128 + signal;
      EXPECT_EQ(ListDir(tmp()), std::vector<std::string>{}) << "the private directory stays";
      for (const auto &[name, content] : testing_support::FilesBelow(product)) {
        ASSERT_TRUE(versions["1.0"].count(name) || versions["2.0"].count(name)) << "a file that is no target: " << name;
        EXPECT_TRUE(content == versions["1.0"][name] || content == versions["2.0"][name]) << name << " is half-written";
      }
      ASSERT_EQ(install("1.0").status, 0);
    }
  }
  RecordProperty("stopped", stopped);
  EXPECT_GT(stopped, 20) << "most signals must land during the run (one run: " << moments.whole().count() << " us)";
}

}  // namespace

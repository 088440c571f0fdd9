// Kill tests: arq a, arq x and the setup, each SIGKILLed at random moments
// in a loop. Whatever the moment, an updated archive is the old one or a
// complete new one, and an extracted or installed file stands under its
// name whole in its old or its new form; beside them there may be only
// temporaries created exclusively (CX?????.$$$ of the engine, the setup's
// private temporary directory), which a later run leaves alone. A killed
// install is undone by the next start of the setup. The random
// generator is seeded (the seed is printed); each kill time is drawn from
// the length of an undisturbed run, so kills land all through the work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "built_programs.h"
#include "moments.h"
#include "program.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::ExtractionCase;
using testing_support::IsEngineTemporary;
using testing_support::MakeExtractionCase;
using testing_support::MakeUpdateCase;
using testing_support::Microseconds;
using testing_support::RandomMoments;
using testing_support::TaggedText;
using testing_support::UpdateCase;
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

constexpr int TRIES = 60;
constexpr unsigned SEED = 20240611;

std::map<std::string, std::string> Files(const std::string &root) { return testing_support::FilesBelow(root); }

// Removes the engine's temporaries below root; how many there were.
int RemoveTemporaries(const std::string &root) {
  int removed = 0;
  for (const auto &[relative, content] : Files(root))
    if (IsEngineTemporary(relative)) removed += fs::remove(root + "/" + relative) ? 1 : 0;
  return removed;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override { RecordProperty("seed", static_cast<int>(SEED)); }
  RandomMoments moments_{SEED};
  TempDir scratch_;
};

// While arq a replaces an entry and adds one, the archive is the old one or
// a whole new one that tests clean and holds every entry.
TEST_F(KillTest, UpdatedArchiveIsOldOrWholeNew) {
  const std::string work = scratch_ / "work";
  const UpdateCase update = MakeUpdateCase(work);
  moments_.Time([&] { update.Reset(); }, [&] { ASSERT_EQ(RunProgram(kArq, update.update).status, 0); });
  int killed = 0, temporaries = 0;
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    update.Reset();
    Microseconds when = moments_.Draw();
    ProgramResult run = moments_.Try(when, [&](Microseconds at) { return RunProgram(kArq, update.update, {}, at); });
    killed += run.killed;
    std::string now = ReadFile(update.archive);
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", kill after " + std::to_string(when.count()) + " us");
    if (now != update.before) {
      // Put in place: it must be the complete new archive.
      EXPECT_EQ(now, update.after);
      EXPECT_EQ(RunProgram(kArq, {"t", update.archive}).status, 0);
    }
    for (const std::string &name : ListDir(work))
      EXPECT_TRUE(name == "a.arq" || name == "big.txt" || name == "added.txt" || name.rfind("old", 0) == 0 ||
                  IsEngineTemporary(name))
          << name;
    temporaries += RemoveTemporaries(work);
  }
  RecordProperty("killed", killed);
  RecordProperty("temporaries_left", temporaries);
  EXPECT_GT(killed, TRIES / 2) << "most kills must land during the run (one run: " << moments_.whole().count() << " us)";
}

// While arq x replaces existing files, each target is whole old or whole new.
TEST_F(KillTest, ExtractedFilesAreOldOrWholeNew) {
  const ExtractionCase extraction = MakeExtractionCase(scratch_.path());
  const std::string &out = extraction.out;
  const std::map<std::string, std::string> &fresh = extraction.fresh, &old = extraction.old;
  moments_.Time([&] { extraction.Reset(); }, [&] { ASSERT_EQ(RunProgram(kArq, extraction.extract).status, 0); });
  ASSERT_EQ(Files(out), fresh);
  int killed = 0, temporaries = 0;
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    extraction.Reset();
    Microseconds when = moments_.Draw();
    killed += moments_.Try(when, [&](Microseconds at) { return RunProgram(kArq, extraction.extract, {}, at); }).killed;
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", kill after " + std::to_string(when.count()) + " us");
    for (const auto &[name, content] : Files(out)) {
      if (IsEngineTemporary(name)) {
        ++temporaries;
        continue;
      }
      ASSERT_TRUE(fresh.count(name)) << "a file that is no target: " << name;
      EXPECT_TRUE(content == old.at(name) || content == fresh.at(name)) << name << " is half-written";
    }
    // A later run completes and leaves the temporaries of the killed one alone.
    std::map<std::string, std::string> leftovers;
    for (const auto &[name, content] : Files(out))
      if (IsEngineTemporary(name)) leftovers[name] = content;
    ASSERT_EQ(RunProgram(kArq, extraction.extract).status, 0);
    std::map<std::string, std::string> expected = fresh;
    expected.insert(leftovers.begin(), leftovers.end());
    ASSERT_EQ(Files(out), expected);
  }
  RecordProperty("killed", killed);
  RecordProperty("temporaries_left", temporaries);
  EXPECT_GT(killed, TRIES / 2) << "most kills must land during the run (one run: " << moments_.whole().count() << " us)";
}

// While the setup upgrades an installation it is killed at a random moment;
// the next start of the setup (which is then declined) undoes what the
// killed run left half done. Afterwards the installation is exactly the old
// one or exactly the new one (files, profile record, manifest), and neither
// a journal nor a backup nor a temporary file of the install is left.
TEST_F(KillTest, InstallIsOldOrNewAfterTheNextStart) {
  constexpr int INSTALL_TRIES = 50;
  const std::string home = scratch_ / "home", tmp = scratch_ / "tmp";
  const std::string installed = home + "/Veltrane/Kill";
  for (const std::string version : {"1.0", "2.0"}) {
    const std::string files = scratch_ / ("files" + version);
    MakeDirs(files);
    std::string script = "Kill\n" + version + "\n";
    std::string records;
    uint64_t total = 0;
    for (int i = 0; i < 120; ++i) {
      std::string name = "k" + std::to_string(i) + ".txt";
      std::string content = TaggedText(version + "-" + name, 200 + 13 * static_cast<size_t>(i));
      WriteFile(files + "/" + name, content);
      std::string directory = i % 2 == 0 ? "" : (version == "1.0" ? "sub\\" : "new\\");
      records += "FILE;0;" + name + ";<INSTALLDEST>\\" + directory + name + ";" + std::to_string(content.size()) + "\n";
      total += content.size();
    }
    std::string large = TaggedText(version + "-large", version == "1.0" ? 100000 : 3 << 20);
    WriteFile(files + "/large.bin", large);
    records += "FILE;0;large.bin;<INSTALLDEST>\\large.bin;" + std::to_string(large.size()) + "\n";
    total += large.size();
    // 2.0 makes a directory of its own, so that an undo must remove it again.
    std::string directory = version == "1.0" ? "sub" : "new";
    script += "COMPONENT;1;7;" + std::to_string(total) + ";All;everything\nDIRECTORY;<INSTALLDEST>\nDIRECTORY;<INSTALLDEST>\\" +
              directory + "\n" + records + "OPTION;Nothing more to do\n---\n";
    WriteFile(scratch_ / ("setup" + version + ".ins"), script);
    ProgramResult packed = RunProgram(kMksetup, {"-o", scratch_ / ("kill" + version + ".run"), "--script",
                                                 scratch_ / ("setup" + version + ".ins"), files});
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"HOME", home}, {"ARQ_DRIVE_C", home}, {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"}, {"TMP", tmp}, {"TEMP", tmp}};
  auto install = [&](const std::string &version, std::optional<Microseconds> when = std::nullopt) {
    return RunProgram(scratch_ / ("kill" + version + ".run"), {"--unattended"}, environment, when);
  };
  // Everything the installation consists of: its files, the profile and the product's data.
  auto snapshot = [&] {
    std::map<std::string, std::string> tree = Files(installed);
    for (const auto &[name, content] : Files(home + "/.config")) tree[".config/" + name] = content;
    for (const auto &[name, content] : Files(home + "/.local/share/veltrane")) tree["data/" + name] = content;
    return tree;
  };
  MakeDirs(home);
  MakeDirs(tmp);
  ProgramResult first = install("1.0");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::map<std::string, std::string> oldTree = snapshot();
  fs::copy(home, scratch_ / "pristine", fs::copy_options::recursive);
  auto reset = [&] {
    fs::remove_all(home);
    fs::copy(scratch_ / "pristine", home, fs::copy_options::recursive);
  };

  moments_.Time(reset, [&] { ASSERT_EQ(install("2.0").status, 0); });
  const std::map<std::string, std::string> newTree = snapshot();
  ASSERT_NE(newTree, oldTree);
  ASSERT_TRUE(newTree.count("new/k1.txt"));
  int killed = 0, undone = 0;
  for (int attempt = 0; attempt < INSTALL_TRIES; ++attempt) {
    reset();
    Microseconds when = moments_.Draw();
    killed += moments_.Try(when, [&](Microseconds at) { return install("2.0", at); }).killed;
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", kill after " + std::to_string(when.count()) + " us");
    // The next start tells that it undid a half-done install (OK), then is declined.
    bool halfDone = false;
    for (const auto &[name, content] : Files(home + "/.local/share/veltrane"))
      halfDone = halfDone || fs::path(name).filename() == "journal";
    WriteFile(scratch_ / "decline.txt", halfDone ? "press OK\npress No\n" : "press No\n");
    ProgramResult next = RunProgram(scratch_ / "kill2.0.run", {"--response", scratch_ / "decline.txt"}, environment);
    EXPECT_EQ(next.status, 1) << next.out << next.err;
    bool told = next.out.find("An earlier installation of Kill was interrupted.") != std::string::npos;
    EXPECT_EQ(told, halfDone) << next.out;
    undone += told;
    std::map<std::string, std::string> now = snapshot();
    EXPECT_TRUE(now == oldTree || now == newTree) << [&] {
      std::string names;
      for (const auto &[name, content] : now)
        if (!oldTree.count(name) || oldTree.at(name) != content) names += " " + name;
      return "differs from the old installation in:" + names;
    }();
  }
  // Only the private directories of killed runs stay in TMP.
  for (const std::string &name : ListDir(tmp)) EXPECT_EQ(name.rfind("veltrane-setup.", 0), 0u) << name;
  RecordProperty("killed", killed);
  RecordProperty("undone", undone);
  EXPECT_GT(killed, INSTALL_TRIES / 2) << "most kills must land during the run (one run: " << moments_.whole().count() << " us)";
  EXPECT_GT(undone, 0) << "some kills must land while the install is under way";
}

}  // namespace

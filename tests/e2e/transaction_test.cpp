// End-to-end tests of the install as a transaction: the manifest a finished
// install leaves, the uninstall program and --uninstall, an interrupted
// install undone at the next start (and only reported by --list), a signal
// during the copy, a reinstall into another directory, the dry run, the
// JSON progress lines and the saved answers. Each runs the setup as a real
// process with HOME, the XDG directories and TMP inside a scratch directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "arqbuild.h"
#include "built_programs.h"
#include "json.h"
#include "program.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::Json;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::kMksetup;

namespace {

namespace fs = std::filesystem;

const std::string kSample = ARQ_SOURCE_DIR "/examples/alpha-writer";

// A product without options, with a program object (so it gets an
// uninstall menu entry) and a directory of its own.
const char kPlainScript[] =
    "Plain\n1.0\nCOMPONENT;1;7;9;Files;every file\nDIRECTORY;<INSTALLDEST>\nDIRECTORY;<INSTALLDEST>\\sub\n"
    "FILE;0;a.txt;<INSTALLDEST>\\a.txt;5\nFILE;0;b.txt;<INSTALLDEST>\\sub\\b.txt;4\n"
    "OBJECT;WPProgram;Plain;\"EXENAME=<INSTALLDEST>\\a.txt;OBJECTID=<PLAIN>\";<WP_DESKTOP>\n---\n";

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Every file below root (relative path -> content).
std::map<std::string, std::string> Files(const std::string &root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto &item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file() || item.is_symlink()) files[fs::relative(item.path(), root).string()] = ReadFile(item.path());
  return files;
}

bool WaitFor(const std::function<bool()> &condition) {
  for (int i = 0; i < 400 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return condition();
}

class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(home());
    MakeDirs(tmp());
    ASSERT_EQ(Pack(scratch_ / "alpha.run", kSample + "/setup.ins", kSample + "/files"), 0);
    MakeDirs(scratch_ / "plain");
    WriteFile(scratch_ / "plain/a.txt", "aaaa\n");
    WriteFile(scratch_ / "plain/b.txt", "bbb\n");
    WriteFile(scratch_ / "plain.ins", kPlainScript);
    ASSERT_EQ(Pack(scratch_ / "plain.run", scratch_ / "plain.ins", scratch_ / "plain"), 0);
  }

  int Pack(const std::string &out, const std::string &script, const std::string &files) {
    ProgramResult packed = testing_support::RunProgram(kMksetup, {"-o", out, "--script", script, files});
    EXPECT_EQ(packed.status, 0) << packed.err;
    return packed.status;
  }

  // "Many" VERSION as manyVERSION.run: files small text files in 25
  // directories, 2.0 moving every tenth into a directory of its own, and a
  // menu entry. False when it cannot be packed.
  bool PackMany(const std::string &version, int files) {
    const std::string folder = scratch_ / ("many" + version);
    std::string records;
    uint64_t total = 0;
    for (int i = 0; i < files; ++i) {
      std::string directory = version == "2.0" && i % 10 == 0 ? "moved" : "d" + std::to_string(i % 25);
      std::string name = "f" + std::to_string(i) + ".txt";
      std::string content = version + " " + name + std::string(100 + i % 700, static_cast<char>('a' + i % 26)) + "\n";
      MakeDirs(folder + "/" + directory);
      WriteFile(folder + "/" + directory + "/" + name, content);
      records += "FILE;0;" + directory + "/" + name + ";<INSTALLDEST>\\" + directory + "\\" + name + ";" +
                 std::to_string(content.size()) + "\n";
      total += content.size();
    }
    std::string directories = "DIRECTORY;<INSTALLDEST>\n";
    for (int d = 0; d < 25; ++d) directories += "DIRECTORY;<INSTALLDEST>\\d" + std::to_string(d) + "\n";
    if (version == "2.0") directories += "DIRECTORY;<INSTALLDEST>\\moved\n";
    WriteFile(scratch_ / "many.ins", "Many\n" + version + "\nCOMPONENT;1;7;" + std::to_string(total) +
                                         ";All;everything\n" + directories + records +
                                         "OBJECT;WPProgram;Many;\"EXENAME=<INSTALLDEST>\\d0\\f1.txt\";<WP_DESKTOP>\n---\n");
    return Pack(scratch_ / ("many" + version + ".run"), scratch_ / "many.ins", folder) == 0;
  }

  std::string home() const { return scratch_ / "home"; }
  std::string tmp() const { return scratch_ / "tmp"; }
  std::string data() const { return home() + "/.local/share/veltrane"; }
  std::string applications() const { return home() + "/.local/share/applications"; }
  std::string profile() const { return home() + "/.config/veltrane/user.ini"; }
  std::string alpha(const std::string &name = "") const { return home() + "/Veltrane/Alpha" + (name.empty() ? "" : "/" + name); }

  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"HOME", home()},
            {"ARQ_DRIVE_C", home()},
            {"XDG_CONFIG_HOME", home() + "/.config"},
            {"XDG_DATA_HOME", home() + "/.local/share"},
            {"XDG_DESKTOP_DIR", home() + "/Desktop"},
            {"TMP", tmp()},
            {"TEMP", tmp()}};
  }

  ProgramResult Run(const std::string &program, const std::vector<std::string> &arguments) {
    return testing_support::RunProgram(program, arguments, Environment());
  }
  ProgramResult Respond(const std::string &program, const std::string &answers) {
    WriteFile(scratch_ / "answers.txt", answers);
    return Run(program, {"--response", scratch_ / "answers.txt"});
  }

  // Runs a program and sends it the signal once ready() holds (asked every
  // millisecond, for ten seconds at most). Its output goes to signalled.out.
  ProgramResult RunSignalled(const std::string &program, const std::vector<std::string> &arguments,
                             const std::function<bool()> &ready, int signal = SIGTERM) {
    std::string outPath = scratch_ / "signalled.out", errPath = scratch_ / "signalled.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{program}, env;
    args.insert(args.end(), arguments.begin(), arguments.end());
    for (const auto &[name, value] : Environment()) env.push_back(name + "=" + value);
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char *> argv, envp;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string &variable : env) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ProgramResult result;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!ready() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      result.killed = ready();
      kill(child, signal);
      int status = 0;
      waitpid(child, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
  }

  // The product's data folder (its name comes from the product name).
  std::string ProductData() {
    std::vector<std::string> folders = ListDir(data());
    return folders.size() == 1 ? data() + "/" + folders[0] : "";
  }

  // The manifest's "file SIZE CRC PATH" lines, by path.
  std::map<std::string, std::pair<uint64_t, uint32_t>> ManifestFiles() {
    std::map<std::string, std::pair<uint64_t, uint32_t>> files;
    for (const std::string &line : Lines(ReadFile(ProductData() + "/manifest"))) {
      std::istringstream fields(line);
      std::string kind, path;
      uint64_t size = 0;
      std::string crc;
      if (fields >> kind >> size >> crc >> path && kind == "file") files[path] = {size, std::stoul(crc, nullptr, 16)};
    }
    return files;
  }

  void ExpectNoJournalNorBackup(const std::string &tree) {
    if (!ProductData().empty()) {
      for (const std::string &name : ListDir(ProductData())) EXPECT_EQ(name, "manifest") << "left in the product's data";
    }
    for (const auto &[name, content] : Files(tree))
      EXPECT_EQ(fs::path(name).filename().string().rfind(".veltrane-", 0), std::string::npos) << name;
  }

  TempDir scratch_;
};

TEST_F(Transaction, TheManifestNamesEveryFileAndTheUninstallProgramKeepsWhatChanged) {
  ProgramResult installed = Run(scratch_ / "alpha.run", {"--unattended"});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  ExpectNoJournalNorBackup(alpha());
  // Sizes and CRC-32 as an independent CRC reads the installed files.
  std::map<std::string, std::pair<uint64_t, uint32_t>> listed = ManifestFiles();
  for (const char *name : {"alpha-writer", "alpha.ini", "alpha-help.txt", "samples/letter.txt", "samples/report.txt",
                           "uninstall"}) {
    ASSERT_TRUE(listed.count(name)) << name;
    std::string bytes = ReadFile(alpha(name));
    EXPECT_EQ(listed[name], std::make_pair(static_cast<uint64_t>(bytes.size()), testing_support::Crc32(bytes))) << name;
  }
  EXPECT_EQ(listed.size(), 6u);
  std::string manifest = ReadFile(ProductData() + "/manifest");
  EXPECT_TRUE(Contains(manifest, "\ndir .\n") && Contains(manifest, "\ndir samples\n")) << manifest;
  EXPECT_TRUE(Contains(manifest, "object " + applications() + "/veltrane-ALPHA_WRITER.desktop\n")) << manifest;

  // The uninstall program beside the product, and its menu entry.
  const std::string entry = applications() + "/veltrane-Alpha-Writer-uninstall.desktop";
  ASSERT_TRUE(Exists(entry));
  EXPECT_TRUE(Contains(ReadFile(entry), "Name=Uninstall Alpha Writer\n"));
  EXPECT_TRUE(Contains(ReadFile(entry), "Exec=" + alpha("uninstall") + "\n"));
  ProgramResult valid = testing_support::RunProgram("/usr/bin/desktop-file-validate", {entry});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

  ASSERT_TRUE(WaitFor([&] { return Exists(alpha("first-run.log")); }));  // the option's program has run
  WriteFile(alpha("alpha.ini"), "changed by the user\n");
  ProgramResult removed = Run(alpha("uninstall"), {"--unattended"});
  EXPECT_EQ(removed.status, 1) << removed.out << removed.err;
  EXPECT_TRUE(Contains(removed.out, "This will remove Alpha Writer from your computer")) << removed.out;
  EXPECT_TRUE(Contains(removed.out, "except for the files below, which were changed after they were installed"))
      << removed.out;
  // Kept: the changed file, and what the product's program wrote itself.
  EXPECT_EQ(ListDir(alpha()), (std::vector<std::string>{"alpha.ini", "first-run.log"}));
  EXPECT_EQ(ReadFile(alpha("alpha.ini")), "changed by the user\n");
  EXPECT_EQ(ListDir(applications()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(home() + "/Desktop/veltrane-ALPHA_WRITER.desktop"));
  EXPECT_FALSE(Contains(ReadFile(profile()), "Alpha Writer"));
  EXPECT_EQ(ListDir(data()), std::vector<std::string>{});
}

// Without OPTION records the install is recorded as well (a later run knows
// it), and an uninstall of an unchanged install leaves nothing of it.
TEST_F(Transaction, WithoutOptionsTheInstallIsRecordedAndRemovedWhole) {
  ASSERT_EQ(Run(scratch_ / "plain.run", {"--unattended"}).status, 0);
  EXPECT_EQ(ReadFile(profile()), "[Plain]\nInstallRoot=C:\\Veltrane\\Plain\nInstallVersion=1.0\nInstallType=1\n");
  ProgramResult again = Respond(scratch_ / "plain.run", "press Yes\npress Next\npress Yes\npress Next\nshow\npress Cancel\n"
                                                         "press Exit Setup\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(Contains(again.out, "Setup has detected a previous installation of Plain")) << again.out;

  ProgramResult removed = Run(scratch_ / "plain.run", {"--uninstall", "--unattended"});
  EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_TRUE(Contains(removed.out, "Plain has been removed from your computer.")) << removed.out;
  EXPECT_FALSE(Exists(home() + "/Veltrane/Plain"));
  EXPECT_EQ(ListDir(applications()), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(profile()), "");
  EXPECT_EQ(ListDir(data()), std::vector<std::string>{});
  // Nothing more to remove: refused.
  EXPECT_EQ(Run(scratch_ / "plain.run", {"--uninstall", "--unattended"}).status, 2);
}

// A run killed half way leaves its journal; --list and --check only tell of
// it, the next start undoes it: a file it placed goes when it is still as
// placed, a changed one stays, an empty directory it made goes.
TEST_F(Transaction, AnInterruptedInstallIsToldByListAndUndoneByTheNextStart) {
  ASSERT_EQ(Run(scratch_ / "plain.run", {"--unattended"}).status, 0);
  const std::string folder = ProductData();
  ASSERT_FALSE(folder.empty());
  const std::string placed = scratch_ / "placed.txt", changed = scratch_ / "changed.txt", made = scratch_ / "made";
  WriteFile(placed, "as placed");
  WriteFile(changed, "changed since");
  MakeDirs(made);
  auto record = [](const std::string &path, const std::string &bytes) {
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", testing_support::Crc32(bytes));
    return "new " + std::to_string(bytes.size()) + " " + crc + " " + path + "\n";
  };
  WriteFile(folder + "/journal", "veltrane-journal 1\nrun veltrane-0000abcd 1\nproduct Plain\ndir " + made + "\n" +
                                     record(placed, "as placed") + record(changed, "as placed") + "new 3 00");
  ProgramResult listed = Run(scratch_ / "plain.run", {"--list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(Contains(listed.err, "an installation of Plain did not finish")) << listed.err;
  EXPECT_TRUE(Exists(placed) && Exists(folder + "/journal")) << "--list changes nothing";
  ProgramResult checked = Run(scratch_ / "plain.run", {"--check"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_TRUE(Contains(checked.err, "an installation of Plain did not finish")) << checked.err;
  EXPECT_TRUE(Exists(placed) && Exists(folder + "/journal")) << "--check changes nothing";

  ProgramResult next = Respond(scratch_ / "plain.run", "press OK\npress No\n");
  EXPECT_EQ(next.status, 1) << next.out;
  EXPECT_TRUE(Contains(next.out, "An earlier installation of Plain was interrupted.  Setup has undone the changes"))
      << next.out;
  EXPECT_FALSE(Exists(placed));
  EXPECT_EQ(ReadFile(changed), "changed since");
  EXPECT_FALSE(Exists(made));
  EXPECT_EQ(ListDir(folder), std::vector<std::string>{"manifest"});
}

// A finished install whose journal cannot be renamed at the commit (a folder
// stands at the name) removes the journal rather than leaving it for the next
// start to undo, and still removes the backups of the files it replaced.
TEST_F(Transaction, AFinishedInstallLeavesNoJournalWhenTheCommitCannotRenameIt) {
  ASSERT_EQ(Run(scratch_ / "plain.run", {"--unattended"}).status, 0);
  const std::string folder = ProductData();
  ASSERT_FALSE(folder.empty());
  MakeDirs(folder + "/committed/in the way");
  WriteFile(scratch_ / "plain/a.txt", "AAAA\n");
  ASSERT_EQ(Pack(scratch_ / "second.run", scratch_ / "plain.ins", scratch_ / "plain"), 0);
  ProgramResult second = Run(scratch_ / "second.run", {"--unattended"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(ReadFile(home() + "/Veltrane/Plain/a.txt"), "AAAA\n");
  EXPECT_FALSE(Exists(folder + "/journal"));
  fs::remove_all(folder + "/committed");
  ExpectNoJournalNorBackup(home() + "/Veltrane/Plain");
}

// SIGTERM while a large file is being copied: the install is undone, the
// setup says so and exits with 128 + the signal.
TEST_F(Transaction, ASignalDuringTheCopyUndoesTheInstall) {
  MakeDirs(scratch_ / "big");
  std::string large(64 << 20, 'x');
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>(i >> 12);
  WriteFile(scratch_ / "big/large.bin", large);
  WriteFile(scratch_ / "big.ins", "Big\n1\nCOMPONENT;1;7;" + std::to_string(large.size()) +
                                      ";All;all\nDIRECTORY;<INSTALLDEST>\nFILE;0;large.bin;<INSTALLDEST>\\large.bin;" +
                                      std::to_string(large.size()) + "\n---\n");
  ASSERT_EQ(Pack(scratch_ / "big.run", scratch_ / "big.ins", scratch_ / "big"), 0);
  // Signalled once its journal exists, that is while it copies.
  ProgramResult run = RunSignalled(scratch_ / "big.run", {"--unattended"}, [&] {
    return !ProductData().empty() && Exists(ProductData() + "/journal");
  });
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "Setup could not install Big.  The changes it had made have been undone.")) << run.err;
  EXPECT_FALSE(Exists(home() + "/Veltrane/Big"));
  EXPECT_EQ(ListDir(ProductData()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(profile()));
}

// A product of a few thousand files: a dry run writes nothing, an install
// and an upgrade over it place every file, and an uninstall then removes
// both versions' files, directories, menu entry and record.
TEST_F(Transaction, AProductOfThousandsOfFilesIsInstalledAndRemovedWhole) {
  constexpr int FILES = 3000;
  for (const std::string version : {"1.0", "2.0"}) ASSERT_TRUE(PackMany(version, FILES));
  ProgramResult dry = Run(scratch_ / "many1.0.run", {"--dry-run", "--unattended"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(Contains(dry.out, "would install " + home() + "/Veltrane/Many/d24/f2999.txt\n")) << dry.out.substr(0, 2000);
  EXPECT_EQ(ListDir(home()), std::vector<std::string>{}) << "a dry run writes nothing";
  ASSERT_EQ(Run(scratch_ / "many1.0.run", {"--unattended"}).status, 0);
  ASSERT_EQ(Run(scratch_ / "many2.0.run", {"--unattended"}).status, 0);
  std::map<std::string, std::string> installed = Files(home() + "/Veltrane/Many");
  EXPECT_EQ(installed.size(), FILES + FILES / 10 + 1u) << "1.0's files, 2.0's moved ones, the uninstall program";
  EXPECT_EQ(installed["moved/f10.txt"].rfind("2.0 f10.txt", 0), 0u);
  EXPECT_EQ(installed["d11/f11.txt"].rfind("2.0 f11.txt", 0), 0u);
  EXPECT_EQ(installed["d10/f10.txt"].rfind("1.0 f10.txt", 0), 0u) << "left by 2.0, still 1.0's";
  ExpectNoJournalNorBackup(home() + "/Veltrane/Many");

  ProgramResult removed = Run(scratch_ / "many2.0.run", {"--uninstall", "--unattended"});
  EXPECT_EQ(removed.status, 0) << removed.out.substr(0, 2000) << removed.err;
  EXPECT_FALSE(Exists(home() + "/Veltrane/Many"));
  EXPECT_EQ(ListDir(applications()), std::vector<std::string>{});
  EXPECT_EQ(ListDir(home() + "/Desktop"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(profile()), "");
  EXPECT_EQ(ListDir(data()), std::vector<std::string>{});
}

// An upgrade of a product of a few thousand files, stopped by SIGINT (as
// Ctrl-C, the same rollback as Exit) once its bar has reached a random
// percentage, so that the moments follow the copy on any machine: whenever
// it stops, the home is again exactly the old installation (every file,
// directory, menu entry, profile key and the manifest; no journal, no
// backup); a run that finished before the signal left exactly the new one.
// The random generator is seeded.
TEST_F(Transaction, AnUpgradeStoppedAtRandomMomentsIsUndoneWhole) {
  constexpr unsigned SEED = 20261225;
  constexpr int TRIES = 10;
  constexpr int FILES = 2000;
  RecordProperty("seed", static_cast<int>(SEED));
  std::mt19937_64 random(SEED);
  for (const std::string version : {"1.0", "2.0"}) ASSERT_TRUE(PackMany(version, FILES));
  // Every file (with its bytes) and every directory of the home.
  auto snapshot = [&] {
    std::map<std::string, std::string> tree = Files(home());
    for (const auto &item : fs::recursive_directory_iterator(home()))
      if (item.is_directory() && !item.is_symlink()) tree[fs::relative(item.path(), home()).string() + "/"] = "";
    return tree;
  };
  auto install = [&](const std::string &version) { return Run(scratch_ / ("many" + version + ".run"), {"--unattended"}); };
  ASSERT_EQ(install("1.0").status, 0);
  const std::map<std::string, std::string> oldHome = snapshot();
  fs::copy(home(), scratch_ / "pristine", fs::copy_options::recursive);
  auto reset = [&] {
    fs::remove_all(home());
    fs::copy(scratch_ / "pristine", home(), fs::copy_options::recursive);
  };
  reset();
  ASSERT_EQ(install("2.0").status, 0);
  const std::map<std::string, std::string> newHome = snapshot();
  ASSERT_TRUE(newHome.count("Veltrane/Many/moved/f0.txt") && !oldHome.count("Veltrane/Many/moved/"));
  int undone = 0;
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    reset();
    // The signal comes once the bar has reached a random percentage.
    int percent = std::uniform_int_distribution<int>(0, 99)(random);
    std::string reached = "\"percent\":" + std::to_string(percent) + "}";
    ProgramResult run = RunSignalled(scratch_ / "many2.0.run", {"--unattended", "--progress", "json"},
                                     [&] { return Contains(ReadFile(scratch_ / "signalled.out"), reached); }, SIGINT);
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", SIGINT at " + std::to_string(percent) + "%");
    EXPECT_EQ(ListDir(tmp()), std::vector<std::string>{}) << "the private directory stays";
    std::map<std::string, std::string> now = snapshot();
    if (now == newHome) {
      // Finished before the signal (or with it, past the commit): kept, and not said to be undone.
      EXPECT_FALSE(Contains(run.err, "undone")) << run.err;
      continue;
    }
    EXPECT_NE(run.status, 0) << "a finished run left another tree";
    EXPECT_TRUE(run.status == 128 + SIGINT || run.signal == SIGINT) << run.status << " " << run.err;
    EXPECT_TRUE(now == oldHome) << [&] {
      std::string names;
      int shown = 0;
      for (const auto &[name, content] : now)
        if ((!oldHome.count(name) || oldHome.at(name) != content) && shown++ < 20) names += " " + name;
      for (const auto &[name, content] : oldHome)
        if (!now.count(name) && shown++ < 20) names += " -" + name;
      return "differs from the old installation in:" + names;
    }();
    undone += run.status == 128 + SIGINT && Contains(run.err, "The changes it had made have been undone.");
  }
  RecordProperty("undone", undone);
  EXPECT_GT(undone, TRIES / 2) << "most signals must land during the copy";
}

// A second install into another directory asks whether to remove the first;
// the menu entry then starts the new one.
TEST_F(Transaction, AReinstallElsewhereOffersToRemoveTheEarlierInstallation) {
  ASSERT_EQ(Run(scratch_ / "alpha.run", {"--unattended"}).status, 0);
  ASSERT_TRUE(WaitFor([&] { return Exists(alpha("first-run.log")); }));
  ProgramResult moved = Respond(scratch_ / "alpha.run",
                                "press Yes\npress Next\npress Yes\npress Next\ntype C:\\Apps\\Alpha\npress Next\npress Next\n"
                                "press Next\npress Next\npress Finish\npress Yes\n");
  ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
  EXPECT_TRUE(Contains(moved.out, "An earlier installation of Alpha Writer is in " + alpha() +
                                      ".  Do you want Setup to remove it?"))
      << moved.out;
  EXPECT_EQ(ListDir(alpha()), std::vector<std::string>{"first-run.log"}) << "only what the setup did not put there";
  EXPECT_EQ(ReadFile(home() + "/Apps/Alpha/alpha.ini"), ReadFile(kSample + "/files/alpha.ini"));
  EXPECT_TRUE(Contains(ReadFile(applications() + "/veltrane-ALPHA_WRITER.desktop"),
                       "Exec=" + home() + "/Apps/Alpha/alpha-writer\n"));
  EXPECT_TRUE(Contains(ReadFile(ProductData() + "/manifest"), "\nroot " + home() + "/Apps/Alpha\n"));
  ExpectNoJournalNorBackup(home() + "/.local/share/applications");
}

TEST_F(Transaction, ADryRunTellsWhatItWouldDoAndWritesNothing) {
  ProgramResult dry = Run(scratch_ / "alpha.run", {"--dry-run", "--unattended"});
  ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
  for (const std::string &line :
       {"would create the directory " + alpha(), "would install " + alpha("alpha-writer"),
        "would install " + alpha("samples/report.txt"), "would install " + alpha("uninstall"),
        std::string("would create the menu entry Alpha Writer"), std::string("would create the menu entry Uninstall Alpha Writer"),
        "would start /bin/sh " + alpha("alpha-writer") + " --first-run"})
    EXPECT_TRUE(Contains(dry.out, line + "\n")) << line << "\n" << dry.out;
  EXPECT_TRUE(Contains(dry.out, "panel: Finish"));
  EXPECT_EQ(ListDir(home()), std::vector<std::string>{});

  ASSERT_EQ(Run(scratch_ / "alpha.run", {"--unattended"}).status, 0);
  std::map<std::string, std::string> before = Files(home());
  ProgramResult again = Run(scratch_ / "alpha.run", {"--dry-run", "--unattended"});
  EXPECT_TRUE(Contains(again.out, "would replace " + alpha("alpha-help.txt") + "\n")) << again.out;
  EXPECT_TRUE(Contains(again.out, "would keep " + alpha("alpha.ini") + "\n")) << again.out;
  EXPECT_EQ(Files(home()), before);
}

TEST_F(Transaction, JsonProgressHasOneObjectALineForPanelsFilesPercentsAndTheEnd) {
  ProgramResult run = Run(scratch_ / "alpha.run", {"--progress", "json", "--unattended"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> panels, files;
  std::vector<int> percents;
  int ended = -1;
  for (const std::string &line : Lines(run.out)) {
    Json event = Json::Parse(line);  // every line is one JSON object
    const std::string kind = event["event"].String();
    if (kind == "panel") panels.push_back(event["name"].String());
    if (kind == "file") files.push_back(event["component"].String() + ": " + event["name"].String());
    if (kind == "progress") percents.push_back(static_cast<int>(event["percent"].Number()));
    if (kind == "end") ended = static_cast<int>(event["status"].Number());
  }
  EXPECT_EQ(panels, (std::vector<std::string>{"Welcome", "License", "Readme", "Destination", "Install type", "Summary",
                                               "Copying", "Options", "Finish"}));
  EXPECT_EQ(files, (std::vector<std::string>{"Program Files: alpha-writer", "Program Files: alpha.ini",
                                              "Program Files: alpha-help.txt", "Samples: letter.txt",
                                              "Samples: report.txt"}));
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents.back(), 0) << "the bar goes back to 0 when the copy is done";
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end() - 1));
  EXPECT_EQ(percents[percents.size() - 2], 99);
  EXPECT_EQ(ended, 0);
}

// The bar follows the bytes written inside a large file, not only between files.
TEST_F(Transaction, TheBarMovesInsideALargeFile) {
  MakeDirs(scratch_ / "large");
  std::string bytes(48 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
  WriteFile(scratch_ / "large/one.bin", bytes);
  WriteFile(scratch_ / "large.ins", "Large\n1\nCOMPONENT;1;7;" + std::to_string(bytes.size()) +
                                        ";All;all\nDIRECTORY;<INSTALLDEST>\nFILE;0;one.bin;<INSTALLDEST>\\one.bin;" +
                                        std::to_string(bytes.size()) + "\n---\n");
  ASSERT_EQ(Pack(scratch_ / "large.run", scratch_ / "large.ins", scratch_ / "large"), 0);
  ProgramResult run = Run(scratch_ / "large.run", {"--progress", "json", "--unattended"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<int> percents;
  for (const std::string &line : Lines(run.out)) {
    Json event = Json::Parse(line);
    if (event["event"].String() == "progress") percents.push_back(static_cast<int>(event["percent"].Number()));
  }
  ASSERT_GE(percents.size(), 10u) << "one file, yet the bar moved through it";
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end() - 1));
  EXPECT_EQ(ReadFile(home() + "/Veltrane/Large/one.bin"), bytes);
}

// The answers of a Custom install without the samples, saved and replayed in
// a fresh home, give the same installation.
TEST_F(Transaction, SavedAnswersReplayTheSameInstall) {
  ProgramResult saving = Respond(scratch_ / "alpha.run",
                                 "press Yes\npress Next\npress Yes\npress Next\npress Next\npress Custom\npress Next\n"
                                 "untick Samples\npress Next\npress Next\nuntick Yes, run Alpha Writer once to finish its "
                                 "set-up.\npress Next\npress Finish\n");
  ASSERT_EQ(saving.status, 0) << saving.out;
  // Once more in a fresh home, saving the answers given.
  fs::remove_all(home());
  MakeDirs(home());
  saving = Run(scratch_ / "alpha.run", {"--response", scratch_ / "answers.txt", "--save-response", scratch_ / "saved.txt"});
  ASSERT_EQ(saving.status, 0) << saving.out;
  std::map<std::string, std::string> installed = Files(alpha());
  std::string record = ReadFile(profile());
  EXPECT_FALSE(installed.count("samples/letter.txt"));
  EXPECT_FALSE(installed.count("first-run.log"));
  EXPECT_TRUE(Contains(record, "InstallType=4"));
  fs::remove_all(home());
  MakeDirs(home());
  ProgramResult replayed = Run(scratch_ / "alpha.run", {"--response", scratch_ / "saved.txt"});
  ASSERT_EQ(replayed.status, 0) << ReadFile(scratch_ / "saved.txt") << replayed.out;
  EXPECT_EQ(Files(alpha()), installed);
  EXPECT_EQ(ReadFile(profile()), record);
}

}  // namespace

// Acceptance: a real product tree, thousands of files with repeated base
// names (a copy of part of the system's /usr/share/doc, where every package
// has its own copyright file, topped up from /usr/share/man and others on a
// small system), described by one TREE line, packed by mksetup and installed
// unattended into a scratch home: the installed tree equals the source byte
// for byte (diff -r) and mode for mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include "built_programs.h"
#include "program.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

constexpr size_t MOST_FILES = 4000;
constexpr uintmax_t MOST_BYTES = 48u << 20;
constexpr uintmax_t LARGEST_FILE = 128u << 10;  // many files rather than a few large ones

// A name every part of which a FILE record and an entry can hold.
bool Packable(const fs::path &relative) {
  for (const fs::path &part : relative) {
    std::string name = part.string();
    if (name.find_first_of(";\\*?[\r\n") != std::string::npos) return false;
  }
  return relative.string().size() < 200;
}

std::string Folded(std::string text) {
  for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// What has been copied so far, against the limits.
struct Copied {
  size_t files = 0;
  uintmax_t bytes = 0;
};

// Copies regular files (no links) of source below target, folders kept,
// within the limits (a file larger than LARGEST_FILE or that would pass the
// bytes' limit is passed over); every seventh file becomes a program (0755) and every eleventh
// read-only (0444).
// Of names that differ only in case in one folder (mksetup refuses them, as
// the system's names are not case-sensitive) the first is taken.
void CopySystemTree(const fs::path &source, const fs::path &target, Copied *copied) {
  std::set<std::string> taken;
  std::error_code error;
  fs::recursive_directory_iterator walk(source, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry &entry = *walk;
    fs::path relative = fs::relative(entry.path(), source);
    if (entry.is_symlink() || !entry.is_regular_file() || !Packable(relative)) continue;
    if (!taken.insert(Folded(relative.string())).second) continue;
    if (copied->files >= MOST_FILES) break;
    if (entry.file_size() > LARGEST_FILE || copied->bytes + entry.file_size() > MOST_BYTES) continue;
    fs::create_directories((target / relative).parent_path());
    if (!fs::copy_file(entry.path(), target / relative, error)) continue;
    mode_t mode = copied->files % 7 == 0 ? 0755 : copied->files % 11 == 0 ? 0444 : 0644;
    chmod((target / relative).c_str(), mode);
    copied->bytes += entry.file_size();
    ++copied->files;
  }
}

// Relative path -> mode of everything below root.
std::map<std::string, mode_t> Modes(const fs::path &root) {
  std::map<std::string, mode_t> modes;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    lstat(entry.path().c_str(), &status);
    modes[fs::relative(entry.path(), root).string()] = status.st_mode & 07777;
  }
  return modes;
}

TEST(Acceptance, ARealTreeOfThousandsOfFilesInstallsUnattendedAsItWas) {
  // Folders are made 0755 on both sides, as the usual file-creation mask gives.
  mode_t mask = umask(022);
  TempDir scratch;
  fs::path source = fs::path(scratch.path()) / "product";
  Copied copied;
  for (const char *system : {"doc", "man", "locale", "zoneinfo"})
    CopySystemTree(fs::path("/usr/share") / system, source / system, &copied);
  ASSERT_GE(copied.files, 2000u) << "the system's /usr/share is too small for this test";
  std::multiset<std::string> baseNames;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(source))
    if (entry.is_regular_file()) baseNames.insert(entry.path().filename().string());
  ASSERT_GE(baseNames.count("copyright"), 50u) << "base names repeat in folders";

  testing_support::WriteFile(scratch / "setup.ins",
                             "Doc Set\n1.0\nCOMPONENT;1;7;0;Documents;The documents.\n"
                             "TREE;product;<INSTALLDEST>\\share\n---\n"
                             "BEGINLEGALAGREEMENT\nUse as you like.\nENDLEGALAGREEMENT\n"
                             "BEGINREADME\nThe documents of the system.\nENDREADME\n");
  ProgramResult packed = RunProgram(testing_support::kMksetup,
                                    {"-o", scratch / "docs.run", "--script", scratch / "setup.ins"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err.find(": warning: "), std::string::npos) << packed.err;

  std::string home = scratch / "home";
  testing_support::MakeDirs(home);
  testing_support::MakeDirs(scratch / "tmp");
  ProgramResult run = RunProgram(scratch / "docs.run", {"--unattended"},
                                 {{"HOME", home}, {"ARQ_DRIVE_C", home}, {"XDG_CONFIG_HOME", home + "/.config"},
                                  {"XDG_DATA_HOME", home + "/.local/share"}, {"TMP", scratch / "tmp"}});
  ASSERT_EQ(run.status, 0) << run.err << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);

  std::string installed = home + "/Veltrane/Doc/share";
  ProgramResult diff = RunProgram("/usr/bin/diff", {"-r", source.string(), installed});
  EXPECT_EQ(diff.status, 0) << diff.out.substr(0, 2000) << diff.err;
  std::map<std::string, mode_t> want = Modes(source), got = Modes(installed);
  EXPECT_EQ(got.size(), want.size());
  size_t differing = 0;
  for (const auto &[name, mode] : want)
    if (got.count(name) == 0 || got[name] != mode) {
      if (++differing <= 5) ADD_FAILURE() << name << ": " << std::oct << mode << " installed as " << got[name];
    }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(testing_support::ListDir(scratch / "tmp"), std::vector<std::string>{});
  umask(mask);
}

}  // namespace

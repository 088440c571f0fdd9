// End-to-end tests of the portable setup program (built against an older
// system root): what it needs from the system, read from its ELF dynamic
// section, stays within that root's C library and needs no C++ library; and
// a setup file made with it installs the sample product inside the root
// (chroot in private mount and process namespaces; a user namespace when not
// root), into a scratch home there. Skipped in a build without the root.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "built_programs.h"
#include "elf_needs.h"
#include "program.h"
#include "tempdir.h"

namespace {

using testing_support::ElfNeeds;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::VersionAbove;

const std::string kSysroot = ARQ_SYSROOT;
const std::string kPortableStub = ARQ_PORTABLE_STUB;
const std::string kPortablePlugin = ARQ_PORTABLE_PLUGIN;
const std::string kHostStub = ARQ_BINARY_DIR "/setup/quillset";
const std::string kSample = ARQ_SOURCE_DIR "/examples/alpha-writer";
// The root's C library: Debian 11's glibc.
constexpr int kGlibcMajor = 2, kGlibcMinor = 31;

ElfNeeds Needs(const std::string &path) {
  ElfNeeds needs;
  std::string error;
  EXPECT_TRUE(testing_support::ReadElfNeeds(path, &needs, &error)) << path << ": " << error;
  return needs;
}

class Portable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPortableStub.empty()) GTEST_SKIP() << "this build has no portable setup program (no ARQ_SYSROOT)";
  }
};

TEST_F(Portable, NeedsNoNewerCLibraryAndNoCppLibrary) {
  for (const std::string &path : {kPortableStub, kPortablePlugin}) {
    SCOPED_TRACE(path);
    ElfNeeds needs = Needs(path);
    bool glibc = false;
    for (const auto &[library, version] : needs.versions) {
      EXPECT_FALSE(VersionAbove(version, "GLIBC_", kGlibcMajor, kGlibcMinor)) << library << " " << version;
      EXPECT_NE(version.rfind("GLIBCXX_", 0), 0u) << library << " " << version;
      EXPECT_NE(version.rfind("CXXABI_", 0), 0u) << library << " " << version;
      glibc = glibc || version.rfind("GLIBC_2.", 0) == 0;
    }
    EXPECT_TRUE(glibc) << "no C library version read at all";
    for (const std::string &library : needs.libraries) {
      EXPECT_EQ(library.find("libstdc++"), std::string::npos) << library;
      EXPECT_EQ(library.find("libgcc_s"), std::string::npos) << library;
    }
  }
}

// The reader sees what the host-built program needs (this system's C++
// library), and agrees with objdump on both programs.
TEST_F(Portable, TheReaderSeesWhatObjdumpSees) {
  ElfNeeds host = Needs(kHostStub);
  bool cxx = false;
  for (const auto &entry : host.versions) cxx = cxx || entry.second.rfind("GLIBCXX_", 0) == 0;
  EXPECT_TRUE(cxx) << "the host-built program is expected to need the system's C++ library";
  if (access("/usr/bin/objdump", X_OK) != 0) GTEST_SKIP() << "no objdump to compare with";
  for (const std::string &path : {kPortableStub, kHostStub}) {
    ProgramResult dump = testing_support::RunProgram("/usr/bin/objdump", {"-p", path});
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::set<std::string> named;  // "NEEDED lib" and version names as objdump prints them
    std::istringstream lines(dump.out);
    bool references = false;  // inside "Version References:"
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string first, second, third, fourth;
      words >> first >> second >> third >> fourth;
      if (first == "NEEDED") named.insert("NEEDED " + second);
      if (line.rfind("Version References:", 0) == 0) references = true;
      else if (line.empty()) references = false;
      if (references && first.rfind("0x", 0) == 0 && !fourth.empty()) named.insert(fourth);
    }
    std::set<std::string> read;
    ElfNeeds needs = Needs(path);
    for (const std::string &library : needs.libraries) read.insert("NEEDED " + library);
    for (const auto &entry : needs.versions) read.insert(entry.second);
    EXPECT_EQ(read, named) << path;
  }
}

// Runs a setup file inside the root, unattended, with HOME and TMP in the
// root's folder inside (as the root sees it).
ProgramResult RunInsideRoot(const std::string &inside, const std::string &setup) {
  std::vector<std::string> command{"--mount", "--pid", "--fork", "--mount-proc=" + kSysroot + "/proc"};
  if (getuid() != 0) command.insert(command.begin(), "--map-root-user");
  const std::string home = inside + "/home";
  command.insert(command.end(), {"chroot", kSysroot, "/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home,
                                 "ARQ_DRIVE_C=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                 "XDG_DATA_HOME=" + home + "/.local/share", "TMP=" + inside, setup, "--unattended"});
  return testing_support::RunProgram("/usr/bin/unshare", command);
}

TEST_F(Portable, SampleInstallsInsideTheOldSystem) {
  // The scratch folder lies inside the root, where the chroot sees it as /tmp/NAME.
  std::string scratch = kSysroot + "/tmp/portable-test.XXXXXX";
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  const std::string inside = scratch.substr(kSysroot.size());
  testing_support::MakeDirs(scratch + "/home");
  ProgramResult packed = testing_support::RunProgram(
      testing_support::kMksetup, {"-o", scratch + "/alpha.run", "--script", kSample + "/setup.ins", kSample + "/files"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err.find("note:"), std::string::npos) << "the portable program is the default: " << packed.err;

  ProgramResult run = RunInsideRoot(inside, inside + "/alpha.run");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string installed = scratch + "/home/Veltrane/Alpha/";
  for (const char *name : {"alpha-writer", "alpha.ini", "alpha-help.txt"})
    EXPECT_EQ(ReadFile(installed + name), ReadFile(kSample + "/files/" + name)) << name;
  EXPECT_EQ(ReadFile(installed + "samples/letter.txt"), ReadFile(kSample + "/files/letter.txt"));
  EXPECT_NE(ReadFile(scratch + "/home/.config/veltrane/user.ini").find("InstallVersion=1.0"), std::string::npos);

  // The same product behind the program built for this system does not start there: the root is older.
  ProgramResult host = testing_support::RunProgram(testing_support::kMksetup,
      {"-o", scratch + "/host.run", "--stub", kHostStub, "--script", kSample + "/setup.ins", kSample + "/files"});
  ASSERT_EQ(host.status, 0) << host.err;
  ProgramResult refused = RunInsideRoot(inside, inside + "/host.run");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("GLIBC"), std::string::npos) << refused.err;
  testing_support::RunProgram("/bin/rm", {"-rf", scratch});
}

}  // namespace

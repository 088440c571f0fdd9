// End-to-end tests of installing the tools: `cmake --install` into a scratch
// prefix and the .deb that CPack makes, read back with dpkg-deb and
// extracted into a scratch root, where the installed arq runs and the
// installed mksetup makes a setup file from its own installed setup program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program.h"
#include "tempdir.h"

namespace {

using testing_support::Exists;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;

const std::string kBuild = ARQ_BINARY_DIR;
const std::string kSource = ARQ_SOURCE_DIR;
const std::string kSample = ARQ_SOURCE_DIR "/examples/alpha-writer";

bool Executable(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) == 0111;
}

// The value of a "Field: value" line of dpkg-deb --info.
std::string Field(const std::string &info, const std::string &field) {
  size_t at = info.find(" " + field + ": ");
  if (at == std::string::npos) return "";
  at += field.size() + 3;
  return info.substr(at, info.find('\n', at) - at);
}

class Installed : public ::testing::Test {
 protected:
  // Checks a tree under prefix: the programs, the setup program, the pages and the completion.
  void ExpectTools(const std::string &prefix) {
    for (const char *program : {"/bin/arq", "/bin/mksetup", "/lib/veltrane/quillset"})
      EXPECT_TRUE(Executable(prefix + program)) << prefix + program;
    // The pages and the completion come with the arq command line's sources: installed once they are there.
    const std::pair<std::string, std::string> optional[] = {
        {"/docs/man/arq.1", "/share/man/man1/arq.1"},
        {"/docs/man/mksetup.1", "/share/man/man1/mksetup.1"},
        {"/tools/arq/completion/arq.bash", "/share/bash-completion/completions/arq"}};
    for (const auto &[source, installed] : optional) {
      if (Exists(kSource + source)) {
        EXPECT_EQ(ReadFile(prefix + installed), ReadFile(kSource + source)) << installed;
      }
    }
  }

  // The installed arq answers; with --version (once arq has it) it names the project's version.
  void ExpectArqRuns(const std::string &arq) {
    ProgramResult help = RunProgram(arq, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    if (help.out.find("--version") == std::string::npos) return;
    ProgramResult version = RunProgram(arq, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_NE(version.out.find(ARQ_PROJECT_VERSION), std::string::npos) << version.out;
  }

  // The installed mksetup embeds the installed setup program, and the result installs.
  void ExpectMksetupUsesItsStub(const std::string &prefix) {
    const std::string run = scratch_ / "alpha.run";
    unlink(run.c_str());
    ProgramResult packed = RunProgram(prefix + "/bin/mksetup",
                                      {"-o", run, "--script", kSample + "/setup.ins", kSample + "/files"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::string stub = ReadFile(prefix + "/lib/veltrane/quillset");
    ASSERT_FALSE(stub.empty());
    EXPECT_EQ(ReadFile(run).substr(0, stub.size()), stub);
    const std::string home = scratch_ / "home";
    testing_support::MakeDirs(home);
    ProgramResult installed =
        RunProgram(run, {"--unattended"},
                   {{"HOME", home}, {"ARQ_DRIVE_C", home}, {"XDG_CONFIG_HOME", home + "/.config"},
                    {"XDG_DATA_HOME", home + "/.local/share"}, {"XDG_DESKTOP_DIR", home + "/Desktop"},
                    {"TMP", scratch_.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_EQ(ReadFile(home + "/Veltrane/Alpha/alpha.ini"), ReadFile(kSample + "/files/alpha.ini"));
  }

  TempDir scratch_;
};

TEST_F(Installed, CmakeInstallPutsTheToolsUnderThePrefix) {
  const std::string prefix = scratch_ / "prefix";
  ProgramResult install = RunProgram(ARQ_CMAKE_COMMAND, {"--install", kBuild, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  ExpectTools(prefix);
  ExpectArqRuns(prefix + "/bin/arq");
  ExpectMksetupUsesItsStub(prefix);
}

TEST_F(Installed, DebianPackageHoldsTheToolsAndRunsFromAScratchRoot) {
  const std::string packages = scratch_ / "packages";
  ProgramResult made = RunProgram(ARQ_CPACK_COMMAND, {"--config", kBuild + "/CPackConfig.cmake", "-B", packages});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string deb = packages + "/veltrane_" ARQ_PROJECT_VERSION "_amd64.deb";
  ASSERT_TRUE(Exists(deb)) << made.out;

  ProgramResult info = RunProgram("/usr/bin/dpkg-deb", {"--info", deb});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(Field(info.out, "Package"), "veltrane");
  EXPECT_EQ(Field(info.out, "Version"), ARQ_PROJECT_VERSION);
  EXPECT_EQ(Field(info.out, "Architecture"), "amd64");
  EXPECT_NE(Field(info.out, "Depends").find("libc6"), std::string::npos) << info.out;
  EXPECT_FALSE(Field(info.out, "Maintainer").empty());

  const std::string root = scratch_ / "root";
  ProgramResult extracted = RunProgram("/usr/bin/dpkg-deb", {"-x", deb, root});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  ExpectTools(root + "/usr");
  ExpectArqRuns(root + "/usr/bin/arq");
  ExpectMksetupUsesItsStub(root + "/usr");
}

}  // namespace

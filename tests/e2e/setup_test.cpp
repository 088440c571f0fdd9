// End-to-end tests of the setup executable: the sample product is packed with
// mksetup and its setup runs as a real process, unattended or from a response
// file, with HOME, the XDG directories and TMP inside a scratch directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "built_programs.h"
#include "setup/trailer.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::kMksetup;

namespace {

// ARQ_SOURCE_DIR must be a string literal from the build, since it is joined to the path at
// compile time. The tests compare installed files with the ones under this directory.
const std::string kSample = ARQ_SOURCE_DIR "/examples/alpha-writer";

// A status of -1 means the program could not be started. Otherwise it is the exit status, or 128
// plus the signal number if a signal ended the program, so signal 9 gives 137.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs a program with exactly the given environment; its exit status and output.
Result RunProgram(const std::vector<std::string> &command, const std::vector<std::string> &environment,
           const std::string &directory) {
  // Output goes to files rather than pipes, so a program that prints a lot cannot block on a full
  // pipe while waitpid waits for it. Both files must be read before capture goes out of scope.
  TempDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is at its end from the start, so a program that tries to read an answer from it
  // does not hang the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The directory changes in the child alone; the test process keeps its own. Relative paths in
  // the command, such as the script name some tests give to Pack, are resolved from there.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char *> argv, envp;
  // argv and envp hold pointers into these strings, and posix_spawn wants them writable, hence the
  // copies. Neither vector may change between here and the spawn.
  std::vector<std::string> args(command), env(environment);
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string &variable : env) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  Result result;
  // posix_spawn does not search PATH, so command[0] has to be a path. It returns an error number
  // on failure, in which case there is no child to wait for and result.status stays -1.
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The wait covers the direct child. A program the setup leaves running may still hold these
  // files open, but that does not delay the return as an open pipe would.
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// Polls up to 200 times, 25 ms apart, so it gives up after about 5 seconds. It waits for the file
// to exist, which does not mean that its contents are complete.
bool WaitForFile(const std::string &path) {
  for (int i = 0; i < 200 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return Exists(path);
}

// GoogleTest builds a new fixture object for each test, so every test has its own scratch
// directory and a freshly packed setup, and no install carries over from one test to the next.
class SetupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::MakeDirs(home());
    testing_support::MakeDirs(tmp());
    Result built = Pack(setup(), kSample + "/setup.ins", {kSample + "/files"});
    // A fatal failure in SetUp keeps the test body from running, so a broken pack shows up as this
    // one message and not as a series of missing files.
    ASSERT_EQ(built.status, 0) << built.err;
  }

  std::string home() const { return scratch_ / "home"; }
  std::string tmp() const { return scratch_ / "tmp"; }
  std::string setup() const { return scratch_ / "alpha.run"; }
  // ARQ_DRIVE_C points at home(), so the product's C:\Veltrane\Alpha is this host directory.
  std::string installed(const std::string &name) const { return home() + "/Veltrane/Alpha/" + name; }
  std::string profile() const { return home() + "/.config/veltrane/user.ini"; }

  // Returns the result without judging it, because some tests expect the pack to fail. The fixed
  // SOURCE_DATE_EPOCH keeps the time of the run out of the output, which the tests that compare
  // whole setup files depend on.
  Result Pack(const std::string &out, const std::string &script, const std::vector<std::string> &inputs) {
    std::vector<std::string> command{kMksetup, "-o", out, "--script", script};
    command.insert(command.end(), inputs.begin(), inputs.end());
    return RunProgram(command, {"PATH=/usr/bin:/bin", "SOURCE_DATE_EPOCH=1700000000"}, scratch_.path());
  }

  // An empty file means the setup packed in SetUp; tests of damaged or special setups pass their
  // own path. Each variable that places files points below scratch_, so a run does not touch the
  // real home directory.
  Result RunSetup(const std::vector<std::string> &arguments, const std::string &file = "") {
    std::vector<std::string> command{file.empty() ? setup() : file};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command,
               {"PATH=/usr/bin:/bin", "HOME=" + home(), "ARQ_DRIVE_C=" + home(), "XDG_CONFIG_HOME=" + home() + "/.config",
                "XDG_DATA_HOME=" + home() + "/.local/share", "XDG_DESKTOP_DIR=" + home() + "/Desktop", "TMP=" + tmp()},
               scratch_.path());
  }

  // The actions are one per line. answers.txt is overwritten by each call, so a test can respond
  // several times in turn.
  Result Respond(const std::string &actions, const std::string &file = "") {
    WriteFile(scratch_ / "answers.txt", actions);
    return RunSetup({"--response", scratch_ / "answers.txt"}, file);
  }

  // Nothing the setup made stays in the temporary directory.
  void ExpectTemporaryDirectoryClean() { EXPECT_EQ(ListDir(tmp()), std::vector<std::string>{}); }

  // Every path helper above is derived from this directory, so it has to live as long as the test.
  TempDir scratch_;
};

TEST_F(SetupRun, UnattendedInstallsEverySelectedFileWithItsBytesAndMode) {
  Result run = RunSetup({"--unattended"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char *name : {"alpha-writer", "alpha.ini", "alpha-help.txt"})
    EXPECT_EQ(ReadFile(installed(name)), ReadFile(kSample + "/files/" + name)) << name;
  for (const char *name : {"letter.txt", "report.txt"})
    EXPECT_EQ(ReadFile(installed(std::string("samples/") + name)), ReadFile(kSample + "/files/" + name)) << name;
  EXPECT_EQ(ModeOf(installed("alpha-writer")), 0755u);
  EXPECT_EQ(ModeOf(installed("alpha.ini")), 0644u);
  // The whole file is compared, so an extra or reordered key fails as well. The root is recorded
  // as a drive path although the files lie under home().
  EXPECT_EQ(ReadFile(profile()), "[Alpha Writer]\nInstallRoot=C:\\Veltrane\\Alpha\nInstallVersion=1.0\nInstallType=1\n");
  for (const std::string &entry : {home() + "/.local/share/applications/veltrane-ALPHA_WRITER.desktop",
                                   home() + "/Desktop/veltrane-ALPHA_WRITER.desktop"}) {
    ASSERT_TRUE(Exists(entry)) << entry;
    // This needs desktop-file-validate in /usr/bin. If it cannot be started, the status is -1 and
    // the next line fails with no output to show.
    Result valid = RunProgram({"/usr/bin/desktop-file-validate", entry}, {"PATH=/usr/bin:/bin"}, "/");
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    // The Exec line must hold the host path, not the C: path. The newline in the pattern makes
    // sure that nothing follows the program name.
    EXPECT_NE(ReadFile(entry).find("Exec=" + installed("alpha-writer") + "\n"), std::string::npos);
  }
  // The started program runs on its own and may not have written its log by the time the setup
  // exits, so the test waits instead of checking once.
  EXPECT_TRUE(WaitForFile(installed("first-run.log")));  // the option started the program
  ExpectTemporaryDirectoryClean();
}

TEST_F(SetupRun, SecondRunIsAnUpgradeThatKeepsTheSettings) {
  // The first run leaves the profile that makes the next one an upgrade. The two edits that follow
  // tell a kept file from a replaced one.
  ASSERT_EQ(RunSetup({"--unattended"}).status, 0);
  WriteFile(installed("alpha.ini"), "changed by the user\n");
  WriteFile(installed("alpha-help.txt"), "stale\n");
  // An upgrade needs fewer presses than the custom install further down, which also goes through
  // the install type and the components. The install completes after the last line of the answers.
  Result run = Respond("press Yes\npress Next\npress Yes\npress Next\nshow\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Setup has detected a previous installation of Alpha Writer in the following directory."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("> " + home() + "/Veltrane/Alpha"), std::string::npos) << "shown as a host path";
  EXPECT_EQ(ReadFile(installed("alpha.ini")), "changed by the user\n");  // kept: flag 1
  EXPECT_EQ(ReadFile(installed("alpha-help.txt")), ReadFile(kSample + "/files/alpha-help.txt"));
  ExpectTemporaryDirectoryClean();
}

TEST_F(SetupRun, OlderVersionAsksFirst) {
  testing_support::MakeDirs(home() + "/.config/veltrane");
  WriteFile(profile(), "[Alpha Writer]\nInstallRoot=C:\\Old\\Alpha\nInstallVersion=1.10\nInstallType=2\n");
  // Answering No must end the run with status 1 and leave the profile as it was, because the
  // unattended run below reads the same record.
  Result no = Respond("press No\n");
  EXPECT_EQ(no.status, 1) << no.out;
  EXPECT_NE(no.out.find("box: Alpha Writer: This will install an older version of Alpha Writer than is currently "
                        "installed.  Do you want to continue?"),
            std::string::npos)
      << no.out;
  EXPECT_EQ(no.out.find("This will install Alpha Writer."), std::string::npos);  // not asked as well
  EXPECT_FALSE(Exists(home() + "/Old"));
  // The unattended run gets past the older-version question by itself. C:\Old\Alpha in the record
  // becomes home()/Old/Alpha on the host.
  Result yes = RunSetup({"--unattended"});
  ASSERT_EQ(yes.status, 0) << yes.out;
  // The recorded root and type are used: Compact leaves the samples out.
  EXPECT_TRUE(Exists(home() + "/Old/Alpha/alpha-writer"));
  EXPECT_FALSE(Exists(home() + "/Old/Alpha/samples/letter.txt"));
  ExpectTemporaryDirectoryClean();
}

TEST_F(SetupRun, NewerVersionNumberIsNotOlder) {
  testing_support::MakeDirs(home() + "/.config/veltrane");
  // 0.9 is older than 1.0: the plain question, not the older-version one.
  WriteFile(profile(), "[Alpha Writer]\nInstallRoot=C:\\Veltrane\\Alpha\nInstallVersion=0.9\n");
  // The record has no InstallType line, and the run must still succeed. The question is printed
  // even when nobody is there to answer it.
  Result run = RunSetup({"--unattended"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("box: Alpha Writer: This will install Alpha Writer.  Do you want to continue?"),
            std::string::npos);
}

TEST_F(SetupRun, CustomInstallWithoutSamples) {
  // The first show comes after Samples is unticked and prints the component list; the second
  // prints the summary one page later. The two output checks below rely on these positions.
  Result run = Respond(
      "press Yes\npress Next\npress Yes\npress Next\npress Next\npress Custom\npress Next\nuntick Samples\nshow\npress Next\n"
      "show\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Exists(installed("alpha-writer")));
  EXPECT_FALSE(Exists(installed("samples/letter.txt")));
  // The directory itself must be absent too: a component that is left out may not leave an empty
  // directory behind.
  EXPECT_FALSE(Exists(installed("samples")));
  EXPECT_NE(run.out.find("* [ ] Samples\n"), std::string::npos) << run.out;
  // The pattern runs on to the blank line after Program Files, so a Samples line in the summary
  // would break the match.
  EXPECT_NE(run.out.find("| Install type: Custom\n|        -Program Files\n| \n"), std::string::npos) << run.out;
  // Type 4 is the custom install; the unattended run above records 1, and 2 is Compact.
  EXPECT_NE(ReadFile(profile()).find("InstallType=4"), std::string::npos);
}

TEST_F(SetupRun, TargetOptionChoosesTheDestination) {
  // The target here is a host path; the test with the small drive passes a drive path, A:\Alpha,
  // to the same option.
  Result run = RunSetup({"--unattended", "--target", scratch_ / "elsewhere"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Exists(scratch_ / "elsewhere/alpha-writer"));
}

// A home directory that does not exist yet (nothing else under it, the
// profile and data kept elsewhere) is made for the product's directories.
TEST_F(SetupRun, AHomeThatDoesNotExistYetIsMadeForTheDestination) {
  // Neither new nor new/home exists. The XDG directories are kept out of it so that writing the
  // profile or the menu entry cannot create the home directory first and hide a failure.
  const std::string missing = scratch_ / "new/home", xdg = scratch_ / "xdg";
  Result run = RunProgram({setup(), "--unattended"},
                          {"PATH=/usr/bin:/bin", "HOME=" + missing, "ARQ_DRIVE_C=" + missing,
                           "XDG_CONFIG_HOME=" + xdg + "/config", "XDG_DATA_HOME=" + xdg + "/data",
                           "XDG_DESKTOP_DIR=" + xdg + "/Desktop", "TMP=" + tmp()},
                          scratch_.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("Could not copy"), std::string::npos) << run.out;
  for (const char *name : {"alpha-writer", "alpha.ini", "samples/letter.txt"})
    EXPECT_TRUE(Exists(missing + "/Veltrane/Alpha/" + name)) << name;
}

TEST_F(SetupRun, DamagedFirstHeaderGivesTheDamageMessage) {
  std::string bytes = ReadFile(setup());
  // The pattern has embedded zero bytes, so the pieces are built with explicit lengths; a plain
  // literal would end at the first zero. The bytes 09 00 are the length of setup.ins, low byte
  // first.
  size_t header = bytes.find(std::string("\x67\x57\x04\x01", 4) + "\x31\x12\x09" + std::string(1, '\0') + "setup.ins");
  ASSERT_NE(header, std::string::npos);
  // The signature takes offsets 0 to 3 and the versions 4 and 5, which puts the two length bytes
  // at 6 and 7.
  bytes[header + 6] = '\xFF';  // name length 0xFFFF: no reader accepts it
  bytes[header + 7] = '\xFF';
  // The copy needs mode 0755 because it is executed directly, like the original.
  WriteFile(scratch_ / "damaged.run", bytes, 0755);
  Result run = RunSetup({"--unattended"}, scratch_ / "damaged.run");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("box: Veltrane Setup: This setup file has been damaged or is corrupted.  Setup will abort."),
            std::string::npos)
      << run.out << run.err;
  EXPECT_FALSE(Exists(home() + "/Veltrane"));
  ExpectTemporaryDirectoryClean();
}

// A setup file's bytes with one data byte of the entry name flipped.
std::string FlipDataByte(std::string bytes, const std::string &name) {
  // The entry header: signature, versions, name length, name, then the fixed
  // part with the compressed size at its offset 10; the data follows the header.
  size_t header = bytes.find(std::string("\x67\x57\x04\x01", 4) + "\x31\x12" + std::string(1, char(name.size())) +
                             std::string(1, '\0') + name);
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // and the bytes go back unchanged.
  if (header == std::string::npos) {
    ADD_FAILURE() << "no entry " << name;
    return bytes;
  }
  // Signature, versions and name length take 4 + 2 + 2 = 8 bytes before the name. For
  // alpha-help.txt, with 14 characters, the fixed part starts at header + 22.
  size_t fixed = header + 8 + name.size();
  uint32_t compressed = 0;
  // Reads four bytes stored low byte first, starting from the highest: 2C 01 00 00 gives 0x12C, or
  // 300. The cast keeps bytes from 0x80 up from being sign-extended into the result.
  for (int i = 3; i >= 0; --i) compressed = compressed << 8 | static_cast<unsigned char>(bytes[fixed + 10 + i]);
  // An entry with no data has no byte to flip; the offset below would then fall on whatever
  // follows its header.
  EXPECT_GT(compressed, 0u);
  // The fixed part is 33 bytes long, so data starts at header + 41 + the name's length: header +
  // 55 for alpha-help.txt. With 300 compressed bytes the one at header + 205 changes. XOR
  // guarantees a different value, and half the size always lies inside the data.
  bytes[header + 41 + name.size() + compressed / 2] ^= 0x01;
  return bytes;
}

// Writes bytes with their trailer replaced by a new one that matches them.
void WriteResealed(const std::string &path, const std::string &bytes) {
  // The old trailer is decoded for its payload length, which is still right because flipping a bit
  // does not change the size. A failed ASSERT here leaves this helper but not the test that called
  // it.
  QsTrailer old;
  ASSERT_TRUE(QsDecodeTrailer(reinterpret_cast<const uint8_t *>(bytes.data()) + bytes.size() - QS_TRAILER_SIZE,
                              QS_TRAILER_SIZE, &old));
  // The old trailer has to be cut off first, since the new one is appended at the end of the file.
  WriteFile(path, bytes.substr(0, bytes.size() - QS_TRAILER_SIZE), 0755);
  int fd = open(path.c_str(), O_RDWR);
  std::string error;
  EXPECT_TRUE(QsAppendTrailer(fd, old.payloadLength, "", &error)) << error;
  close(fd);
}

TEST_F(SetupRun, FlippedDataByteIsFoundByTheDigestBeforeAnythingIsWritten) {
  WriteFile(scratch_ / "flipped.run", FlipDataByte(ReadFile(setup()), "alpha-help.txt"), 0755);
  Result check = RunSetup({"--check"}, scratch_ / "flipped.run");
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.err.find("damaged: its digest does not match"), std::string::npos) << check.out << check.err;
  // Extraction must refuse before it creates its output directory, not just before it writes the
  // first file.
  EXPECT_EQ(RunSetup({"--extract", scratch_ / "unpacked"}, scratch_ / "flipped.run").status, 2);
  EXPECT_FALSE(Exists(scratch_ / "unpacked"));
  Result run = RunSetup({"--unattended"}, scratch_ / "flipped.run");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("box: Veltrane Setup: This setup file has been damaged or is corrupted.  Setup will abort."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(Exists(home() + "/Veltrane"));
  EXPECT_FALSE(Exists(profile()));
  // Even the data directory is missing here, since the digest is checked before the install
  // begins. When the damage is found only during the copy, as in the test with the resealed file,
  // part of that directory remains.
  EXPECT_FALSE(Exists(home() + "/.local"));
  ExpectTemporaryDirectoryClean();
}

TEST_F(SetupRun, BytesAppendedAfterTheTrailerAreDamage) {
  // The original bytes are all intact; the trailer is merely no longer the last thing in the file.
  WriteFile(scratch_ / "longer.run", ReadFile(setup()) + "appended", 0755);
  EXPECT_EQ(RunSetup({"--check"}, scratch_ / "longer.run").status, 2);
  Result run = RunSetup({"--unattended"}, scratch_ / "longer.run");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("This setup file has been damaged or is corrupted."), std::string::npos) << run.out;
  EXPECT_FALSE(Exists(home() + "/Veltrane"));
}

// Behind a digest that matches (the file sealed again after the change), the
// entry's CRC still finds the damage.
TEST_F(SetupRun, FlippedDataByteFailsThatFileAndCheckNamesIt) {
  WriteResealed(scratch_ / "flipped.run", FlipDataByte(ReadFile(setup()), "alpha-help.txt"));
  Result check = RunSetup({"--check"}, scratch_ / "flipped.run");
  EXPECT_EQ(check.status, 2);
  // The check reports the entry on standard error, while the install below prints its message on
  // standard output.
  EXPECT_NE(check.err.find("alpha-help.txt"), std::string::npos) << check.out << check.err;
  Result run = RunSetup({"--unattended"}, scratch_ / "flipped.run");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("Could not copy the file alpha-help.txt from the archive."), std::string::npos) << run.out;
  // The install is undone: no file, no directory it made, no menu entry, no record, nothing started.
  EXPECT_FALSE(Exists(home() + "/Veltrane"));
  EXPECT_FALSE(Exists(home() + "/.local/share/applications/veltrane-ALPHA_WRITER.desktop"));
  EXPECT_FALSE(Exists(profile()));
  // The name of the subdirectory is not fixed, so the test takes the first one it finds. That
  // directory may stay after the undo but must be empty. If none exists, at(0) throws and the test
  // fails.
  EXPECT_EQ(ListDir(home() + "/.local/share/veltrane/" + ListDir(home() + "/.local/share/veltrane").at(0)),
            std::vector<std::string>{})
      << "no journal and no manifest";
  ExpectTemporaryDirectoryClean();
}

TEST_F(SetupRun, ADriveWithoutRoomIsRefused) {
  testing_support::MakeDirs(scratch_ / "floppy");
  std::vector<std::string> command{setup(), "--unattended", "--target", "A:\\Alpha"};
  // RunSetup has no drive A, so the environment is spelled out here with a capacity of 100, too
  // little for the sample.
  Result run = RunProgram(command,
                   {"PATH=/usr/bin:/bin", "HOME=" + home(), "ARQ_DRIVE_C=" + home(), "ARQ_DRIVE_A=" + scratch_ / "floppy",
                    "ARQ_DRIVE_A_CAPACITY=100", "XDG_CONFIG_HOME=" + home() + "/.config", "TMP=" + tmp()},
                   scratch_.path());
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.out.find("There is not enough disk space for installation on the selected drive.  Please press Back "
                         "and select another."),
            std::string::npos)
      << run.out;
  // The refusal has to come before anything is created on the drive, so not even the Alpha
  // directory may be there.
  EXPECT_EQ(ListDir(scratch_ / "floppy"), std::vector<std::string>{});
  ExpectTemporaryDirectoryClean();
}

TEST_F(SetupRun, ExitDuringCopyingUndoesTheInstall) {
  // A product with one large file, so that the copy is still running when Cancel comes.
  testing_support::MakeDirs(scratch_ / "big");
  std::string large(48 << 20, 'x');
  // Writes the block number into the first byte of every 4096-byte block, so that neighbouring
  // blocks differ: offset 8192 gets 2. The number is cut to one byte and repeats after 256 blocks.
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>(i >> 12);
  WriteFile(scratch_ / "big/large.bin", large);
  WriteFile(scratch_ / "big/small.txt", "small\n");
  // The component size is the sum of its files, 50331648 + 6 = 50331654, since small.txt holds six
  // bytes. mksetup warns when the two disagree.
  WriteFile(scratch_ / "big.ins", "Big\n1\nCOMPONENT;1;7;" + std::to_string(large.size() + 6) +
                                      ";All;all\nDIRECTORY;<INSTALLDEST>\nFILE;0;large.bin;<INSTALLDEST>\\large.bin;" +
                                      std::to_string(large.size()) +
                                      "\nFILE;0;small.txt;<INSTALLDEST>\\small.txt;6\n---\n");
  ASSERT_EQ(Pack(scratch_ / "big.run", scratch_ / "big.ins", {scratch_ / "big"}).status, 0);
  // The last Next starts the copy. Cancel has to arrive while large.bin is still being written,
  // and Exit Setup then confirms it.
  Result run = Respond("press Yes\npress Next\npress Yes\npress Next\npress Next\npress Next\npress Next\npress Cancel\n"
                       "press Exit Setup\n",
                       scratch_ / "big.run");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("box: Exit Setup"), std::string::npos);
  // Exit undoes the install: what was copied goes, with the directory it made.
  EXPECT_NE(run.out.find("The installation of Big has been undone: the files Setup copied have been removed and the "
                         "files it replaced are back."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(Exists(home() + "/Veltrane/Big"));
  EXPECT_FALSE(Exists(profile()));
  ExpectTemporaryDirectoryClean();
}

TEST_F(SetupRun, ListAndExtract) {
  Result list = RunSetup({"--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // Two spaces before the name and a newline after it make the match cover the whole name at the
  // end of a line.
  for (const char *name : {"setup.ins", "alpha-writer", "alpha.ini", "alpha-help.txt", "letter.txt", "report.txt"})
    EXPECT_NE(list.out.find(std::string("  ") + name + "\n"), std::string::npos) << name;
  Result extract = RunSetup({"--extract", scratch_ / "unpacked"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  // The archive holds plain names: letter.txt is extracted to the top of the directory, although
  // an install puts it under samples.
  EXPECT_EQ(ReadFile(scratch_ / "unpacked/letter.txt"), ReadFile(kSample + "/files/letter.txt"));
  EXPECT_EQ(ReadFile(scratch_ / "unpacked/setup.ins"), ReadFile(kSample + "/setup.ins"));
}

TEST_F(SetupRun, DeclinedInstallExitsWithOne) {
  Result run = Respond("press No\n");
  // Declining gives 1, as leaving during the copy does; damage and failed installs give 2.
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists(home() + "/Veltrane"));
  ExpectTemporaryDirectoryClean();
}

// Targets that are not plain files or lie behind links, each as the copy
// rules say: a symbolic link at a target is replaced, never written through;
// a read-only installed file is replaced like any other; a directory at a
// target kept by its FILE flag counts as kept; a destination that is a link
// to a directory installs into that directory. A directory where a file goes
// fails that file with the copy message, and the install is undone: the
// link, the old program and its mode are back.
TEST_F(SetupRun, TargetsThatAreNotPlainFiles) {
  const std::string dest = home() + "/Veltrane/Alpha";
  // This also creates the destination, which the link and the old program below need.
  testing_support::MakeDirs(dest + "/alpha.ini");  // a directory where a file kept when it exists goes
  WriteFile(scratch_ / "outside.txt", "not to be written through");
  ASSERT_EQ(symlink((scratch_ / "outside.txt").c_str(), (dest + "/alpha-help.txt").c_str()), 0);
  WriteFile(dest + "/alpha-writer", "old program", 0555);

  testing_support::MakeDirs(dest + "/samples/letter.txt");  // a directory where a file goes
  Result failed = RunSetup({"--unattended"});
  EXPECT_EQ(failed.status, 2) << failed.out;
  EXPECT_NE(failed.out.find("Could not copy the file letter.txt from the archive."), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("Setup could not install Alpha Writer.  The changes it had made have been undone."),
            std::string::npos)
      << failed.out;
  // lstat looks at the link itself, where stat would follow it to outside.txt and report a regular
  // file.
  struct stat status {};
  EXPECT_TRUE(lstat((dest + "/alpha-help.txt").c_str(), &status) == 0 && S_ISLNK(status.st_mode));
  EXPECT_EQ(ReadFile(dest + "/alpha-writer"), "old program");
  EXPECT_EQ(ModeOf(dest + "/alpha-writer"), 0555u);
  EXPECT_TRUE(lstat((dest + "/samples/letter.txt").c_str(), &status) == 0 && S_ISDIR(status.st_mode));
  // The exact listing also shows that the undone install left no backup or half-written file
  // beside the old ones.
  EXPECT_EQ(ListDir(dest), (std::vector<std::string>{"alpha-help.txt", "alpha-writer", "alpha.ini", "samples"}));
  EXPECT_FALSE(Exists(profile()));

  // Removes the one obstacle that made the install fail. The directory at alpha.ini, the link and
  // the read-only program stay in place for the second run.
  std::filesystem::remove_all(dest + "/samples");
  Result run = RunSetup({"--unattended"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("Could not copy the file alpha.ini"), std::string::npos) << "kept: it exists";
  EXPECT_EQ(ReadFile(scratch_ / "outside.txt"), "not to be written through");
  // The link has become a regular file with the new contents, and the file it pointed to is
  // unchanged.
  EXPECT_TRUE(lstat((dest + "/alpha-help.txt").c_str(), &status) == 0 && S_ISREG(status.st_mode));
  EXPECT_EQ(ReadFile(dest + "/alpha-help.txt"), ReadFile(kSample + "/files/alpha-help.txt"));
  EXPECT_EQ(ReadFile(dest + "/alpha-writer"), ReadFile(kSample + "/files/alpha-writer"));
  ExpectTemporaryDirectoryClean();

  testing_support::MakeDirs(scratch_ / "real");
  ASSERT_EQ(symlink((scratch_ / "real").c_str(), (scratch_ / "linked").c_str()), 0);
  // The second run recorded home()/Veltrane/Alpha as the root, so this also shows that --target
  // wins over the record. alpha.ini does arrive here, because nothing of that name exists in the
  // real directory.
  Result linked = RunSetup({"--unattended", "--target", scratch_ / "linked"});
  EXPECT_EQ(linked.status, 0) << linked.out;
  EXPECT_EQ(ReadFile(scratch_ / "real/alpha.ini"), ReadFile(kSample + "/files/alpha.ini"));
}

// ---------------------------------------------------------------------------
// mksetup
// ---------------------------------------------------------------------------
class Mksetup : public SetupRun {};

TEST_F(Mksetup, SameInputGivesTheSameBytes) {
  // The other file of the pair is the one SetUp packed. The output names differ, so the name must
  // not find its way into the bytes.
  ASSERT_EQ(Pack(scratch_ / "again.run", kSample + "/setup.ins", {kSample + "/files"}).status, 0);
  EXPECT_EQ(ReadFile(setup()), ReadFile(scratch_ / "again.run"));
  EXPECT_EQ(ModeOf(setup()), 0755u);
}

// -T and --threads as arq takes them; -j, the older spelling, still works.
TEST_F(Mksetup, SameBytesForOneThreadAndMany) {
  const std::pair<const char *, const char *> spellings[] = {{"-T", "1"}, {"--threads", "64"}, {"-j", "3"}};
  for (const auto &[option, threads] : spellings) {
    std::string out = scratch_ / (std::string("threads") + threads + ".run");
    // The environment has to match the one in Pack, as the result is compared with the setup
    // packed there. That one was made without a thread option, so the default is covered too.
    Result packed = RunProgram({kMksetup, option, threads, "-o", out, "--script", kSample + "/setup.ins", kSample + "/files"},
                               {"PATH=/usr/bin:/bin", "SOURCE_DATE_EPOCH=1700000000"}, scratch_.path());
    ASSERT_EQ(packed.status, 0) << option << " " << threads << ": " << packed.err;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two whole setup files,
    // as EXPECT_EQ would.
    EXPECT_TRUE(ReadFile(out) == ReadFile(setup())) << option << " " << threads;
  }
  for (const char *option : {"-T", "-j"}) {
    Result refused = RunProgram({kMksetup, option, "0", "-o", scratch_ / "zero.run", "--script", kSample + "/setup.ins",
                                 kSample + "/files"},
                                {"PATH=/usr/bin:/bin"}, scratch_.path());
    EXPECT_EQ(refused.status, 2) << option << ": a thread count of 0 is a usage error";
  }
}

TEST_F(Mksetup, ProblemsAreNamedWithTheirLines) {
  // Status 1 goes with an error and no output file; status 0 goes with a warning, and the setup is
  // still written.
  struct Case {
    const char *script;
    int status;
    const char *message;
  };
  testing_support::MakeDirs(scratch_ / "in");
  WriteFile(scratch_ / "in/a.txt", "aaaa");
  const Case cases[] = {
      {"P\n1\nCOMPONENT;1;7;4;C;d\nFILE;0;missing.txt;<INSTALLDEST>\\m;4\n---\n", 1,
       "script.ins:4: error: FILE entry missing.txt is not packed"},
      {"P\n1\nCOMPONENT;1;7;9;C;d\nFILE;0;a.txt;<INSTALLDEST>\\a.txt;4\n---\n", 0,
       "script.ins:3: warning: component C has size 9, its files add up to 4"},
      {"P\n1\nCOMPONENT;1;7;4;C;d\n  FILE;0;a.txt;<INSTALLDEST>\\a.txt;4\n---\n", 0,
       "script.ins:4: warning: the setup ignores this line"},
      {"P\n1\nFILE;0;a.txt;<INSTALLDEST>\\a.txt;4\nCOMPONENT;1;7;0;C;d\n---\n", 0,
       "script.ins:3: warning: the setup ignores this record"},
      {"P\n1\nCOMPONENT;1;7;4;C;d\nFILE;0;a.txt;<INSTALLDEST>\\a.txt;-4\n---\n", 0,
       "script.ins:4: warning: the setup reads this record only in part"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.script);
    WriteFile(scratch_ / "script.ins", row.script);
    // A setup left over from the previous case would make the last check meaningless. On the first
    // pass there is nothing to remove, and the result of unlink is ignored.
    unlink((scratch_ / "out.run").c_str());
    // The script is given by its relative name, found because Pack runs in the scratch directory,
    // so the messages begin with script.ins and not with a full path.
    Result result = Pack(scratch_ / "out.run", "script.ins", {scratch_ / "in"});
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    EXPECT_EQ(Exists(scratch_ / "out.run"), row.status == 0);
  }
}

// Entries are stored in the order the copy worker asks for them: the
// components' FILE records in script order, then the options', then what no
// record names; an entry named twice is stored once.
TEST_F(Mksetup, EntriesAreStoredInTheOrderTheScriptAsks) {
  testing_support::MakeDirs(scratch_ / "in");
  // Each file holds its own name, five bytes, which matches the size of 5 in the records below.
  for (const char *name : {"a.txt", "b.txt", "c.txt", "m.txt", "z.txt"}) WriteFile(scratch_ / (std::string("in/") + name), name);
  // The components give z, a, then m; the second z.txt is already stored and adds nothing. The
  // option's b comes next although it stands before component Two in the script, and c, which no
  // record names, comes last.
  WriteFile(scratch_ / "script.ins",
            "P\n1\nCOMPONENT;1;7;15;One;d\nFILE;0;z.txt;<INSTALLDEST>\\z;5\nFILE;0;a.txt;<INSTALLDEST>\\a;5\n"
            "OPTION;Also\nFILE;0;b.txt;<INSTALLDEST>\\b;5\nCOMPONENT;2;7;10;Two;d\nFILE;0;m.txt;<INSTALLDEST>\\m;5\n"
            "FILE;0;z.txt;<INSTALLDEST>\\z2;5\n---\n");
  ASSERT_EQ(Pack(scratch_ / "order.run", "script.ins", {scratch_ / "in"}).status, 0);
  Result list = RunSetup({"--list"}, scratch_ / "order.run");
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> names;
  std::istringstream lines(list.out);
  // Takes what follows the last space on each line, which works because none of these names
  // contains a space. A line without a space is kept whole, since npos + 1 is 0.
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.rfind(' ') + 1));
  // The script is stored first and as setup.ins, though the file given to mksetup is called
  // script.ins.
  EXPECT_EQ(names, (std::vector<std::string>{"setup.ins", "z.txt", "a.txt", "m.txt", "b.txt", "c.txt"}));
}

TEST_F(Mksetup, NamesThatDifferOnlyInCaseAreRefused) {
  // Two directories are used so that both names can exist on any file system; they clash only once
  // they share one archive.
  testing_support::MakeDirs(scratch_ / "one");
  testing_support::MakeDirs(scratch_ / "two");
  WriteFile(scratch_ / "one/Read.me", "1");
  WriteFile(scratch_ / "two/READ.ME", "2");
  WriteFile(scratch_ / "script.ins", "P\n1\n---\n");
  Result result = Pack(scratch_ / "out.run", "script.ins", {scratch_ / "one", scratch_ / "two"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("only in case"), std::string::npos) << result.err;
  EXPECT_FALSE(Exists(scratch_ / "out.run"));
  // Looks for leftovers whose names extend the output's name with a dot and more. A refused pack
  // must not leave a partial file under another name either.
  for (const std::string &name : ListDir(scratch_.path())) EXPECT_EQ(name.find("out.run."), std::string::npos) << name;
}

}  // namespace

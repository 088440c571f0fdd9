// Tests of the shell services: the profile's exact round trip and atomic
// writes, desktop entries checked by desktop-file-validate, and program starts
// without a shell.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "scratch_fixture.h"
#include "dos/dos.h"
#include "shell/shell.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Runs the shell services against a home directory inside the scratch tree, then checks the files
// they leave or the output of the programs they start. The fixture redirects HOME, drive C: and
// the XDG directories before a test body runs, so profile writes and desktop entries land where
// the test can read them back. Tests that start a program let a small script record what it was
// given, wait for its output and reap the child. The parameter splitter and the switch list need
// no scratch tree and are tested as plain functions.
class Shell : public ScratchDriveTest {
 protected:
  std::string home() const { return scratch_ / "home"; }
  // These members are initialised after the base class, which must already have set scratch_ in
  // its constructor. HOME and drive C: name the same directory, so "C:\alpha" in a setup string is
  // expected back as home() + "/alpha".
  testing_support::ScopedEnv home_{"HOME", scratch_ / "home"};
  testing_support::ScopedEnv drive_{"ARQ_DRIVE_C", scratch_ / "home"};
  testing_support::ScopedEnv config_{"XDG_CONFIG_HOME", scratch_ / "home/.config"};
  testing_support::ScopedEnv data_{"XDG_DATA_HOME", scratch_ / "home/.local/share"};
  testing_support::ScopedEnv desktop_{"XDG_DESKTOP_DIR", scratch_ / "home/Desktop"};

  // The default fallback "(none)" keeps a missing key apart from a key stored with an empty value,
  // which comes back as "".
  std::string Query(const char *application, const char *key, const char *fallback = "(none)") {
    char buffer[4096];
    PrfQueryProfileString(HINI_USERPROFILE, application, key, fallback, buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(Shell, ProfileGivesBackExactlyWhatWasWritten) {
  // Names and values here hold characters that have a meaning in an INI file: brackets, "=", ";",
  // "#", line breaks and outer blanks. "back\\x41slash" is a backslash followed by the text x41; a
  // reader that decoded it as an escape would return "A" there and miss the section.
  const std::pair<const char *, const char *> cases[] = {
      {"Alpha Writer", "C:\\Veltrane\\Alpha"},
      {"[Bracketed] = name", "D:\\a;b#c"},
      {"  outer blanks  ", "  value with blanks  "},
      {"back\\x41slash", "C:\\x86\\dir\\"},
      {"tab\tand\nnewline", "semi;colon # hash = equals [x]"},
      {"empty value", ""},
  };
  // All sections are written before the first is read, so a write that damages an earlier section
  // is caught as well.
  for (const auto &[application, value] : cases) ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, application, "InstallRoot", value));
  for (const auto &[application, value] : cases) EXPECT_EQ(Query(application, "InstallRoot"), value) << application;
  EXPECT_EQ(Query("Alpha Writer", "Missing", "default"), "default");
  EXPECT_EQ(Query("alpha writer", "InstallRoot", "case"), "case");  // application names are exact
  // Rewriting a key keeps the others and the other sections.
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Alpha Writer", "InstallRoot", "E:\\New"));
  EXPECT_EQ(Query("Alpha Writer", "InstallRoot"), "E:\\New");
  EXPECT_EQ(Query("[Bracketed] = name", "InstallRoot"), "D:\\a;b#c");
  std::string file = ReadFile(ShellProfilePath());
  // Header and key are matched as one piece, so the new value has to stand directly under its
  // section, not below a leftover old line.
  EXPECT_NE(file.find("[Alpha Writer]\nInstallRoot=E:\\New\n"), std::string::npos) << file;
  EXPECT_EQ(ListDir(home() + "/.config/veltrane"), std::vector<std::string>{"user.ini"});  // no temporary left
}

TEST_F(Shell, ProfileValuesOfFourBytes) {
  // The four bytes are a little-endian 32-bit number: 4, 0, 0, 0 is 4, and the profile stores it
  // as the decimal text "4". Reading takes the text back to the same bytes.
  const unsigned char four[4] = {4, 0, 0, 0};
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "P", "InstallType", four, 4));
  EXPECT_EQ(Query("P", "InstallType"), "4");
  unsigned char read[4] = {9, 9, 9, 9};
  ULONG length = 4;
  ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "P", "InstallType", read, &length));
  EXPECT_EQ(read[0], 4);
  EXPECT_EQ(read[1], 0);
  // Data of three bytes is not such a number, so it is refused and not padded.
  EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "P", "Odd", four, 3));
  // Texts that are no unsigned 32-bit number: a negative one, 2^32 (one more than the largest,
  // 4294967295), a word and nothing. Each must fail and leave the caller's buffer as it was.
  for (const char *stored : {"-1", "4294967296", "two", ""}) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "P", "InstallType", stored));
    unsigned char untouched[4] = {7, 7, 7, 7};
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "P", "InstallType", untouched, &length)) << stored;
    EXPECT_EQ(untouched[0], 7);
  }
}

TEST_F(Shell, ProfileOfAnotherFileIsKeptLineForLine) {
  testing_support::MakeDirs(home() + "/.config/veltrane");
  WriteFile(ShellProfilePath(), "; a comment\n[Other]\nKey = spaced value\nnot a key line\n");
  EXPECT_EQ(Query("Other", "Key"), "spaced value");
  // The new key goes to the end of its section, which here is also the end of the file. The
  // comment, the blanks around "=" and the line that is no key must survive the rewrite byte for
  // byte.
  ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Other", "New", "1"));
  EXPECT_EQ(ReadFile(ShellProfilePath()), "; a comment\n[Other]\nKey = spaced value\nnot a key line\nNew=1\n");
}

// Returns the validator's exit status, 0 for a valid entry, or -1 if the command did not exit
// normally. A missing validator gives the shell's 127, so the test fails instead of passing
// unchecked. The path stands in single quotes and so must not contain one.
int Validate(const std::string &path) {
  std::string command = "desktop-file-validate '" + path + "' >/dev/null 2>&1";
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Shell, ProgramObjectsAreValidEntriesWithQuotedExec) {
  // The percent sign is in the path on purpose: it starts a field code in Exec and must be doubled
  // there, while Path takes it as it is.
  testing_support::MakeDirs(home() + "/My 100% Apps");
  HOBJECT object = WinCreateObject("WPProgram", "Alpha \"Writer\"",
                                   "EXENAME=C:\\My 100% Apps\\alpha;PARAMETERS=--open \"C:\\My 100% Apps\\a b.txt\" "
                                   "$HOME;STARTUPDIR=C:\\My 100% Apps;OBJECTID=<ALPHA_WRITER>",
                                   "<WP_DESKTOP>", CO_FAILIFEXISTS);
  ASSERT_NE(object, 0u);
  std::string entry = home() + "/.local/share/applications/veltrane-ALPHA_WRITER.desktop";
  ASSERT_TRUE(Exists(entry));
  EXPECT_EQ(Validate(entry), 0) << ReadFile(entry);
  std::string text = ReadFile(entry);
  std::string app = home() + "/My 100%% Apps";
  // Two layers of escaping meet at the dollar sign. The file holds "\\$HOME" in quotes: the
  // entry's string rules turn the two backslashes into one, then the Exec quoting rules read \$ as
  // a plain dollar. Paths inside PARAMETERS are mapped from C: just like EXENAME.
  EXPECT_NE(text.find("Exec=\"" + app + "/alpha\" --open \"" + app + "/a b.txt\" \"\\\\$HOME\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Name=Alpha \"Writer\"\n"), std::string::npos);
  EXPECT_NE(text.find("Path=" + home() + "/My 100% Apps\n"), std::string::npos);
  // Location <WP_DESKTOP> puts a second copy on the desktop, identical to the one among the
  // applications.
  EXPECT_EQ(ReadFile(home() + "/Desktop/veltrane-ALPHA_WRITER.desktop"), text);
  // An existing object is left alone.
  EXPECT_EQ(WinCreateObject("WPProgram", "Other", "EXENAME=x;OBJECTID=<ALPHA_WRITER>", "", CO_FAILIFEXISTS), 0u);
  EXPECT_EQ(ReadFile(entry), text);
}

TEST_F(Shell, ProgramEntriesCarryCategoriesAndTheIcon) {
  struct Case {
    const char *setup;  // after EXENAME and OBJECTID
    const char *categories;
  };
  // Names may be separated by commas or blanks, the keyword is matched in either case, and a
  // trailing comma adds no empty name. If no name is given, the entry falls back to "Utility;",
  // because the list must not be empty.
  const Case cases[] = {
      {"", "Utility;"},
      {"CATEGORIES=Office,WordProcessor", "Office;WordProcessor;"},
      {"CATEGORIES=Development IDE", "Development;IDE;"},
      {"categories=Graphics,", "Graphics;"},
      {"CATEGORIES=X-Vendor-Tools", "X-Vendor-Tools;"},
      {"CATEGORIES=Office\nName=Evil,Game", "Game;"},  // a name with anything else is left out
      {"CATEGORIES=", "Utility;"},
  };
  WriteFile(home() + "/alpha.png", "png");
  int n = 0;
  for (const Case &row : cases) {
    SCOPED_TRACE(row.setup);
    // Each row gets an object of its own, C0 to C6; with a shared id CO_FAILIFEXISTS would make
    // the second row fail.
    std::string id = "C" + std::to_string(n++);
    std::string setup = "EXENAME=C:\\alpha;ICONFILE=C:\\alpha.png;OBJECTID=<" + id + ">;" + row.setup;
    ASSERT_NE(WinCreateObject("WPProgram", "Alpha", setup.c_str(), "", CO_FAILIFEXISTS), 0u);
    std::string entry = home() + "/.local/share/applications/veltrane-" + id + ".desktop";
    std::string text = ReadFile(entry);
    // The line break on both sides makes this match a whole line, so extra categories before or
    // after the expected ones are noticed.
    EXPECT_NE(text.find(std::string("\nCategories=") + row.categories + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + home() + "/alpha.png\n"), std::string::npos) << text;
    EXPECT_EQ(Validate(entry), 0) << text;
  }
}

// Root installs for every user: entries go to the system's data directory
// (here a scratch one named by XDG_DATA_DIRS), not root's home, and none on
// a desktop. Without root, or with XDG_DATA_HOME set, they stay the user's.
TEST_F(Shell, EntriesOfRootGoToTheSystemsApplications) {
  // Hides the XDG_DATA_HOME set by the fixture, which would otherwise keep the entries in the
  // user's directory even for root.
  testing_support::ScopedEnv noOwnData{"XDG_DATA_HOME", std::nullopt};
  testing_support::ScopedEnv systemData{"XDG_DATA_DIRS", (scratch_ / "system/share") + ":/usr/share"};
  ASSERT_NE(WinCreateObject("WPProgram", "Alpha", "EXENAME=C:\\alpha;OBJECTID=<ALPHA>", "<WP_DESKTOP>", 0), 0u);
  ASSERT_NE(WinCreateObject("WPFolder", "Alpha Folder", "OBJECTID=<ALPHA_FOLDER>", "", 0), 0u);
  // The test holds for either kind of user: root's entries are expected in the first directory of
  // XDG_DATA_DIRS, others in the default below HOME.
  std::string base = geteuid() == 0 ? scratch_ / "system/share" : home() + "/.local/share";
  EXPECT_TRUE(Exists(base + "/applications/veltrane-ALPHA.desktop")) << base;
  EXPECT_TRUE(Exists(base + "/desktop-directories/veltrane-ALPHA_FOLDER.directory")) << base;
  EXPECT_EQ(Exists(home() + "/Desktop/veltrane-ALPHA.desktop"), geteuid() != 0);
  if (geteuid() == 0) {
    EXPECT_FALSE(Exists(home() + "/.local/share/applications"));
  }
}

TEST_F(Shell, ObjectFileNamesAreOneSafeName) {
  struct Case {
    const char *title, *setup, *name;
  };
  // The name comes from OBJECTID if there is one, else from the title. Dots and slashes at the
  // start vanish and those between words become one dash, so "../../etc/passwd" gives "etc-passwd"
  // and cannot leave the directory. If nothing usable remains, the name is "object".
  const Case cases[] = {
      {"../../etc/passwd", "", "veltrane-etc-passwd.desktop"},
      {".hidden", "", "veltrane-hidden.desktop"},
      {"x", "OBJECTID=</abs/path>", "veltrane-abs-path.desktop"},
      {"tab\there\x01", "", "veltrane-tabhere.desktop"},  // control characters dropped
      {"", "", "veltrane-object.desktop"},
      {"Alpha Writer", "", "veltrane-Alpha-Writer.desktop"},
  };
  for (const Case &row : cases) EXPECT_EQ(ShellObjectFileName(row.title, row.setup, ".desktop"), row.name) << row.title;
  ASSERT_NE(WinCreateObject("WPFolder", "Alpha Folder", "OBJECTID=<ALPHA_FOLDER>", "<WP_DESKTOP>", 0), 0u);
  std::string folder = home() + "/.local/share/desktop-directories/veltrane-ALPHA_FOLDER.directory";
  EXPECT_EQ(Validate(folder), 0) << ReadFile(folder);
}

// Polls up to 200 times at 20 ms, about 4 seconds, and then waits 50 ms more even when the file is
// there. The scripts write under another name and rename at the end, so a file that exists is
// complete.
bool WaitFor(const std::string &path) {
  for (int i = 0; i < 200 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return Exists(path);
}

TEST_F(Shell, ProgramsStartWithoutAShell) {
  std::string script = scratch_ / "record.sh";
  // The script prints each argument in brackets, its open descriptors, its session and process ids
  // and whether input is at its end. $6 is the session only because the program name in
  // /proc/PID/stat has no blank; one in the script's name would shift the fields.
  WriteFile(script,
            "#!/bin/sh\nout=\"$1\"; shift\n"
            "{ for a in \"$@\"; do echo \"[$a]\"; done; echo fds $(ls /proc/$$/fd); "
            "read -r stat < /proc/$$/stat; set -- $stat; echo sid=$6 pid=$$; "
            "read line && echo \"read $line\" || echo eof; } > \"$out.tmp\"; mv \"$out.tmp\" \"$out\"\n",
            0755);
  STARTDATA start{};
  start.PgmName = script.c_str();
  // A shell would run the part after ";" and the $(id); without one both arrive as plain text. The
  // last word shows that drive paths are mapped in the arguments too.
  std::string params = "\"" + scratch_ / "out.txt" + "\" plain \"two words\" \";rm -rf /\" $(id) C:\\file";
  // A descriptor the setup holds without close-on-exec must not reach the program.
  int leaked = dup2(open("/dev/null", O_RDONLY), 50);
  ASSERT_EQ(leaked, 50);
  start.PgmInputs = params.c_str();
  pid_t child = 0;
  ASSERT_EQ(DosStartSession(&start, nullptr, &child), 0u);
  ASSERT_TRUE(WaitFor(scratch_ / "out.txt"));
  std::string out = ReadFile(scratch_ / "out.txt");
  EXPECT_NE(out.find("[plain]\n[two words]\n[;rm -rf /]\n[$(id)]\n[" + home() + "/file]\n"), std::string::npos) << out;
  close(leaked);
  // The descriptors are printed on one line separated by blanks, hence the blank before 50.
  EXPECT_EQ(out.find(" 50"), std::string::npos) << out;
  EXPECT_NE(out.find("eof"), std::string::npos);  // input is /dev/null
  // A session leader's session id equals its process id, and both must be the pid handed back to
  // the caller.
  std::string sid = std::to_string(child);
  EXPECT_NE(out.find("sid=" + sid + " pid=" + sid + "\n"), std::string::npos) << out;  // its own session
  waitpid(child, nullptr, 0);
}

TEST_F(Shell, BareNamesComeFromPathButNotFromTheCurrentDirectory) {
  WriteFile("only-here", "#!/bin/sh\ntouch ran-from-cwd\n", 0755);
  // The value becomes ".::/usr/bin:/bin". Both the dot and the empty element after it mean the
  // current directory, so both spellings have to be skipped.
  testing_support::ScopedEnv path("PATH", std::string(".:") + ":/usr/bin:/bin");
  STARTDATA start{};
  start.PgmName = "only-here";
  start.PgmInputs = "";
  EXPECT_EQ(DosStartSession(&start, nullptr, nullptr), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  start.PgmName = "touch";
  std::string target = scratch_ / "touched";
  start.PgmInputs = target.c_str();
  pid_t child = 0;
  ASSERT_EQ(DosStartSession(&start, nullptr, &child), 0u);
  // Waiting for the child first guarantees that touch has finished before its file is looked for.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(Exists(target));
  EXPECT_FALSE(Exists("ran-from-cwd"));
}

// The setup blocks SIGINT, SIGTERM and SIGHUP for its signal thread and
// catches SIGPIPE; a program it starts gets none of that.
TEST_F(Shell, ProgramsStartWithNoSignalBlockedOrCaught) {
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  // Blocked and ignored signals are inherited across fork and exec, whereas caught ones go back to
  // their default at exec. Those two are therefore what the start has to undo itself.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &previous);
  std::string script = scratch_ / "masks.sh", out = scratch_ / "masks.txt";
  // grep reads its own status, which shows the mask and the ignored signals it inherited through
  // the script.
  WriteFile(script, "#!/bin/sh\ngrep -E '^Sig(Blk|Ign):' /proc/self/status > " + out + ".part && mv " + out + ".part " +
                        out + "\n",
            0755);
  STARTDATA start{};
  start.PgmName = script.c_str();
  start.PgmInputs = "";
  pid_t child = 0;
  uint32_t started = DosStartSession(&start, nullptr, &child);
  // Mask and handler are put back before the start is asserted, so a failure there does not leave
  // later tests with blocked signals.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGHUP, &previous, nullptr);
  ASSERT_EQ(started, 0u);
  ASSERT_TRUE(WaitFor(out));
  waitpid(child, nullptr, 0);
  // Standard signals (1 to 31) are the low 31 bits; the C library keeps two
  // of its own above them.
  unsigned long long blockedMask = 0, ignoredMask = 0;
  ASSERT_EQ(sscanf(ReadFile(out).c_str(), "SigBlk: %llx SigIgn: %llx", &blockedMask, &ignoredMask), 2) << ReadFile(out);
  // Signal n is bit n-1. Had the blocked SIGINT (2) and SIGTERM (15) leaked through, the mask
  // would show 0x4002; an ignored SIGHUP (1) would show as 0x1 below.
  EXPECT_EQ(blockedMask & 0x7fffffffULL, 0u) << ReadFile(out);
  EXPECT_EQ(ignoredMask & 0x7fffffffULL, 0u) << ReadFile(out);
}

TEST(SplitParameters, QuotesKeepBlanks) {
  // Quotes may open in the middle of a word and join it, so e"f g"h is one argument. A run of
  // blanks separates only once, but an explicit "" still yields an empty argument.
  EXPECT_EQ(ShellSplitParameters("a  b \"c d\" e\"f g\"h \"\""),
            (std::vector<std::string>{"a", "b", "c d", "ef gh", ""}));
  EXPECT_EQ(ShellSplitParameters("   "), std::vector<std::string>{});
}

TEST(SwitchList, EntriesComeAndGo) {
  SWCNTRL entry{};
  snprintf(entry.szSwtitle, sizeof entry.szSwtitle, "Alpha Writer v1.0");
  HSWITCH handle = WinAddSwitchEntry(&entry);
  // The list is shared by the whole process, and this exact match relies on no other entry being
  // present.
  EXPECT_EQ(ShellSwitchTitles(), std::vector<std::string>{"Alpha Writer v1.0"});
  EXPECT_EQ(WinRemoveSwitchEntry(handle), 0u);
  EXPECT_TRUE(ShellSwitchTitles().empty());
  // A handle is good for one removal; the second reports an error.
  EXPECT_NE(WinRemoveSwitchEntry(handle), 0u);
}

}  // namespace

// Tests of the setup utilities: destination token, directory creation order,
// text filling, line reading and the text import, entry-name checks, centring.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include "setup/resources.h"
#include "setup/utils.h"
#include "setup/wizard.h"
#include "wizard_harness.h"

using testing_support::Exists;

namespace {

// Checks the setup helpers on input that strains them: results too long for a buffer, odd
// separators, broken sections and destinations full of special characters. The path tests put the
// destination into the global dest first, since UtilsCompletePaths and QsMakeObjects take it from
// there. The last group goes end to end: it has QsMakeObjects write a desktop entry or start a
// program, reads the outcome back as arguments, and compares these with the host paths that HostOf
// gives.
class Utils : public WizardTest {};

struct CompleteCase {
  const char *source, *destination, *expected;
};

TEST_F(Utils, CompletePathsReplacesOnlyTheToken) {
  // A < that does not begin the exact token is copied as it is: in <<INSTALLDEST>> the first <
  // stays, the token becomes C:\X, and the last > stays. The .. behind a filled token is not
  // resolved.
  const CompleteCase cases[] = {
      {"<INSTALLDEST>\\..\\Tools", "D:\\APP", "D:\\APP\\..\\Tools"},
      {"EXENAME=<INSTALLDEST>\\A.EXE;STARTUPDIR=<INSTALLDEST>;OBJECTID=<MY_ID>", "C:\\X",
       "EXENAME=C:\\X\\A.EXE;STARTUPDIR=C:\\X;OBJECTID=<MY_ID>"},
      {"text ends in <", "C:\\X", "text ends in <"},
      {"<installdest>\\lower", "C:\\X", "<installdest>\\lower"},  // case-sensitive
      {"<<INSTALLDEST>>", "C:\\X", "<C:\\X>"},
      {"", "C:\\X", ""},
  };
  for (const CompleteCase &row : cases) {
    ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, row.destination));
    char out[QS_PATH_SIZE];
    ASSERT_TRUE(UtilsCompletePaths(row.source, out)) << row.source;
    EXPECT_STREQ(out, row.expected);
  }
}

TEST_F(Utils, CompletePathsRefusesAResultThatDoesNotFit) {
  // 3,003 characters: one fits in QS_PATH_SIZE, while two and the backslash make 6,007 and do not.
  // A refused result leaves an empty string, not a cut path that could name another directory.
  std::string longDestination = "C:\\" + std::string(3000, 'd');
  ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, longDestination.c_str()));
  char out[QS_PATH_SIZE];
  EXPECT_FALSE(UtilsCompletePaths("<INSTALLDEST>\\<INSTALLDEST>", out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(UtilsCompletePaths("<INSTALLDEST>", out));
  EXPECT_EQ(strlen(out), longDestination.size());
}

TEST_F(Utils, CreateDirectoryMakesParentsFirstWithEitherSeparator) {
  struct Case {
    const char *path;
    std::vector<std::string> made;
  };
  // F is made although .. leaves it again, because the host can only walk through a directory that
  // exists. A separator at the end adds no part.
  const Case cases[] = {
      {"C:\\A\\B\\C", {"A", "A/B", "A/B/C"}},
      {"C:/D/E", {"D", "D/E"}},
      {"C:\\F\\..\\G", {"F", "G"}},
      {"C:\\H\\I\\", {"H", "H/I"}},
  };
  for (const Case &row : cases) {
    char path[QS_PATH_SIZE];
    ASSERT_TRUE(QsCopyWhole(path, sizeof path, row.path));
    UtilsCreateDirectory(path);
    EXPECT_STREQ(path, row.path);  // given back unchanged
    for (const std::string &made : row.made) EXPECT_TRUE(Exists(Home() + "/" + made)) << row.path << " " << made;
  }
  char relative[] = "rel\\sub";
  UtilsCreateDirectory(relative);
  EXPECT_TRUE(Exists(scratch_ / "rel/sub"));
  char host[QS_PATH_SIZE];
  ASSERT_TRUE(QsCopyWhole(host, sizeof host, (scratch_ / "host/x/y").c_str()));
  UtilsCreateDirectory(host);
  EXPECT_TRUE(Exists(scratch_ / "host/x/y"));
}

// C: is the home directory, which need not exist yet (a new account, a
// scratch HOME): it is made, with what is missing above it, before the
// folders below it.
TEST_F(Utils, CreateDirectoryMakesAMissingDriveRootFirst) {
  testing_support::ScopedEnv driveC("ARQ_DRIVE_C", scratch_ / "new/home");
  char path[] = "C:\\Veltrane\\Alpha";
  EXPECT_EQ(UtilsCreateDirectory(path), NO_ERROR);
  EXPECT_STREQ(path, "C:\\Veltrane\\Alpha");
  EXPECT_TRUE(Exists(scratch_ / "new/home/Veltrane/Alpha"));
}

TEST_F(Utils, FillTextTakesValuesAsPlainText) {
  // One value for two places: the last value is used again, and the %s inside it is not filled in
  // turn.
  EXPECT_EQ(QsFillText("Welcome to %s. Install %s?", {"A%sB"}), "Welcome to A%sB. Install A%sB?");
  EXPECT_EQ(QsFillText("%s v%s", {"Name", "1.2"}), "Name v1.2");
  EXPECT_EQ(QsFillText("%d K and 100%", {"x"}), "%d K and 100%");
  std::string longName(254, 'n');
  EXPECT_EQ(QsFillText("%s and %s", {longName.c_str()}).size(), 254u * 2 + 5);
  // 5 x 2^40 bytes over 1,024 is 5 x 2^30; the next check shows that a part of a kilobyte is
  // dropped.
  EXPECT_EQ(QsKilobytes(5ull << 40), "5368709120 K");  // past 32 bits
  EXPECT_EQ(QsKilobytes(1023), "0 K");
}

TEST_F(Utils, SafeEntryNames) {
  // Relative folders are fine when every part is a plain name.
  for (const char *good : {"ALPHA.EXE", "a b.txt", ".profile", "x..y", "dir/file", "lib/python/__init__.py",
                           "doc\\README", "a/.hidden/b", "..x/y"})
    EXPECT_TRUE(QsSafeEntryName(good)) << good;
  // Two dots count only as a whole part, so ..x/y passes above and dir/../up fails here. Empty
  // parts, drive letters, leading separators and wildcards are refused too.
  for (const char *bad : {"", ".", "..", "C:X", "C:dir/x", "\\etc", "/etc/passwd", "..\\up", "dir/../up", "a/./b",
                          "a//b", "dir/", "./a", "a/..", "*.txt", "a?", "[ab]", "dir/*.txt"})
    EXPECT_FALSE(QsSafeEntryName(bad)) << bad;
}

std::string ReadLines(const std::string &text, size_t size) {
  testing_support::WriteFile("lines.txt", text);
  FILE *file = fopen("lines.txt", "rb");
  std::string out;
  // The buffer is exactly as long as the size passed, so a read gives at most size - 1 characters
  // and the NUL. The brackets in the result show where one read ended.
  std::vector<char> buffer(size);
  while (QsReadLine(file, buffer.data(), size)) out += std::string("[") + buffer.data() + "]";
  fclose(file);
  return out;
}

TEST_F(Utils, ReadLineDropsTheCarriageReturnOfCrLf) {
  EXPECT_EQ(ReadLines("a\r\nb\n", 16), "[a\n][b\n]");
  EXPECT_EQ(ReadLines("lone\rcr\n", 16), "[lone\rcr\n]");
  EXPECT_EQ(ReadLines("last", 16), "[last]");
  // A 14-character line with CR LF still fits the 16-byte buffer of line 2.
  EXPECT_EQ(ReadLines("12345678901234\r\nnext\n", 16), "[12345678901234\n][next\n]");
  // 15 characters fill the 16 bytes with their NUL, so the newline comes alone in the next read.
  EXPECT_EQ(ReadLines("123456789012345\n", 16), "[123456789012345][\n]");  // read in pieces
  char text[] = "name\rrest\nmore";
  UtilsCleanLine(text);
  EXPECT_STREQ(text, "name");
}

class TextImport : public WizardTest {
 protected:
  // The text the control holds after the import.
  std::string Imported(const std::string &script, const char *begin, const char *end) {
    testing_support::WriteFile(insfile, script);
    // No dialog procedure is needed: the panel only lends its text control, and the text is read
    // before the panel is destroyed.
    HWND panel = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, QS_DLG_README, nullptr);
    HWND control = WinWindowFromID(panel, QS_ID_README_TEXT);
    ImportTextFromSetupCfg(control, begin, end);
    std::string text = PmWindowText(control);
    WinDestroyWindow(panel);
    return text;
  }
};

TEST_F(TextImport, SectionsEdgesAndLineBreaks) {
  struct Case {
    const char *script;
    const char *expected;
  };
  // The markers count anywhere in a line, and the text begins on the line after. So the comment in
  // the fourth row opens the section early, and the real BEGINREADME is then plain text, as only
  // the end marker matters by that point. Blank lines stay, carriage returns go, and without an
  // end marker the text runs to the end of the file.
  const Case cases[] = {
      {"P\n1\n---\nBEGINREADME\nfirst\n\nthird\nENDREADME\n", "first\n\nthird\n"},
      {"P\n1\n---\nBEGINREADME\nENDREADME\n", ""},                               // empty section
      {"P\n1\n---\nBEGINREADME\nsee ENDREADME here\nlost\nENDREADME\n", ""},      // the word ends it
      {"P\n1\n# BEGINREADME in a comment\nearly\n---\nBEGINREADME\nx\nENDREADME\n", "early\n---\nBEGINREADME\nx\n"},
      {"P\n1\n---\nBEGINREADME\nno end\nto the end\n", "no end\nto the end\n"},
      {"P\n1\n---\nnothing here\n", ""},
      {"P\r\n1\r\n---\r\nBEGINREADME\r\ncr lf\r\nENDREADME\r\n", "cr lf\n"},
  };
  for (const Case &row : cases) EXPECT_EQ(Imported(row.script, "BEGINREADME", "ENDREADME"), row.expected) << row.script;
}

TEST_F(TextImport, LongLinesStayInsideTheBuffer) {
  // An unterminated last line of 8,189 characters: the line break is cut to fit.
  std::string last(8189, 'L');
  std::string text = Imported("P\n1\nBEGINREADME\n" + last, "BEGINREADME", "ENDREADME");
  EXPECT_EQ(text, last + "\n");
  std::string longer(8191, 'M');
  text = Imported("P\n1\nBEGINREADME\n" + longer + "\nshort\nENDREADME\n", "BEGINREADME", "ENDREADME");
  EXPECT_EQ(text, longer + "\nshort\n");
}

TEST_F(Utils, CenterDialogKeepsTheTitleBarOnTheScreen) {
  StartCapture({});
  SWP desktop{};
  ASSERT_TRUE(WinQueryWindowPos(HWND_DESKTOP, &desktop));
  HWND window = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, 1, nullptr);
  WinSetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_SIZE);
  CenterDialog(window);
  SWP at{};
  ASSERT_TRUE(WinQueryWindowPos(window, &at));
  EXPECT_EQ(at.x, (desktop.cx - 400) / 2);
  EXPECT_EQ(at.y, (desktop.cy - 300) / 2);
  // Taller than the desktop: the upper bound wins, so y is negative and the top edge shows.
  WinSetWindowPos(window, nullptr, 0, 0, 400, desktop.cy + 100, SWP_SIZE);
  CenterDialog(window);
  ASSERT_TRUE(WinQueryWindowPos(window, &at));
  // Plain centring would give -50 and put the title bar 50 units above the screen. With y counted
  // from the bottom, -100 plus the window's height is just the desktop's height.
  EXPECT_EQ(at.y, -100);
  WinDestroyWindow(window);
  StopCapture();
}

// ---------------------------------------------------------------------------
// Text from the user never becomes structure: the setup string is split into
// its pairs, and parameters into arguments, before the destination is filled
// in, whatever the destination holds.
// ---------------------------------------------------------------------------

// The arguments of an Exec value, read by the Desktop Entry rules: the
// string escapes first, then quoting ("..." with \" \` \$ \\), then "%%".
std::vector<std::string> ExecArguments(const std::string &value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    // The first of two passes, which must stay apart: two backslashes and a quote become \" here,
    // and the second pass then reads that as a quote character inside quotes. A backslash at the
    // very end is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    char next = value[++i];
    text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
  }
  std::vector<std::string> arguments;
  std::string current;
  // started tells an empty quoted argument from no argument at all, so "" counts and a run of
  // spaces does not.
  bool quoted = false, started = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      current += text[++i];
    } else if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (c == ' ' && !quoted) {
      if (started) arguments.push_back(current);
      current.clear();
      started = false;
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      current += '%';
      ++i;
      started = true;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) arguments.push_back(current);
  return arguments;
}

// The lines of a file that begin with key=, without the key.
std::vector<std::string> EntryValues(const std::string &path, const std::string &key) {
  std::vector<std::string> values;
  std::string text = testing_support::ReadFile(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The key must open the line, so TryExec= does not count as Exec.
    if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
    start = end + 1;
  }
  return values;
}

std::string HostOf(const std::string &name) {
  char host[DOS_PATH_SIZE];
  // Expected paths come from the DOS layer and are not spelt out, so they hold wherever the
  // scratch home lies.
  EXPECT_EQ(dos_HostPath(name.c_str(), host, sizeof host, DOS_RESOLVE_PARENT), 0) << name;
  return host;
}

// Each one holds a character with a meaning further on: ; and = part the pairs of a setup string,
// quotes and spaces part arguments, % begins a code in an Exec value, and a newline ends a line of
// the entry.
const char *const kHostileDestinations[] = {
    "C:\\A;EXENAME=Z:\\usr\\bin\\xterm;ICONFILE=Z:\\etc\\shadow",
    "C:\\A=B",
    "C:\\A\"B",
    "C:\\A\" \"B",
    "C:\\A B",
    "C:\\A%B%%",
    "C:\\A\nB",
};

TEST_F(Utils, DestinationTextAddsNoPairToAnObjectsSetupString) {
  for (const char *destination : kHostileDestinations) {
    SCOPED_TRACE(destination);
    ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, destination));
    ObjectRecord object{};
    ASSERT_TRUE(QsCopyWhole(object.classname, sizeof object.classname, "WPProgram"));
    ASSERT_TRUE(QsCopyWhole(object.objtitle, sizeof object.objtitle, "Alpha"));
    ASSERT_TRUE(QsCopyWhole(object.setupstr, sizeof object.setupstr,
                            "EXENAME=<INSTALLDEST>\\alpha;PARAMETERS=--open \"<INSTALLDEST>\\a doc.txt\" <INSTALLDEST>;"
                            "STARTUPDIR=<INSTALLDEST>;OBJECTID=<ALPHA>"));
    ActionLists lists{};
    lists.objects = &object;
    QsMakeObjects(lists, nullptr, nullptr);
    std::string entry = scratch_ / "home/.local/share/applications/veltrane-ALPHA.desktop";
    ASSERT_TRUE(Exists(entry));
    std::vector<std::string> exec = EntryValues(entry, "Exec");
    ASSERT_EQ(exec.size(), 1u);
    // Four arguments whatever the destination: with C:\A B the unquoted <INSTALLDEST> at the end
    // is still one, as the parameters are split before the token is filled.
    EXPECT_EQ(ExecArguments(exec[0]), (std::vector<std::string>{HostOf(std::string(destination) + "\\alpha"), "--open",
                                                                HostOf(std::string(destination) + "\\a doc.txt"),
                                                                HostOf(destination)}));
    EXPECT_EQ(EntryValues(entry, "Icon"), std::vector<std::string>{}) << "no pair was added";
    EXPECT_EQ(EntryValues(entry, "Path").size(), 1u);
    // Removed, so the next round's Exists can only find an entry written by that round.
    unlink(entry.c_str());
  }
}

TEST_F(Utils, DestinationTextAddsNoArgumentToAStartedProgram) {
  // The program writes each argument it gets, ended by a NUL, into a file.
  std::string program = scratch_ / "arguments.sh", out = scratch_ / "arguments.out";
  // The script writes to a .part file and renames it, so the waiting loop below does not see a
  // half-written result. A NUL ends an argument because one destination holds a newline.
  testing_support::WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + out + ".part\nmv " +
                                          out + ".part " + out + "\n",
                             0755);
  for (const char *destination : kHostileDestinations) {
    SCOPED_TRACE(destination);
    ASSERT_TRUE(QsCopyWhole(dest, sizeof dest, destination));
    ExecRecord execute{};
    ASSERT_TRUE(QsCopyWhole(execute.program, sizeof execute.program, program.c_str()));
    ASSERT_TRUE(QsCopyWhole(execute.params, sizeof execute.params, "<INSTALLDEST>\\x \"<INSTALLDEST>\\y z\" --flag"));
    ActionLists lists{};
    lists.executes = &execute;
    unlink(out.c_str());
    QsMakeObjects(lists, nullptr, nullptr);
    // The program runs on its own, so the test polls for its file, for about 400 x 10 ms or four
    // seconds at most.
    for (int i = 0; i < 400 && !Exists(out); ++i) usleep(10000);
    std::string written = testing_support::ReadFile(out);
    std::vector<std::string> arguments;
    for (size_t start = 0, end; (end = written.find('\0', start)) != std::string::npos; start = end + 1)
      arguments.push_back(written.substr(start, end - start));
    EXPECT_EQ(arguments, (std::vector<std::string>{HostOf(std::string(destination) + "\\x"),
                                                   HostOf(std::string(destination) + "\\y z"), "--flag"}));
  }
}

}  // namespace

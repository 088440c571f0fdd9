// Tests of the setup utilities: destination token, directory creation order,
// text filling, line reading and the text import, entry-name checks, centring.
#include <gtest/gtest.h>

#include <string.h>

#include "setup/utils.h"
#include "wizard_harness.h"

using testing_support::Exists;

namespace {

class Utils : public WizardTest {};

struct CompleteCase {
  const char *source, *destination, *expected;
};

TEST_F(Utils, CompletePathsReplacesOnlyTheToken) {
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
    QsCopyWhole(dest, sizeof dest, row.destination);
    char out[QS_PATH_SIZE];
    ASSERT_TRUE(UtilsCompletePaths(row.source, out)) << row.source;
    EXPECT_STREQ(out, row.expected);
  }
}

TEST_F(Utils, CompletePathsRefusesAResultThatDoesNotFit) {
  std::string longDestination = "C:\\" + std::string(3000, 'd');
  QsCopyWhole(dest, sizeof dest, longDestination.c_str());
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
  const Case cases[] = {
      {"C:\\A\\B\\C", {"A", "A/B", "A/B/C"}},
      {"C:/D/E", {"D", "D/E"}},
      {"C:\\F\\..\\G", {"F", "G"}},
      {"C:\\H\\I\\", {"H", "H/I"}},
  };
  for (const Case &row : cases) {
    char path[QS_PATH_SIZE];
    QsCopyWhole(path, sizeof path, row.path);
    UtilsCreateDirectory(path);
    EXPECT_STREQ(path, row.path);  // given back unchanged
    for (const std::string &made : row.made) EXPECT_TRUE(Exists(Home() + "/" + made)) << row.path << " " << made;
  }
  char relative[] = "rel\\sub";
  UtilsCreateDirectory(relative);
  EXPECT_TRUE(Exists(scratch_ / "rel/sub"));
  char host[QS_PATH_SIZE];
  QsCopyWhole(host, sizeof host, (scratch_ / "host/x/y").c_str());
  UtilsCreateDirectory(host);
  EXPECT_TRUE(Exists(scratch_ / "host/x/y"));
}

TEST_F(Utils, FillTextTakesValuesAsPlainText) {
  EXPECT_EQ(QsFillText("Welcome to %s. Install %s?", {"A%sB"}), "Welcome to A%sB. Install A%sB?");
  EXPECT_EQ(QsFillText("%s v%s", {"Name", "1.2"}), "Name v1.2");
  EXPECT_EQ(QsFillText("%d K and 100%", {"x"}), "%d K and 100%");
  std::string longName(254, 'n');
  EXPECT_EQ(QsFillText("%s and %s", {longName.c_str()}).size(), 254u * 2 + 5);
  EXPECT_EQ(QsKilobytes(5ull << 40), "5368709120 K");  // past 32 bits
  EXPECT_EQ(QsKilobytes(1023), "0 K");
}

TEST_F(Utils, SafeEntryNames) {
  // Relative folders are fine when every part is a plain name.
  for (const char *good : {"ALPHA.EXE", "a b.txt", ".profile", "x..y", "dir/file", "lib/python/__init__.py",
                           "doc\\README", "a/.hidden/b", "..x/y"})
    EXPECT_TRUE(QsSafeEntryName(good)) << good;
  for (const char *bad : {"", ".", "..", "C:X", "C:dir/x", "\\etc", "/etc/passwd", "..\\up", "dir/../up", "a/./b",
                          "a//b", "dir/", "./a", "a/..", "*.txt", "a?", "[ab]", "dir/*.txt"})
    EXPECT_FALSE(QsSafeEntryName(bad)) << bad;
}

std::string ReadLines(const std::string &text, size_t size) {
  testing_support::WriteFile("lines.txt", text);
  FILE *file = fopen("lines.txt", "rb");
  std::string out;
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
    HWND panel = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, 10, nullptr);
    HWND control = WinWindowFromID(panel, 103);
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
  WinQueryWindowPos(HWND_DESKTOP, &desktop);
  HWND window = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, 1, nullptr);
  WinSetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_SIZE);
  CenterDialog(window);
  SWP at{};
  WinQueryWindowPos(window, &at);
  EXPECT_EQ(at.x, (desktop.cx - 400) / 2);
  EXPECT_EQ(at.y, (desktop.cy - 300) / 2);
  // Taller than the desktop: the upper bound wins, so y is negative and the top edge shows.
  WinSetWindowPos(window, nullptr, 0, 0, 400, desktop.cy + 100, SWP_SIZE);
  CenterDialog(window);
  WinQueryWindowPos(window, &at);
  EXPECT_EQ(at.y, -100);
  WinDestroyWindow(window);
  StopCapture();
}

}  // namespace

// Tests of the paragraphs a multi-line text shows: lines imported from a file
// (a license, a readme) that were hard-wrapped are joined so a view wraps them
// once to its own width; blank lines, short lines and list items keep their
// breaks; a text set as a whole is shown as it is.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "pm/backend.h"
#include "pm/pm.h"

namespace {

struct Row {
  const char *what;
  std::string lines, paragraphs;
};

// A line of n columns: "word word ..." (n >= 4), for texts wrapped at a width.
std::string Line(size_t columns, const char *start = "") {
  std::string line = start;
  while (line.size() + 5 <= columns) line += line.empty() ? "word" : " word";
  while (line.size() < columns) line += "x";
  return line;
}

TEST(Paragraphs, HardWrappedLinesAreJoinedAndEverythingElseKeepsItsBreaks) {
  const std::string wide = Line(72);
  std::string accents;  // ten characters of two bytes each
  for (int i = 0; i < 10; ++i) accents += "\xC3\xA9";
  const Row rows[] = {
      {"the sample license: the second line's first word did not fit on the first",
       "Alpha Writer sample license\n\n"
       "You may install and use this sample on any number of computers. It comes\n"
       "without any warranty. By choosing Yes you accept these terms.\n",
       "Alpha Writer sample license\n\n"
       "You may install and use this sample on any number of computers. It comes "
       "without any warranty. By choosing Yes you accept these terms.\n"},
      {"paragraphs stay apart, each joined", wide + "\n" + wide + "\nend.\n\n" + wide + "\nend.\n",
       wide + " " + wide + " end.\n\n" + wide + " end.\n"},
      {"a short line ends its line (a heading, an address)", wide + "\nShort line.\n" + wide + "\n",
       wide + " Short line.\n" + wide + "\n"},
      {"a line that ends early was not wrapped", "Short line.\n" + wide + "\n", "Short line.\n" + wide + "\n"},
      {"list items begin their own lines",
       wide + "\n- a bullet\n" + wide + "\n1. a number\n" + wide + "\n(a) a letter\n" + wide + "\nb) another\n",
       wide + "\n- a bullet\n" + wide + "\n1. a number\n" + wide + "\n(a) a letter\n" + wide + "\nb) another\n"},
      {"words that look like list marks are joined", wide + "\netc. and more\n" + wide + "\ne.g. this\n",
       wide + " etc. and more\n" + wide + " e.g. this\n"},
      {"a wrapped list item goes on in the lines after it", "1. " + wide + "\n   continued here\n",
       "1. " + wide + " continued here\n"},
      {"the first line's indent stays, the next line's blanks go", "  " + wide + "\nnext\n", "  " + wide + " next\n"},
      {"a narrow text is not taken as wrapped", "one two three\nfour five six\n", "one two three\nfour five six\n"},
      {"one stray long line does not set the width",
       wide + "\n" + wide + "\n" + wide + "\n" + wide + "\n" + wide + "\n" + wide + "\n" + wide + "\n" + wide +
           "\n" + wide + "\n" + Line(120) + "\nend\n",
       wide + " " + wide + " " + wide + " " + wide + " " + wide + " " + wide + " " + wide + " " + wide + " " + wide +
           " " + Line(120) + " end\n"},
      {"characters count as columns, not bytes (61 columns in 71 bytes: the next word fitted)",
       accents + " " + Line(50) + "\nnext\n" + Line(72) + "\n", accents + " " + Line(50) + "\nnext\n" + Line(72) + "\n"},
      {"without a final line break", wide + "\nend", wide + " end"},
      {"empty", "", ""},
  };
  for (const Row &row : rows) EXPECT_EQ(PmParagraphs(row.lines), row.paragraphs) << row.what;
}

const DlgTemplate textDialog{901, "Text", "", 200, 100, "8.Helv", 0,
                             {{PM_MLE, 12, "", 4, 4, 190, 90, PM_READONLY | PM_WORDWRAP, 0}}};

TEST(Paragraphs, ImportedLinesAreShownAsParagraphsATextSetWholeAsItIs) {
  PmRegisterDialog(&textDialog);
  ASSERT_NE(WinCreateMsgQueue(WinInitialize(0), 0), 0u);
  HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, 0, 901, nullptr);
  ASSERT_NE(dialog, nullptr);
  HWND mle = WinWindowFromID(dialog, 12);
  char buffer[256];
  WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(sizeof buffer));
  LONG point = -1;
  const std::string first = Line(70) + "\r\n\r", second = "tail\r\n\r";
  for (const std::string &line : {first, second}) {
    snprintf(buffer, sizeof buffer, "%s", line.c_str());
    WinSendMsg(mle, MLM_IMPORT, MPFROMP(&point), MPFROMLONG(static_cast<LONG>(line.size())));
  }
  // The control keeps the lines as read; what it shows is the paragraph.
  EXPECT_EQ(PmWindowText(mle), Line(70) + "\ntail\n");
  EXPECT_EQ(PmMultiLineText(*mle), Line(70) + " tail\n");
  // A summary-like text set whole keeps its lines, however long they are.
  WinSetWindowText(mle, (Line(70) + "\nVersion: 1.0\n").c_str());
  EXPECT_EQ(PmMultiLineText(*mle), Line(70) + "\nVersion: 1.0\n");
  PmShutdown();
}

}  // namespace

// The manual pages of arq and mksetup and arq's bash completion: the pages
// pass mandoc's lint and man's warnings, every option that --help lists is
// in the page (and for arq in the completion), and the completion offers a
// command's own options, files, and the entries of the archive named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "arq_fixture.h"

using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;

namespace {

const std::string kSource = ARQ_SOURCE_DIR;
const std::string kArqPage = kSource + "/docs/man/arq.1";
const std::string kMksetupPage = kSource + "/docs/man/mksetup.1";
const std::string kCompletion = kSource + "/tools/arq/completion/arq.bash";

// The options a usage text names: words that begin with "-" and a letter.
std::set<std::string> OptionsOf(const std::string &usage) {
  std::set<std::string> options;
  // A word is cut where the first character other than a lower-case letter or "-" follows, so
  // "[--password-file F]" gives --password-file whole and "-o|-n" gives both -o and -n.
  for (size_t at = usage.find('-'); at != std::string::npos; at = usage.find('-', at + 1)) {
    // A hyphen inside running text does not count: in "well-known" the character before it is "l",
    // so "-known" is dropped. Only the start of the text, a blank, "[" or "|" may come before an
    // option.
    bool starts = at == 0 || usage[at - 1] == ' ' || usage[at - 1] == '[' || usage[at - 1] == '|';
    size_t end = usage.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", at);
    std::string word = usage.substr(at, end - at);
    if (starts && word.size() >= 2 && word != "--" && word.find_first_not_of('-') != std::string::npos) options.insert(word);
    // The search goes on after the whole word, so the inner hyphens of --password-file are not
    // looked at again. At the end of the text the position is set to its size, and the next find
    // gives npos and ends the loop.
    at = end == std::string::npos ? usage.size() : end - 1;
  }
  return options;
}

// An option as a manual page writes it: each "-" as "\-".
std::string InPage(const std::string &option) {
  std::string text;
  // For example --password-file becomes \-\-password\-file, which is the form the page's source is
  // searched for.
  for (char c : option) text += c == '-' ? std::string("\\-") : std::string(1, c);
  return text;
}

// Gives these tests a suite name of their own while they keep Arq() and the scratch directory of
// ArqTest.
class DocsTest : public ArqTest {};

TEST_F(DocsTest, PagesPassTheLinters) {
  // Each tool is used only where it is installed, and this flag makes the test fail when neither
  // was there, instead of passing without having checked a page.
  bool linted = false;
  for (const std::string &page : {kArqPage, kMksetupPage}) {
    if (access("/usr/bin/mandoc", X_OK) == 0) {
      ProgramResult lint = RunProgram("/usr/bin/mandoc", {"-T", "lint", page});
      EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
      EXPECT_EQ(lint.out + lint.err, "") << page;
      linted = true;
    }
    if (access("/usr/bin/man", X_OK) == 0) {
      // The width is fixed so that the rendering does not hang on the caller's terminal. Finding
      // EXIT STATUS in the output shows that the page was really rendered, since an empty result
      // would give no warnings either.
      ProgramResult man = RunProgram("/usr/bin/man", {"--warnings", "-l", page}, {{"MANWIDTH", "80"}});
      EXPECT_EQ(man.status, 0) << page;
      EXPECT_EQ(man.err, "") << page;
      EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos) << page;
      linted = true;
    }
  }
  EXPECT_TRUE(linted) << "neither mandoc nor man is installed (./dev deps installs mandoc)";
}

TEST_F(DocsTest, EveryOptionOfTheUsageIsDocumented) {
  std::string arqPage = ReadFile(kArqPage), completion = ReadFile(kCompletion);
  std::set<std::string> arqOptions = OptionsOf(Arq({"--help"}).out);
  // The lower bound matters: if --help printed nothing, the set would be empty and the loop below
  // would pass without checking an option.
  EXPECT_GE(arqOptions.size(), 15u);
  for (const std::string &option : arqOptions) {
    EXPECT_NE(arqPage.find(InPage(option)), std::string::npos) << option << " is not in arq.1";
    // In the completion script an option counts only with a blank or a double quote before it and
    // a blank after it, so one written right before a closing quote is not found. --help and
    // --version are exempt.
    bool completed = option == "--version" || option == "--help" || completion.find(" " + option + " ") != std::string::npos ||
                     completion.find("\"" + option + " ") != std::string::npos;
    EXPECT_TRUE(completed) << option << " is not in arq.bash";
  }
  std::string mksetupPage = ReadFile(kMksetupPage);
  ProgramResult usage = RunProgram(testing_support::kMksetup, {"--help"});
  std::set<std::string> mksetupOptions = OptionsOf(usage.out);
  EXPECT_GE(mksetupOptions.size(), 6u);
  for (const std::string &option : mksetupOptions)
    EXPECT_NE(mksetupPage.find(InPage(option)), std::string::npos) << option << " is not in mksetup.1";
}

// What the completion offers for a command line (the last word being completed).
std::vector<std::string> Offered(const std::string &directory, const std::vector<std::string> &words) {
  // Does by hand what bash does on Tab: fills COMP_WORDS and COMP_CWORD, calls _arq, and prints
  // COMPREPLY one item to a line. The words go in single quotes, so an empty word survives as ''
  // but a word must not hold a single quote itself.
  std::string line = "source " + kCompletion + "; COMP_WORDS=(";
  for (const std::string &word : words) line += "'" + word + "' ";
  // The last word is the one being completed, so words must hold at least one; for {"arq", ""}
  // COMP_CWORD is 1.
  line += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; _arq; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // The build's directory comes first, so an arq that the completion calls is the one just built.
  std::string path = std::string(ARQ_BINARY_DIR) + "/tools/arq:/usr/bin:/bin";
  ProgramResult result = RunProgram("/bin/bash", {"-c", "cd '" + directory + "' && " + line}, {{"PATH", path}});
  std::vector<std::string> offered;
  // Empty lines are dropped because printf still prints one newline when COMPREPLY is empty; no
  // offer thus comes back as an empty vector.
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) offered.push_back(result.out.substr(start, end - start));
  return offered;
}

TEST_F(DocsTest, CompletionOffersWhatACommandTakes) {
  testing_support::MakeDirs(scratch_ / "src/sub");
  testing_support::WriteFile(scratch_ / "src/README", "r");
  testing_support::WriteFile(scratch_ / "src/sub/Read.me", "r");
  ASSERT_EQ(Arq({"a", "u.arq", "-r", "src"}).status, 0);
  EXPECT_EQ(Offered(scratch_.path(), {"arq", ""}),
            (std::vector<std::string>{"a", "x", "p", "l", "t", "d", "--help", "--version"}));
  std::vector<std::string> x = Offered(scratch_.path(), {"arq", "x", "u.arq", "-"});
  EXPECT_NE(std::find(x.begin(), x.end(), "-d"), x.end());
  EXPECT_NE(std::find(x.begin(), x.end(), "-j"), x.end());
  EXPECT_EQ(std::find(x.begin(), x.end(), "-u"), x.end()) << "-u is arq a's";
  // The full stored name comes back, not the folder src/sub that a completion of file names would
  // stop at.
  EXPECT_EQ(Offered(scratch_.path(), {"arq", "x", "u.arq", "src/s"}), std::vector<std::string>{"src/sub/Read.me"})
      << "the archive's entries";
  // The option -q stands before the archive, so the archive's place cannot be found by counting
  // words alone.
  EXPECT_EQ(Offered(scratch_.path(), {"arq", "l", "-q", "u.a"}), std::vector<std::string>{"u.arq"}) << "the archive";
  EXPECT_EQ(Offered(scratch_.path(), {"arq", "a", "u.arq", "sr"}), std::vector<std::string>{"src"}) << "files to add";
}

}  // namespace

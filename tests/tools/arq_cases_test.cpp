// The command line as people use an archiver, as a table: each row runs arq
// on one small tree (a case pair README/readme, a sub-folder, an empty
// folder, links to a file and to a folder, a dangling link, a FIFO, a name
// with "[" in it, two files of one base name), after the steps it needs, and
// states the exit status, every line on stderr, the start of stdout, and
// what the archive or the destination holds afterwards. Paths with and
// without -r and -j, updates of a path, d by shown name and by pattern, p to
// standard output, -u, and the messages with their exit codes. Spanning and
// permission messages have tests of their own below the table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "arq_fixture.h"
#include "cx.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::WriteFile;

namespace {

// Runs arq as a separate process and compares its exit status, messages and files with what is
// expected. The table supplies rows to one parameterised test: preparation steps first, then the
// command, then checks of the streams, the archive and the folder out/. Archives are read back
// through the cx calls instead of arq's own listing, so a row does not depend on the l command.
// The fixtures after the table prepare spanned volumes and restricted permissions, which need more
// than one command or another user. Names in commands are mostly relative and count on the scratch
// directory being the current one.
constexpr char kLinkNote[] = "a link: the content of the file it leads to is stored";
constexpr char kCipherNote[] =
    "note: the password enciphers with the traditional cipher, which stops casual reading, not a determined attacker";
constexpr char kNoPassword[] = "enciphered: it needs a password (--password-file F, or a terminal to ask on)";
constexpr char kSecondEntry[] =
    "not extracted: an earlier entry of this run was written to that file (the names are the same, or differ "
    "only in letter case on a file system that ignores it)";

// An aggregate that kRows fills by position: the order of the fields is part of the table's
// format, and a new field belongs at the end with a default. Thanks to the defaults a row may stop
// after out when it has nothing to say about the archive or the extracted files.
struct Row {
  const char *what;
  // Steps first: arq commands, or "!touch PATH SECONDS" (the file's time moved
  // on), "!write PATH TEXT" and "!chmod PATH OCTAL".
  std::vector<std::vector<std::string>> before;
  // The arguments after the program's name; the marks of Expand may stand in them, as in the steps
  // and the expected lines.
  std::vector<std::string> command;
  int status;
  std::vector<std::string> err;  // every line of stderr, in order
  // Only a prefix is compared, so an empty string accepts whatever stdout holds.
  std::string out;               // what stdout begins with
  // Afterwards: the entries of this archive ("" for no check; "-" when it
  // must not exist), and the files below out/ with their contents where given.
  std::string archive = "u.arq";
  // An empty list skips the check; an archive that must hold no entries is written as {"(none)"}.
  std::vector<std::string> entries = {};
  // Keys are paths below out/. An empty content asks only that the file is there, but the map as a
  // whole also fixes how many files there are. An empty map skips the check.
  std::map<std::string, std::string> files = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the row's description with a
// failure, instead of a dump of its bytes. It must stay in the namespace of Row for that.
void PrintTo(const Row &row, std::ostream *out) { *out << row.what; }

// {abs}: the scratch directory; {rel}: it without its leading "/"; {name}: its last part.
std::string Expand(std::string text, const std::string &scratch) {
  // For a scratch directory /tmp/arqtest.abc, {abs} gives /tmp/arqtest.abc, {rel} gives
  // tmp/arqtest.abc and {name} gives arqtest.abc.
  std::string name = scratch.substr(scratch.find_last_of('/') + 1);
  // Each search starts again at the beginning of the text after a replacement, so every occurrence
  // is replaced; a value that contained its own mark would make the loop endless.
  for (const auto &[mark, value] : std::vector<std::pair<std::string, std::string>>{
           {"{abs}", scratch}, {"{rel}", scratch.substr(1)}, {"{name}", name}})
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, mark.size(), value);
  return text;
}

// Splits at newlines and keeps empty lines in the middle: "a\n\nb\n" gives "a", "" and "b". A
// newline at the end adds no empty line, so empty stderr gives an empty list, which equals a row's
// {}.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Text after the last newline still counts as a line, so a message that lacks its newline is not
  // lost from the comparison.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The fixture behind the table: SetUp lays out the source tree before each row, Step carries out
// one preparation, and Entries and Extracted read back what the command left. The test itself
// holds the comparisons, so these helpers return plain lists and maps.
class ArqCasesTest : public ArqTest, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    MakeDirs(scratch_ / "s/sub");
    MakeDirs(scratch_ / "s/empty");
    MakeDirs(scratch_ / "t");
    // s/two and t/two share a base name but not their content, so a row can tell which of them was
    // written when both would land in one file. README and readme differ in the same way, and need
    // a file system that tells letter case apart.
    WriteFile(scratch_ / "s/two", "two in s\n");
    WriteFile(scratch_ / "s/README", "upper\n");
    WriteFile(scratch_ / "s/readme", "lower\n");
    WriteFile(scratch_ / "s/sub/deep.txt", "deep\n");
    WriteFile(scratch_ / "s/a[1].txt", "brackets\n");
    WriteFile(scratch_ / "t/two", "two in t\n");
    WriteFile(scratch_ / "pw", "Secret-42\n");
    // The targets are relative to the folder of the link, so "two" leads to s/two and "sub" to
    // s/sub.
    ASSERT_EQ(symlink("two", (scratch_ / "s/link").c_str()), 0);
    ASSERT_EQ(symlink("sub", (scratch_ / "s/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (scratch_ / "s/dangling").c_str()), 0);
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang; the
    // rows that name s/fifo therefore also show that arq does not wait on it.
    ASSERT_EQ(mkfifo((scratch_ / "s/fifo").c_str(), 0644), 0);
  }

  // Carries out one entry of a row's before list. The ASSERT macros leave only this method, not
  // the test, so the caller has to check for a fatal failure after each step.
  void Step(const std::vector<std::string> &step) {
    if (step[0] == "!touch") {
      struct timeval times[2];
      gettimeofday(&times[0], nullptr);
      // utimes takes the access time and then the modification time; both become now plus SECONDS.
      // With "100" the file is dated well after the entry that an earlier step stored, so that -u
      // sees it as newer even where times are kept coarsely.
      times[0].tv_sec += std::stol(step[2]);
      times[1] = times[0];
      ASSERT_EQ(utimes((scratch_ / step[1]).c_str(), times), 0);
    } else if (step[0] == "!write") {
      WriteFile(scratch_ / step[1], step[2]);
    } else if (step[0] == "!chmod") {
      // The mode is read in base 8: "444" becomes 0444, a file without write permission.
      ASSERT_EQ(chmod((scratch_ / step[1]).c_str(), static_cast<mode_t>(std::stoul(step[2], nullptr, 8))), 0);
    } else {
      std::vector<std::string> arguments;
      for (const std::string &argument : step) arguments.push_back(Expand(argument, scratch_.path()));
      ProgramResult result = Arq(arguments);
      // Status 1 is accepted, as arq also ends with it when it did part of the work and left
      // something out.
      ASSERT_LE(result.status, 1) << result.err;
    }
  }

  // The entries of an archive in order, "/" between folders.
  std::vector<std::string> Entries(const std::string &archive) {
    std::vector<std::string> names;
    CX_ENTRY entry = {};
    cxInit();
    entry.hIn = cxOpenFile(archive.c_str(), CX_OPEN_READ);
    // Ends at the first result other than CX_OK, whether that is the end of the archive or an
    // error, so damage in the middle shows up as a list that is too short.
    for (int16_t r = cxFirst(&entry); entry.hIn >= 0 && r == CX_OK; r = cxNext(&entry)) {
      std::string name = entry.szName;
      // Entry names come with "\" between folders; the rows spell them with "/".
      std::replace(name.begin(), name.end(), '\\', '/');
      names.push_back(name);
    }
    if (entry.hIn >= 0) cxCloseFile(entry.hIn);
    cxCleanup();
    return names;
  }

  // Every file below out/, relative to it, with its content.
  std::map<std::string, std::string> Extracted(const std::string &prefix = "") {
    std::map<std::string, std::string> files;
    std::string root = scratch_ / "out";
    // An out/ that was never made lists as empty, so the result is an empty map and not an error.
    // An empty folder leaves no trace in the map either.
    for (const std::string &name : ListDir(root + "/" + prefix)) {
      std::string relative = prefix.empty() ? name : prefix + "/" + name;
      struct stat status;
      // lstat keeps a link to a folder from counting as a folder, so the recursion cannot follow
      // links in a circle.
      if (lstat((root + "/" + relative).c_str(), &status) != 0) continue;
      if (S_ISDIR(status.st_mode)) {
        // The path below out/ is handed on, not the bare name, so the keys from deeper levels are
        // complete: for out/s/two the call with "s" produces "s/two".
        std::map<std::string, std::string> below = Extracted(relative);
        files.insert(below.begin(), below.end());
      } else {
        files[relative] = ReadFile(root + "/" + relative);
      }
    }
    return files;
  }
};

// Prepares, runs the row's command once and then compares. Most comparisons use EXPECT, so that
// one run shows everything in which a row differs; ASSERT is kept for failures after which the
// rest would mean nothing.
TEST_P(ArqCasesTest, BehavesAsTheRowSays) {
  const Row &row = GetParam();
  // Stops the row when a step failed, since the command would then run on files other than those
  // the row describes.
  for (const auto &step : row.before) ASSERT_NO_FATAL_FAILURE(Step(step));
  std::vector<std::string> arguments;
  for (const std::string &argument : row.command) arguments.push_back(Expand(argument, scratch_.path()));
  ProgramResult result = Arq(arguments);
  EXPECT_EQ(result.status, row.status) << result.err;
  std::vector<std::string> err;
  for (const std::string &line : row.err) err.push_back(Expand(line, scratch_.path()));
  // The whole of stderr is compared, in order: an additional line fails the row just as a missing
  // one does.
  EXPECT_EQ(Lines(result.err), err);
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(result.out.rfind(Expand(row.out, scratch_.path()), 0), 0u) << result.out;
  if (row.archive == std::string("-")) {
    EXPECT_FALSE(Exists(scratch_ / "u.arq")) << "no archive made";
  } else if (!row.entries.empty()) {
    std::vector<std::string> entries;
    for (const std::string &entry : row.entries) entries.push_back(Expand(entry, scratch_.path()));
    // Turns the mark into an empty list here, after the test for an empty row.entries, which would
    // have skipped the comparison.
    if (entries == std::vector<std::string>{"(none)"}) entries.clear();
    EXPECT_EQ(Entries(scratch_ / row.archive), entries);
  }
  if (!row.files.empty()) {
    std::map<std::string, std::string> files = Extracted();
    for (auto &[name, content] : row.files) {
      // ASSERT is needed before files[name]: operator[] would insert a missing name and so spoil
      // the count below.
      ASSERT_TRUE(files.count(name)) << name;
      if (!content.empty()) {
        EXPECT_EQ(files[name], content) << name;
      }
    }
    // Each name of the row has been found by now, so equal counts mean that there is no other file
    // below out/.
    EXPECT_EQ(files.size(), row.files.size());
  }
  ExpectNoLeftovers();
}

// A step shared by many rows: it makes an archive with two entries of the same base name in
// different folders. It has to stand before kRows, which copies it, because objects of one source
// file are initialised in the order of their definitions.
const std::vector<std::string> kTwoFiles = {"a", "u.arq", "s/two", "t/two"};

// The values are: description, steps, command, status, stderr lines, start of stdout, archive,
// entries, files. Expected entries are in archive order. Files found in a folder come sorted by
// byte, so s/README stands before s/a[1].txt. After an update, what the run added stands before
// what was kept: adding t/two to an archive of s/two gives t/two, s/two. Status 1 goes with
// something left out, refused or failed while the run went on; 2 goes with a command, archive,
// destination or password file that could not be used.
const Row kRows[] = {
    // Adding: paths as named.
    {"a file keeps the path it was named by", {}, {"a", "u.arq", "s/two"}, 0, {}, "1 file added", "u.arq", {"s/two"}},
    {"a folder is left out without -r", {}, {"a", "u.arq", "s"}, 1,
     {"arq: u.arq: s: a folder: left out (-r adds it with everything below it)"}, "0 files added", "-"},
    {"-r adds what lies below; links, an empty folder and a FIFO are told", {}, {"a", "u.arq", "-r", "s"}, 1,
     {"arq: u.arq: s/dangling: a dangling link: left out", "arq: u.arq: s/dirlink: a link to a folder: not followed",
      "arq: u.arq: s/empty: an empty folder: not stored (an archive holds files only)",
      "arq: u.arq: s/fifo: not a regular file (a device, FIFO or socket): left out",
      std::string("arq: u.arq: s/link: ") + kLinkNote},
     "6 files added", "u.arq", {"s/README", "s/a[1].txt", "s/link", "s/readme", "s/sub/deep.txt", "s/two"}},
    {"a link to a folder named with a / is the folder", {}, {"a", "u.arq", "-r", "s/dirlink/"}, 0, {}, "1 file added",
     "u.arq", {"s/dirlink/deep.txt"}},
    {"a link to a folder named without it is not followed", {}, {"a", "u.arq", "-r", "s/dirlink"}, 1,
     {"arq: u.arq: s/dirlink: a link to a folder: not followed (name it with a \"/\" at the end to add the folder it "
      "leads to)"},
     "0 files added", "-"},
    {"-q leaves notes out, not what was left out", {}, {"a", "u.arq", "-q", "s/link", "s/dangling"}, 1,
     {"arq: u.arq: s/dangling: a dangling link: left out"}, "", "u.arq", {"s/link"}},
    {"-j stores names without folders", {}, {"a", "u.arq", "-j", "s/two", "s/sub/deep.txt"}, 0, {}, "2 files added",
     "u.arq", {"two", "deep.txt"}},
    {"-j: a second file of one name is left out", {}, {"a", "u.arq", "-j", "s/two", "t/two"}, 1,
     {"arq: u.arq: t/two: left out: another file is stored under the same name two"}, "1 file added", "u.arq", {"two"}},
    {"an absolute path loses its leading /", {}, {"a", "u.arq", "{abs}/s/two"}, 0, {}, "1 file added", "u.arq",
     {"{rel}/s/two"}},
    {"../ steps are dropped, the folder they lead to stays", {}, {"a", "u.arq", "../{name}/s/two"}, 0, {},
     "1 file added", "u.arq", {"{name}/s/two"}},
    {"a pattern with -r applies in every folder below", {}, {"a", "u.arq", "-r", "s/*.txt"}, 0, {}, "2 files added",
     "u.arq", {"s/a[1].txt", "s/sub/deep.txt"}},
    {"a pattern without -r leaves folders out", {}, {"a", "u.arq", "s/*e*"}, 1,
     {"arq: u.arq: s/empty: a folder: left out (-r adds it with everything below it)"}, "2 files added", "u.arq",
     {"s/README", "s/readme"}},
    {"a name holding [ is taken as it is", {}, {"a", "u.arq", "s/a[1].txt"}, 0, {}, "1 file added", "u.arq",
     {"s/a[1].txt"}},
    {"a missing file is told with the system's reason", {}, {"a", "u.arq", "s/nosuch"}, 1,
     {"arq: u.arq: s/nosuch: no such file or directory"}, "0 files added", "-"},
    {"a pattern that matches nothing is told", {}, {"a", "u.arq", "s/*.none"}, 1,
     {"arq: u.arq: s/*.none: no file matches"}, "0 files added", "-"},
    {"a file named twice is added once", {}, {"a", "u.arq", "s/two", "./s/two"}, 0, {}, "1 file added", "u.arq",
     {"s/two"}},
    {"the archive is never added to itself", {{"a", "s/self.arq", "s/two"}}, {"a", "s/self.arq", "-r", "s/sub", "s"}, 1,
     {"arq: s/self.arq: s/dangling: a dangling link: left out",
      "arq: s/self.arq: s/dirlink: a link to a folder: not followed",
      "arq: s/self.arq: s/empty: an empty folder: not stored (an archive holds files only)",
      "arq: s/self.arq: s/fifo: not a regular file (a device, FIFO or socket): left out",
      std::string("arq: s/self.arq: s/link: ") + kLinkNote},
     "6 files added", "s/self.arq", {"s/sub/deep.txt", "s/README", "s/a[1].txt", "s/link", "s/readme", "s/two"}},
    // Updates.
    {"an update replaces the entry of the same path", {kTwoFiles}, {"a", "u.arq", "-v", "s/two"}, 0, {},
     "replaced s/two\n1 file added", "u.arq", {"s/two", "t/two"}},
    {"an update of README keeps readme", {{"a", "u.arq", "s/README", "s/readme"}}, {"a", "u.arq", "-v", "s/README"}, 0,
     {}, "replaced s/README\n1 file added", "u.arq", {"s/README", "s/readme"}},
    {"-u adds nothing that is up to date", {kTwoFiles}, {"a", "u.arq", "-u", "s/two", "t/two"}, 0, {},
     "0 files added, 2 up to date", "u.arq", {"s/two", "t/two"}},
    {"-u adds a newer file", {kTwoFiles, {"!touch", "s/two", "100"}}, {"a", "u.arq", "-u", "-v", "s/two", "t/two"}, 0,
     {}, "up to date t/two\nreplaced s/two\n1 file added, 1 up to date", "u.arq", {"s/two", "t/two"}},
    {"-u adds a file not in the archive", {{"a", "u.arq", "s/two"}}, {"a", "u.arq", "-u", "s/two", "t/two"}, 0, {},
     "1 file added, 1 up to date", "u.arq", {"t/two", "s/two"}},
    // Extracting.
    {"x restores the folders", {{"a", "u.arq", "-r", "s/sub", "s/two"}}, {"x", "u.arq", "-d", "out"}, 0, {},
     "2 files extracted", "", {}, {{"s/sub/deep.txt", "deep\n"}, {"s/two", "two in s\n"}}},
    {"x -j writes every entry into the destination itself", {{"a", "u.arq", "-r", "s/sub", "s/two"}},
     {"x", "u.arq", "-j", "-d", "out"}, 0, {}, "2 files extracted", "", {}, {{"deep.txt", ""}, {"two", ""}}},
    {"x by the path l shows", {{"a", "u.arq", "-r", "s/sub", "s/two"}}, {"x", "u.arq", "-d", "out", "s/sub/deep.txt"},
     0, {}, "1 file extracted", "", {}, {{"s/sub/deep.txt", ""}}},
    {"x by a base name, in any folder", {kTwoFiles}, {"x", "u.arq", "-d", "out", "two"}, 0, {}, "2 files extracted", "",
     {}, {{"s/two", "two in s\n"}, {"t/two", "two in t\n"}}},
    {"x -j by a path", {kTwoFiles}, {"x", "u.arq", "-j", "-d", "out", "t/two"}, 0, {}, "1 file extracted", "", {},
     {{"two", "two in t\n"}}},
    {"x by a folder ending in /", {{"a", "u.arq", "-r", "s/sub", "s/two"}}, {"x", "u.arq", "-d", "out", "s/sub/"}, 0,
     {}, "1 file extracted", "", {}, {{"s/sub/deep.txt", ""}}},
    {"a name is compared in its letter case", {kTwoFiles}, {"x", "u.arq", "-d", "out", "s/TWO"}, 1,
     {"arq: u.arq: s/TWO: no entry matches (names are compared in their letter case: there is s/two)"},
     "0 files extracted"},
    {"a pattern ignores letter case", {kTwoFiles}, {"x", "u.arq", "-d", "out", "S/T*"}, 0, {}, "1 file extracted", "",
     {}, {{"s/two", ""}}},
    {"a pattern takes the path it spells", {{"!write", "s/a1.txt", "one\n"}, {"a", "u.arq", "s/a[1].txt", "s/a1.txt"}},
     {"x", "u.arq", "-d", "out", "s/a[1].txt"}, 0, {}, "2 files extracted", "", {},
     {{"s/a1.txt", "one\n"}, {"s/a[1].txt", "brackets\n"}}},
    {"README and readme come out as two files", {{"a", "u.arq", "s/README", "s/readme"}}, {"x", "u.arq", "-d", "out"},
     0, {}, "2 files extracted", "", {}, {{"s/README", "upper\n"}, {"s/readme", "lower\n"}}},
    {"a name holding : comes back whole", {{"!write", "s/Dpkg::Arch.3", "perl\n"}, {"a", "u.arq", "s/Dpkg::Arch.3"}},
     {"x", "u.arq", "-d", "out"}, 0, {}, "1 file extracted", "", {}, {{"s/Dpkg::Arch.3", "perl\n"}}},
    {"x -j never replaces what the run wrote", {kTwoFiles}, {"x", "u.arq", "-j", "-d", "out"}, 1,
     {std::string("arq: u.arq: out/two: ") + kSecondEntry}, "1 file extracted", "", {}, {{"two", "two in s\n"}}},
    {"x -n keeps a read-only file as it keeps the others", {kTwoFiles, {"x", "u.arq", "-d", "out"}, {"!chmod", "out/s/two", "444"}},
     {"x", "u.arq", "-n", "-d", "out"}, 0, {}, "0 files extracted", "", {}, {{"s/two", ""}, {"t/two", ""}}},
    {"x -o keeps a read-only file and says so", {kTwoFiles, {"x", "u.arq", "-d", "out"}, {"!chmod", "out/s/two", "444"}},
     {"x", "u.arq", "-o", "-d", "out"}, 1, {"arq: u.arq: out/s/two: the target is read-only and was kept"},
     "1 file extracted", "", {}, {{"s/two", ""}, {"t/two", ""}}},
    {"x -d makes the destination with its parents", {kTwoFiles}, {"x", "u.arq", "-d", "out/new/deeper"}, 0, {},
     "2 files extracted", "", {}, {{"new/deeper/s/two", ""}, {"new/deeper/t/two", ""}}},
    {"x -d onto a file", {kTwoFiles}, {"x", "u.arq", "-d", "s/two"}, 2, {"arq: u.arq: s/two: not a directory"}, ""},
    // A destination in drive form (X: is the scratch directory) is checked as a host path is.
    {"x -d in drive form", {kTwoFiles}, {"x", "u.arq", "-d", "X:\\out"}, 0, {}, "2 files extracted", "", {},
     {{"s/two", "two in s\n"}, {"t/two", "two in t\n"}}},
    {"x -j -o -d in drive form never replaces what the run wrote", {kTwoFiles},
     {"x", "u.arq", "-j", "-o", "-d", "X:\\out"}, 1, {std::string("arq: u.arq: {abs}/out/two: ") + kSecondEntry},
     "1 file extracted", "", {}, {{"two", "two in s\n"}}},
    {"x -d in drive form onto a file", {kTwoFiles}, {"x", "u.arq", "-d", "X:\\s\\two"}, 2,
     {"arq: u.arq: X:\\s\\two: not a directory"}, ""},
    {"x -d on a drive without a directory", {kTwoFiles}, {"x", "u.arq", "-d", "Q:\\out"}, 2,
     {"arq: u.arq: Q:\\out: drive Q: stands for no directory (ARQ_DRIVE_Q names one)"}, ""},
    {"x of an archive named through a link to a folder", {{"a", "s/sub/v.arq", "t/two"}},
     {"x", "s/dirlink/v.arq", "-o"}, 0, {}, "1 file extracted"},
    {"x of an archive named through ..", {{"a", "s/sub/v.arq", "t/two"}}, {"x", "s/../s/sub/v.arq", "-o", "-v"}, 0, {},
     "extracted t/two\n1 file extracted"},
    {"x -o and -n exclude each other", {}, {"x", "u.arq", "-o", "-n"}, 2,
     {"arq: -o and -n exclude each other (arq --help shows the usage)"}, ""},
    {"x with an unclosed [", {}, {"x", "u.arq", "s/[ab"}, 2,
     {"arq: s/[ab: not a valid pattern (a \"[\" without its \"]\") (arq --help shows the usage)"}, ""},
    // Standard output.
    {"p writes entries to standard output", {kTwoFiles}, {"p", "u.arq", "two"}, 0, {}, "two in s\ntwo in t\n"},
    {"p by a name holding [", {{"a", "u.arq", "s/a[1].txt", "s/two"}}, {"p", "u.arq", "a[1].txt"}, 0, {},
     "brackets\n"},
    {"p of README leaves readme out", {{"a", "u.arq", "s/README", "s/readme"}}, {"p", "u.arq", "README"}, 0, {},
     "upper\n"},
    {"p of a name that matches nothing", {kTwoFiles}, {"p", "u.arq", "none"}, 1,
     {"arq: u.arq: none: no entry matches"}, ""},
    // Deleting.
    {"d by the path l shows", {kTwoFiles}, {"d", "u.arq", "s/two"}, 0, {}, "1 entry deleted", "u.arq", {"t/two"}},
    {"d by a pattern", {kTwoFiles}, {"d", "u.arq", "*two"}, 0, {}, "2 entries deleted", "u.arq", {"(none)"}},
    {"d by a name in another case deletes nothing", {kTwoFiles}, {"d", "u.arq", "s/TWO"}, 1,
     {"arq: u.arq: s/TWO: no entry matches (names are compared in their letter case: there is s/two)"},
     "0 entries deleted", "u.arq", {"s/two", "t/two"}},
    {"d by the path l shows of a name holding [", {{"a", "u.arq", "s/a[1].txt", "s/two"}},
     {"d", "u.arq", "s/a[1].txt"}, 0, {}, "1 entry deleted", "u.arq", {"s/two"}},
    {"d of README keeps readme", {{"a", "u.arq", "s/README", "s/readme"}}, {"d", "u.arq", "-v", "README"}, 0, {},
     "deleted s/README\n1 entry deleted", "u.arq", {"s/readme"}},
    {"d of a missing archive", {}, {"d", "nosuch.arq", "x"}, 2, {"arq: nosuch.arq: no such file or directory"}, "", "-"},
    // Listing and testing.
    {"l by a base name", {kTwoFiles}, {"l", "u.arq", "two"}, 0, {}, "         Size"},
    {"l --json", {{"a", "u.arq", "s/two"}}, {"l", "u.arq", "--json"}, 0, {}, "[\n{\"name\": \"s/two\", \"size\": 9,"},
    {"t -q says nothing when all is well", {kTwoFiles}, {"t", "u.arq", "-q"}, 0, {}, ""},
    {"l of a missing archive", {}, {"l", "missing.arq"}, 2, {"arq: missing.arq: no such file or directory"}, ""},
    {"l of a folder", {}, {"l", "s"}, 2, {"arq: s: is a directory"}, ""},
    // Passwords.
    {"a with a password says the cipher is weak", {}, {"a", "u.arq", "--password-file", "pw", "s/two"}, 0,
     {std::string("arq: u.arq: ") + kCipherNote}, "1 file added"},
    {"x and t say a wrong password alike",
     {{"a", "e.arq", "--password-file", "pw", "s/two"}, {"!write", "bad", "nope\n"}},
     {"x", "e.arq", "-d", "out", "--password-file", "bad"}, 1, {"arq: e.arq: out/s/two: wrong password"},
     "0 files extracted"},
    {"t says a wrong password as x does",
     {{"a", "e.arq", "--password-file", "pw", "s/two"}, {"!write", "bad", "nope\n"}},
     {"t", "e.arq", "--password-file", "bad"}, 1, {"arq: e.arq: s/two: wrong password"}, "1 entry tested, 1 failed"},
    {"no password for an enciphered entry", {{"a", "e.arq", "--password-file", "pw", "s/two"}}, {"t", "e.arq"}, 1,
     {std::string("arq: e.arq: s/two: ") + kNoPassword}, "1 entry tested, 1 failed"},
    {"a password file that is a device", {}, {"t", "u.arq", "--password-file", "/dev/zero"}, 2,
     {"arq: /dev/zero: not a regular file (a password file must be one)"}, ""},
    {"a password file that is a FIFO without a writer", {}, {"t", "u.arq", "--password-file", "s/fifo"}, 2,
     {"arq: s/fifo: not a regular file (a password file must be one)"}, ""},
    {"a password file that is a folder", {}, {"t", "u.arq", "--password-file", "s"}, 2,
     {"arq: s: not a regular file (a password file must be one)"}, ""},
    {"a password line longer than 1 KB", {{"!write", "long", std::string(1025, 'p') + "\n"}},
     {"t", "u.arq", "--password-file", "long"}, 2, {"arq: long: the first line is longer than 1,024 bytes"}, ""},
    {"a password line of 1 KB", {{"!write", "full", std::string(1024, 'p') + "\r\n"}},
     {"a", "u.arq", "--password-file", "full", "s/two"}, 0, {std::string("arq: u.arq: ") + kCipherNote},
     "1 file added"},
    {"an empty password line", {{"!write", "empty", "\n"}}, {"t", "u.arq", "--password-file", "empty"}, 2,
     {"arq: empty: the first line is empty: no password"}, ""},
    {"a missing password file", {}, {"t", "u.arq", "--password-file", "nowhere"}, 2,
     {"arq: nowhere: no such file or directory"}, ""},
    // An archive that is no regular file is named as what it is, and a FIFO
    // without a writer does not block.
    {"an archive that is a device", {}, {"l", "/dev/zero"}, 2,
     {"arq: /dev/zero: not a regular file (a device, FIFO or socket)"}, ""},
    {"an archive that is a FIFO without a writer", {}, {"t", "s/fifo"}, 2,
     {"arq: s/fifo: not a regular file (a device, FIFO or socket)"}, ""},
    {"an archive that is a folder", {}, {"x", "s", "-d", "out"}, 2, {"arq: s: is a directory"}, ""},
    {"adding to an archive that is a device", {}, {"a", "/dev/null", "s/two"}, 2,
     {"arq: /dev/null: not a regular file (a device, FIFO or socket)"}, ""},
    // Names and arguments made printable.
    {"an argument in a message is made printable", {}, {"q\u202e", "u.arq"}, 2,
     {"arq: unknown command q\\u202E (arq --help shows the usage)"}, ""},
    {"a file name in a message is made printable", {}, {"a", "u.arq", "invoice\u202etxt.exe"}, 1,
     {"arq: u.arq: invoice\\u202Etxt.exe: no such file or directory"}, "0 files added"},
    {"a name with \\ cannot be stored", {{"!write", "back\\slash", "b"}}, {"a", "u.arq", "back\\slash"}, 1,
     {"arq: u.arq: back\\slash: a name holding \"\\\" cannot be stored: left out"}, "0 files added", "-"},
};

// Each row becomes a test named by its index, such as Table/ArqCasesTest.BehavesAsTheRowSays/0. A
// row inserted in the middle shifts the numbers of those after it, so a filter by number has to be
// adapted, while the description printed with a failure stays the same.
INSTANTIATE_TEST_SUITE_P(Table, ArqCasesTest, ::testing::ValuesIn(kRows));

}  // namespace

// ---------------------------------------------------------------------------
// Volumes: each is named by its number with the reason it was refused, and
// every volume of a spanned set gets the mode the last one gets.
// ---------------------------------------------------------------------------

class ArqVolumeTest : public ArqTest {
 protected:
  // Limits each volume to 400,000 bytes. The 900,000 bytes of big.bin do not fit on two volumes
  // (800,000) but do on three (1,200,000), the number the tests below rely on. It is passed with
  // each command that plays a diskette and is not set for the whole test.
  const std::vector<std::pair<std::string, std::string>> drive_ = {{"ARQ_DRIVE_A_CAPACITY", "400000"}};
  void SetUp() override {
    // The content must not compress, or the archive would shrink and need fewer than three
    // volumes.
    std::string noise(900000, '\0');
    // A fixed start value gives the same bytes, and so the same split into volumes, in every run.
    uint32_t state = 7;
    // Each step multiplies and adds in unsigned 32-bit arithmetic, where overflow wraps by
    // definition, and keeps the top 8 bits, which vary more than the low ones in such a generator.
    // The first step gives 7 * 1664525 + 1013904223 = 1025555898, whose top byte is 61.
    for (char &c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    WriteFile(scratch_ / "big.bin", noise);
  }
};

// Looks at all three volumes and not just the last, since a volume that is finished earlier could
// end up with another mode.
TEST_F(ArqVolumeTest, EveryVolumeGetsTheNormalMode) {
  ProgramResult added = Arq({"a", "A:\\SPAN.ARQ", "--volumes", "vols", "big.bin"}, drive_);
  ASSERT_EQ(added.status, 0) << added.err;
  // The mask can be read only by setting another one, so it is put back at once; the 022 is just a
  // value to pass and plays no part in the expectation.
  mode_t mask = umask(022);
  umask(mask);
  for (const char *volume : {"1", "2", "3"}) {
    struct stat status;
    ASSERT_EQ(stat((scratch_ / ("vols/" + std::string(volume) + "/SPAN.ARQ")).c_str(), &status), 0) << volume;
    // The expected mode follows the mask of whoever runs the tests: 022 leaves 0644, and 077
    // leaves 0600.
    EXPECT_EQ(status.st_mode & 0777, 0644 & ~mask) << "volume " << volume;
  }
}

// Uses one spanned set twice: first with the directory of volume 3 gone, then with volumes 2 and 3
// exchanged. The second part builds on the renames of the first, so the order of the steps
// matters.
TEST_F(ArqVolumeTest, AVolumeIsNamedByItsNumber) {
  ASSERT_EQ(Arq({"a", "A:\\SPAN.ARQ", "--volumes", "vols", "big.bin"}, drive_).status, 0);
  // Moves volume 3 aside instead of deleting it, because the exchange below needs it again.
  ASSERT_EQ(rename((scratch_ / "vols/3").c_str(), (scratch_ / "vols/x").c_str()), 0);
  ProgramResult missing = Arq({"x", "A:\\SPAN.ARQ", "--volumes", "vols", "-d", "out"}, drive_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "arq: A:\\SPAN.ARQ: volume 3: no volume directory vols/3\n");
  // The archive's one entry runs over all the volumes, so nothing can be extracted without the
  // third.
  EXPECT_EQ(missing.out, "0 files extracted\n");

  // Completes the exchange: the old volume 2 moves into the free name vols/3, then the old volume
  // 3, kept as vols/x, moves into vols/2. In the other order the rename would meet a vols/2 that
  // is not empty and fail.
  ASSERT_EQ(rename((scratch_ / "vols/2").c_str(), (scratch_ / "vols/3").c_str()), 0);
  ASSERT_EQ(rename((scratch_ / "vols/x").c_str(), (scratch_ / "vols/2").c_str()), 0);
  ProgramResult wrong = Arq({"t", "A:\\SPAN.ARQ", "--volumes", "vols"}, drive_);
  EXPECT_EQ(wrong.status, 1);
  // The message has to give both numbers, the volume asked for and the one found, and the path
  // where it was found: vols/2 now holds what was written as volume 3.
  EXPECT_EQ(wrong.err, "arq: A:\\SPAN.ARQ: volume 2 is not the one wanted: vols/2/SPAN.ARQ is volume 3\n")
      << "not \"cancelled\"";
  EXPECT_EQ(wrong.out, "1 entry tested, 1 failed\n");
  ExpectNoLeftovers();
}

// A destination in drive form on a drive that plays a diskette is measured
// by that drive's capacity before anything is written.
TEST_F(ArqVolumeTest, ADestinationOnADisketteDriveIsMeasuredFirst) {
  // The archive itself is an ordinary file in the scratch directory, so this command does not need
  // the drive's settings.
  ASSERT_EQ(Arq({"a", "big.arq", "big.bin"}).status, 0);
  MakeDirs(scratch_ / "a");
  // ARQ_DRIVE_A makes the folder a/ stand for drive A:, so A:\out is a/out, and drive_[0] adds the
  // capacity of 400,000 bytes.
  ProgramResult extracted = Arq({"x", "big.arq", "-d", "A:\\out"}, {{"ARQ_DRIVE_A", scratch_ / "a"}, drive_[0]});
  EXPECT_EQ(extracted.status, 1);
  // The need is the extracted size of big.bin, 900,000 bytes; the free space is the full capacity,
  // because a/ is still empty.
  EXPECT_EQ(extracted.err, "arq: big.arq: the entries need 900,000 bytes, the destination has 400,000 free: nothing was "
                           "extracted\n");
  // ListDir returns an empty list for a missing directory as well, so this holds whether or not
  // out was made before the refusal.
  EXPECT_TRUE(ListDir(scratch_ / "a/out").empty());
}

// A spanned add that fails at a volume says why and adds nothing.
TEST_F(ArqVolumeTest, AFailedSpannedAddAddsNothing) {
  // Only the directory of volume 2 is prepared, so the add can begin on volume 1 and meets the
  // obstacle at the change of volumes.
  MakeDirs(scratch_ / "vols/2");
  // 398,000 of 400,000 bytes are taken, which leaves 2,000, less than the 4,096 that the message
  // gives as the limit.
  WriteFile(scratch_ / "vols/2/filler", std::string(398000, 'f'));  // the diskette for volume 2 is full
  ProgramResult added = Arq({"a", "A:\\SPAN.ARQ", "--volumes", "vols", "big.bin"}, drive_);
  EXPECT_EQ(added.status, 1);
  EXPECT_EQ(added.err, "arq: A:\\SPAN.ARQ: volume 2: the diskette is full (4,096 bytes free or less)\n");
  // Part of the file had already gone to volume 1, yet the count must be 0, as the entry was not
  // completed.
  EXPECT_EQ(added.out.rfind("0 files added", 0), 0u) << added.out;
}

// ---------------------------------------------------------------------------
// The system's reasons for files that cannot be made or read. arq runs as
// an ordinary user (nobody, when the tests run as root).
// ---------------------------------------------------------------------------

class ArqPermissionTest : public ArqTest {
 protected:
  // Sets up folders that an ordinary user can and cannot write to, a readable file, an unreadable
  // one and an archive to extract. The preparation runs with the rights of the test process; only
  // AsUser gives them up.
  void SetUp() override {
    // mkdtemp makes the directory with mode 0700, so another user could not even enter it.
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    // rw stands before rw/s so that the parent has its own mode and owner set before the folder
    // inside it is made.
    for (const std::string folder : {"tmp", "ro", "rw", "rw/s"}) {
      MakeDirs(scratch_ / folder);
      // chmod sets the exact mode, while the mode given at creation is cut by the umask. ro and
      // rw/s get 0555, which lets a user list and enter them but make nothing in them; tmp and rw
      // get 0777.
      ASSERT_EQ(chmod((scratch_ / folder).c_str(), folder == "ro" || folder == "rw/s" ? 0555 : 0777), 0);
      if (getuid() == 0) {
        // The folders belong to the user that arq will run as, so the refusals come from the
        // missing write bit and not from a foreign owner.
        ASSERT_EQ(chown((scratch_ / folder).c_str(), 65534, 65534), 0);
      }
    }
    WriteFile(scratch_ / "plain", "plain\n");
    // Mode 0 refuses reading even to the owner, but not to root, which is one reason the command
    // has to run as another user.
    WriteFile(scratch_ / "secret", "secret\n", 0);
    // The folder is left out because -r is missing, hence status 1; the archive is still made and
    // holds plain.
    ASSERT_EQ(Arq({"a", "a.arq", "plain", "rw/s"}).status, 1) << "rw/s is a folder";
    // Makes the archive readable for the other user whatever the umask of the test process is.
    ASSERT_EQ(chmod((scratch_ / "a.arq").c_str(), 0644), 0);
  }
  // Runs arq without root's rights, for which permission bits would mean nothing. When the tests
  // already run as an ordinary user, arq is started directly and the command prepared here is not
  // used.
  ProgramResult AsUser(const std::vector<std::string> &arguments) {
    // setpriv changes the user, the group and the list of additional groups before it starts arq
    // in its own process; groups kept from root could still grant access.
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups", testing_support::kArq};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Points temporary files at the folder with mode 0777, so that the changed user has a place to
    // write them whatever TMPDIR held before.
    std::vector<std::pair<std::string, std::string>> environment = {{"TMPDIR", scratch_ / "tmp"}};
    if (getuid() != 0) return Arq(arguments);
    return RunProgram("/usr/bin/setpriv", command, environment);
  }
};

// Two cases fail at the destination, one at the archive to be made, and one at a single input
// file. The first three give status 2, as nothing can be done at all; the last gives 1, as plain
// can still be added after secret is refused.
TEST_F(ArqPermissionTest, MessagesGiveTheSystemsReason) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char *err;
  } cases[] = {
      {{"x", "a.arq", "-d", "ro"}, 2, "arq: a.arq: ro: permission denied\n"},
      {{"x", "a.arq", "-d", "rw/s/deeper"}, 2, "arq: a.arq: rw/s/deeper: permission denied\n"},
      {{"a", "ro/new.arq", "plain"}, 2, "arq: ro/new.arq: permission denied\n"},
      {{"a", "rw/n.arq", "secret", "plain"}, 1, "arq: rw/n.arq: secret: cannot be read: permission denied\n"},
  };
  // The cases share one fixture and run in order. The first three are refused, so only the last
  // one, which writes rw/n.arq, changes the tree.
  for (const Case &c : cases) {
    ProgramResult result = AsUser(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments[0] << " " << c.arguments[1];
    EXPECT_EQ(result.err, c.err);
  }
  // A refused command must not leave a partly written archive or temporary file in ro either.
  EXPECT_FALSE(Exists(scratch_ / "ro/new.arq"));
  EXPECT_TRUE(ListDir(scratch_ / "ro").empty());
}

// A folder on the way to a target that cannot be made is named as such,
// not as a missing file.
TEST_F(ArqPermissionTest, AFolderThatCannotBeMadeIsNamed) {
  MakeDirs(scratch_ / "deep/er");
  WriteFile(scratch_ / "deep/er/f", "f");
  // plain is stored beside deep/er/f so that the run has one entry that can be extracted and one
  // that cannot.
  ASSERT_EQ(Arq({"a", "b.arq", "-r", "plain", "deep"}).status, 0);
  ASSERT_EQ(chmod((scratch_ / "b.arq").c_str(), 0644), 0);
  // The folder rw/deep exists but gets mode 0555 below, so the extraction can reach it and fails
  // only when it has to make er inside it.
  MakeDirs(scratch_ / "rw/deep");
  ASSERT_EQ(chmod((scratch_ / "rw/deep").c_str(), 0555), 0);
  if (getuid() == 0) {
    ASSERT_EQ(chown((scratch_ / "rw/deep").c_str(), 65534, 65534), 0);
  }
  ProgramResult result = AsUser({"x", "b.arq", "-d", "rw"});
  EXPECT_EQ(result.status, 1);
  // The message names the target, rw/deep/er/f, and the existing folder in which the missing one
  // could not be made, rw/deep, which is where the permission has to change.
  EXPECT_EQ(result.err, "arq: b.arq: rw/deep/er/f: its folder cannot be made in rw/deep: permission denied\n");
  // One entry that fails must not end the run: plain goes directly into rw, which is writable, and
  // that is why the status is 1 and not 2.
  EXPECT_TRUE(Exists(scratch_ / "rw/plain"));
}

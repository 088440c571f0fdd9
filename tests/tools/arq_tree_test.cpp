// A round trip of a real tree: part of the system's /usr/share/doc (its
// folders in name order up to a budget, with any that hold names differing
// only in letter case), plus a case pair, a link to a folder and an empty
// folder of its own, is added with "arq a -r", extracted with "arq x" into
// an empty folder, and compared with "diff -r". What arq reports as left out
// (links to folders, dangling links, empty folders) is exactly what diff
// finds missing; nothing else differs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "arq_fixture.h"

using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::WriteFile;

namespace {

namespace fs = std::filesystem;

constexpr size_t FILE_BUDGET = 1500;  // files copied from /usr/share/doc, about
const char kDocs[] = "/usr/share/doc";

// True when a folder holds two names that differ only in letter case.
bool HoldsCasePair(const fs::path &folder) {
  std::error_code error;
  std::set<std::string> folded;
  for (const auto &item : fs::recursive_directory_iterator(folder, error)) {
    std::string name = item.path().string();
    for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!folded.insert(name).second) return true;
  }
  return false;
}

std::string Grouped(size_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) out += (i > 0 && (digits.size() - i) % 3 == 0 ? "," : "") + digits.substr(i, 1);
  return out;
}

size_t FilesBelow(const fs::path &folder) {
  std::error_code error;
  size_t count = 0;
  for (const auto &item : fs::recursive_directory_iterator(folder, error)) count += item.is_regular_file() ? 1 : 0;
  return count;
}

// The package folders to copy: in name order up to the budget, and every one with a case pair.
std::vector<fs::path> ChosenFolders() {
  std::vector<fs::path> all;
  std::error_code error;
  for (const auto &item : fs::directory_iterator(kDocs, error))
    if (item.is_directory() && !item.is_symlink()) all.push_back(item.path());
  std::sort(all.begin(), all.end());
  std::vector<fs::path> chosen;
  size_t files = 0;
  for (const fs::path &folder : all) {
    bool pair = HoldsCasePair(folder);
    if (files >= FILE_BUDGET && !pair) continue;
    chosen.push_back(folder);
    files += FilesBelow(folder);
  }
  return chosen;
}

class ArqTreeTest : public ArqTest {};

TEST_F(ArqTreeTest, SystemDocumentsComeBackAsTheyWere) {
  std::vector<fs::path> folders = ChosenFolders();
  if (folders.empty()) GTEST_SKIP() << kDocs << " holds no folders here";
  MakeDirs(scratch_ / "doc");
  for (const fs::path &folder : folders) {
    ProgramResult copied = RunProgram("/bin/cp", {"-a", folder.string(), scratch_ / "doc"});
    ASSERT_EQ(copied.status, 0) << copied.err;
  }
  // Of its own: a case pair, a link to a folder, an empty folder, a dangling link.
  MakeDirs(scratch_ / "doc/zz-own/empty");
  WriteFile(scratch_ / "doc/zz-own/Index.html", "upper\n");
  WriteFile(scratch_ / "doc/zz-own/index.html", "lower\n");
  ASSERT_EQ(symlink("empty", (scratch_ / "doc/zz-own/folder-link").c_str()), 0);
  ASSERT_EQ(symlink("gone", (scratch_ / "doc/zz-own/dangling").c_str()), 0);

  // What cannot be stored, as arq should report it.
  std::set<std::string> expected;
  size_t files = 0;
  for (const auto &item : fs::recursive_directory_iterator(scratch_ / "doc")) {
    std::string path = item.path().lexically_relative(scratch_.path()).string();
    std::error_code error;
    bool link = item.is_symlink();
    if (link && !fs::exists(item.path(), error))
      expected.insert("arq: x.arq: " + path + ": a dangling link: left out");
    else if (link && fs::is_directory(item.path()))
      expected.insert("arq: x.arq: " + path + ": a link to a folder: not followed");
    else if (link)
      expected.insert("arq: x.arq: " + path + ": a link: the content of the file it leads to is stored");
    else if (item.is_directory() && fs::is_empty(item.path()))
      expected.insert("arq: x.arq: " + path + ": an empty folder: not stored (an archive holds files only)");
    files += !item.is_directory() && (!link || fs::is_regular_file(item.path())) ? 1 : 0;
  }

  ProgramResult added = Arq({"a", "x.arq", "-r", "doc"});
  EXPECT_EQ(added.status, 1) << "links to folders and an empty folder are left out";
  std::set<std::string> reported;
  for (size_t start = 0, end; (end = added.err.find('\n', start)) != std::string::npos; start = end + 1)
    reported.insert(added.err.substr(start, end - start));
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(added.out.rfind(Grouped(files) + " files added", 0), 0u) << added.out;

  MakeDirs(scratch_ / "out");
  ProgramResult extracted = Arq({"x", "x.arq", "-d", "out", "-q"});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "");

  // diff follows the links to files and reports what is only in doc.
  ProgramResult diff = RunProgram("/usr/bin/diff", {"-r", "doc", "out/doc"});
  std::set<std::string> missing;
  for (size_t start = 0, end; (end = diff.out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = diff.out.substr(start, end - start);
    ASSERT_EQ(line.rfind("Only in doc", 0), 0u) << "a difference: " << line;
    size_t colon = line.find(": ");
    missing.insert(line.substr(8, colon - 8) + "/" + line.substr(colon + 2));
  }
  std::set<std::string> leftOut;
  for (const std::string &line : expected) {
    if (line.find(": a link: the content") != std::string::npos) continue;
    leftOut.insert(line.substr(strlen("arq: x.arq: "), line.find(": ", strlen("arq: x.arq: ")) - strlen("arq: x.arq: ")));
  }
  EXPECT_EQ(missing, leftOut) << "only what was reported as left out is missing";
  for (const std::string &path : leftOut) printf("left out as reported: %s\n", path.c_str());
  EXPECT_EQ(testing_support::ReadFile(scratch_ / "out/doc/zz-own/Index.html"), "upper\n");
  EXPECT_EQ(testing_support::ReadFile(scratch_ / "out/doc/zz-own/index.html"), "lower\n");
}

}  // namespace

// Tests of the name and number helpers: base names and directory parts,
// extensions, trimming, separators, decimal text, ratio, spinner, the
// registration of procedures and the test for names that leave a directory.
#include "misc.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "arqbuild.h"
#include "engine_fixture.h"

namespace {

// Checks the small helpers for names, numbers and registration, often by running a table of inputs
// through one call. Helpers that work in place need writable text, so literals are first copied
// into a std::string. The upper-casing setting, the registered procedures and the temporary path
// live in the global cx_State, which the tests set or read directly. Tests that need real files
// write them under scratch_ and then use bare names, so they depend on that directory being the
// current one.
class MiscTest : public EngineTest {};

// In each row the directory followed by the base gives the whole name again. The cut falls after
// the last separator, or after the drive's colon if there is no separator.
struct NameCase {
  const char *name;
  const char *base;
  const char *directory;
};

TEST_F(MiscTest, BaseNameAndPathName) {
  const NameCase cases[] = {
      {"C:FILE.TXT", "FILE.TXT", "C:"},
      {"C:\\DIR\\", "", "C:\\DIR\\"},
      {"C:\\DIR\\FILE", "FILE", "C:\\DIR\\"},
      {"FILE", "FILE", ""},
      {"A/B", "B", "A/"},  // "/" separates on this platform
      {"/home/u/x.c", "x.c", "/home/u/"},
      {"dir\\sub/file", "file", "dir\\sub/"},
      // ":" ends a drive only: further on it belongs to the name (Perl's manual pages).
      {"man3\\Dpkg::Arch.3pm", "Dpkg::Arch.3pm", "man3\\"},
      {"C:a:b", "a:b", "C:"},
      {"C:\\x:\\y:z", "y:z", "C:\\x:\\"},
      {"", "", ""},
  };
  for (const NameCase &c : cases) {
    // Each call gets its own copy, because cx_BaseName can change its argument in place, as the
    // next test shows.
    std::string forBase = c.name;
    EXPECT_STREQ(cx_BaseName(forBase.data()), c.base) << c.name;
    EXPECT_EQ(forBase, c.name) << "no upper-casing with the setting off";
    std::string forPath = c.name;
    EXPECT_STREQ(cx_PathName(forPath.data()), c.directory) << c.name;
  }
}

TEST_F(MiscTest, UpperCasingFollowsTheSetting) {
  cx_State.settings.cx_bConvert_To_Uppercase = 1;
  std::string name = "c:\\dir\\file";
  EXPECT_STREQ(cx_BaseName(name.data()), "FILE");
  EXPECT_EQ(name, "C:\\DIR\\FILE") << "the caller's whole string";
  std::string forPath = "c:\\dir\\file";
  EXPECT_STREQ(cx_PathName(forPath.data()), "C:\\DIR\\");
  // Still under the upper-casing setting: cx_PathToUnix only turns the separators, while
  // cx_PathToDOS turns them and folds the letters too.
  std::string roundTrip = "dir\\Sub\\x";
  cx_PathToUnix(roundTrip.data());
  EXPECT_EQ(roundTrip, "dir/Sub/x");
  EXPECT_EQ(std::string(cx_PathToDOS(roundTrip.data())), "DIR\\SUB\\X");
  cx_State.settings.cx_bConvert_To_Uppercase = 0;
  std::string keep = "dir/Sub/x";
  EXPECT_EQ(std::string(cx_PathToDOS(keep.data())), "dir\\Sub\\x");
}

TEST_F(MiscTest, FileHasExtension) {
  // A dot that begins a path component does not count, nor do two dots in a row, but a dot with
  // nothing after it does. The whole path is looked at: "A.B\\C" gives 1 for the dot in its
  // directory.
  struct Case {
    const char *name;
    int16_t has;
  } cases[] = {{"FILE.ARQ", 1}, {"FILE", 0}, {"FILE.", 1},   {".PROFILE", 0},   {"..\\FILE", 0},
               {"DIR\\.X", 0},  {"A..B", 0}, {"A.B\\C", 1},  {"dir/.hidden", 0}, {"setup.run", 1}};
  for (const auto &c : cases) EXPECT_EQ(cx_FileHasExtension(c.name), c.has) << c.name;
}

TEST_F(MiscTest, TrimRemovesTrailingBlanksOnly) {
  // Only spaces count as blanks. In "ab  \t" the tab ends the trimming at once, so the two spaces
  // before it stay as well.
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {{"   ", ""}, {"ab  \t", "ab  \t"}, {"  ab  ", "  ab"}, {"", ""}, {"x", "x"}};
  for (const auto &c : cases) {
    std::string text = c.in;
    EXPECT_STREQ(cxTrim(text.data()), c.out) << "'" << c.in << "'";
  }
  EXPECT_EQ(cxTrim(nullptr), nullptr);
}

TEST_F(MiscTest, DecimalText) {
  struct Case {
    int32_t value;
    const char *plain;
    const char *grouped;
  } cases[] = {
      {0, "0", "0"},
      {5, "5", "5"},
      {-5, "-5", "-5"},
      {999, "999", "999"},
      {1000, "1000", "1,000"},
      {1234, "1234", "1,234"},
      {1000005, "1000005", "1,000,005"},
      {-1234567, "-1234567", "-1,234,567"},
      {1000000000, "1000000000", "1,000,000,000"},
      {INT32_MAX, "2147483647", "2,147,483,647"},
      {INT32_MIN, "-2147483648", "-2,147,483,648"},
  };
  // INT32_MIN is the hard row: its positive counterpart, 2147483648, does not fit an int32_t, so
  // the digits cannot come from a plain negation.
  for (const auto &c : cases) {
    // Twelve bytes are just enough for the longest text, "-2147483648": eleven characters and the
    // terminator.
    char buffer[12];
    EXPECT_STREQ(cx_ltoa(c.value, buffer), c.plain);
    EXPECT_STREQ(cxFormatLong(c.value), c.grouped);
  }
  std::string reversed = "abc";
  EXPECT_STREQ(cx_reverse(reversed.data()), "cba");
}

TEST_F(MiscTest, RatioInPercentOfTheOriginal) {
  struct Case {
    // An empty original counts as 100 percent, which avoids a division by zero, and growth is not
    // capped: 1100 of 1000 gives 110. The last rows need a product wider than 32 bits, since
    // 4000000000 * 100 would wrap.
    uint32_t compressed, original, ratio;
  } cases[] = {{0, 0, 100}, {250, 1000, 25}, {333, 1000, 33}, {1000, 1000, 100}, {1100, 1000, 110},
               {4000000000u, 4000000000u, 100}, {3000000000u, 4000000000u, 75}};
  for (const auto &c : cases) {
    CX_ENTRY entry{};
    entry.lCompressed_Size = c.compressed;
    entry.lOriginal_Size = c.original;
    EXPECT_EQ(cxRatio(&entry), c.ratio) << c.compressed << "/" << c.original;
  }
}

TEST_F(MiscTest, SpinnerTurns) {
  // The position is process-wide: find where it stands, then check the order.
  std::string seen;
  for (int i = 0; i < 8; ++i) seen += static_cast<char>(cxTwirl());
  // Eight calls make two full turns of four characters. The twelve-character text contains such a
  // run from any of the four starting points, the last one being index 3, which ends at index 10.
  EXPECT_NE(std::string("\\|/-\\|/-\\|/-").find(seen), std::string::npos) << seen;
}

TEST_F(MiscTest, UpperCaseOfLettersOnly) {
  EXPECT_EQ(cx_toupper('a'), 'A');
  EXPECT_EQ(cx_toupper('z'), 'Z');
  EXPECT_EQ(cx_toupper('A'), 'A');
  // "{" comes directly after "z" in ASCII, so it catches a range check that goes one too far.
  EXPECT_EQ(cx_toupper('{'), '{');
  EXPECT_EQ(cx_toupper(0xE9), 0xE9);
}

// Not called by the test below, which only compares its address with the pointer stored in
// cx_State.
int16_t Procedure(CX_ENTRY *, int32_t, int32_t) { return 0; }

TEST_F(MiscTest, RegisterFunction) {
  EXPECT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, Procedure), CX_OK);
  EXPECT_EQ(cx_State.procedures.cx_Progress_Proc, &Procedure);
  EXPECT_EQ(cxRegisterFunction(102, nullptr), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cx_State.procedures.cx_Progress_Proc, &Procedure) << "an unknown identifier changes nothing";
  EXPECT_EQ(cxRegisterFunction(CX_PROC_CONFIRM, Procedure), CX_OK);
  EXPECT_EQ(cx_State.procedures.cx_Confirm_Proc, &Procedure);
  // With a known identifier a null pointer is accepted and takes the procedure out again.
  EXPECT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, nullptr), CX_OK);
  EXPECT_EQ(cx_State.procedures.cx_Progress_Proc, nullptr);
}

TEST_F(MiscTest, NamesThatLeaveTheirDirectory) {
  // One component that is exactly ".." is enough, even where the path would end up inside, as in
  // "a/../b". A leading separator or a drive also counts, while "a..b" and "..x" are ordinary
  // names. Null is reported as escaping, so a caller that refuses on 1 refuses it too.
  struct Case {
    const char *name;
    int16_t escapes;
  } cases[] = {{"FILE", 0},       {"DIR\\FILE", 0},     {"a..b", 0},     {"..x\\y", 0},      {".\\x", 0},
               {"..", 1},         {"..\\x", 1},         {"a\\..\\..\\b", 1}, {"a/../b", 1},   {"a\\..", 1},
               {"\\etc\\passwd", 1}, {"/etc/passwd", 1}, {"C:x", 1},      {"c:\\x", 1}};
  for (const auto &c : cases) EXPECT_EQ(cx_NameEscapes(c.name), c.escapes) << c.name;
  EXPECT_EQ(cx_NameEscapes(nullptr), 1);
}

TEST_F(MiscTest, ArchiveExtension) {
  EXPECT_EQ(cx_HasArchiveExtension("X.ARQ"), 1);
  EXPECT_EQ(cx_HasArchiveExtension("dir\\x.Arq"), 1);
  EXPECT_EQ(cx_HasArchiveExtension("x.arqs"), 0);
  EXPECT_EQ(cx_HasArchiveExtension("arq"), 0);
  // A bare ".arq" counts here, although cx_FileHasExtension sees no extension in a name such as
  // ".PROFILE".
  EXPECT_EQ(cx_HasArchiveExtension(".arq"), 1);
}

// cx_ArchiveFileName hands over memory that the caller must free, or null when it refuses the
// name. The text is copied before the release, and "(null)" stands for a refusal so that it can be
// compared like any other result.
std::string ArchiveName(const char *name) {
  char *opened = cx_ArchiveFileName(name);
  std::string result = opened != nullptr ? opened : "(null)";
  free(opened);
  return result;
}

TEST_F(MiscTest, ArchiveNameGetsTheDefaultExtension) {
  EXPECT_EQ(ArchiveName("new  "), "new.arq") << "neither exists: a new archive";
  EXPECT_EQ(ArchiveName("data.tar"), "data.tar") << "an extension of its own";
  testing_support::WriteFile(scratch_ / "setup", "program");
  EXPECT_EQ(ArchiveName("setup"), "setup") << "a setup executable has no extension";
  // The order of the steps matters: the check above ran while only "setup" existed, and from here
  // on both files do.
  testing_support::WriteFile(scratch_ / "setup.arq", "");
  EXPECT_EQ(ArchiveName("setup"), "setup.arq") << "the archive of that name wins";
  EXPECT_EQ(ArchiveName(std::string(CX_PATH_SIZE, 'n').c_str()), "(null)") << "refused, not cut";
}

TEST_F(MiscTest, EntryNamePartOfARequest) {
  // Drive, leading separators and leading "." or ".." components are dropped one after another
  // until a real name begins: ".\\..\\.\\b" shrinks to "b". A "./" further on stays, as in
  // "a/./b", and so does a lone "." with no separator after it.
  struct Case {
    const char *name;
    const char *entry;
  } cases[] = {{"C:\\DIR\\X", "DIR\\X"}, {"\\\\x", "x"},    {"./a", "a"},          {".\\..\\.\\b", "b"},
               {".profile", ".profile"}, {"..x", "..x"},  {"a/./b", "a/./b"},    {"x:", ""},
               {"../../etc/p", "etc/p"}, {".", "."},      {"/.hidden/f", ".hidden/f"}};
  for (const auto &c : cases) EXPECT_STREQ(cx_SkipNamePrefix(c.name), c.entry) << c.name;
}

TEST_F(MiscTest, SameName) {
  EXPECT_EQ(cx_SameName("DIR\\File.TXT", "dir/file.txt"), 1);
  EXPECT_EQ(cx_SameName("DIR\\File", "dir/file.txt"), 0);
  EXPECT_EQ(cx_SameName("", ""), 1);
  EXPECT_EQ(cx_SameName("a", nullptr), 0);
}

TEST_F(MiscTest, StoredNameKey) {
  // Unlike cx_SameName, which ignores letter case, the key changes only the separators. Two names
  // that cx_SameName calls equal can therefore have different keys.
  EXPECT_EQ(cx_StoredNameKey("DIR\\File.TXT"), "DIR/File.TXT");
  EXPECT_EQ(cx_StoredNameKey("DIR\\File.TXT"), cx_StoredNameKey("DIR/File.TXT")) << "either separator";
  EXPECT_NE(cx_StoredNameKey("DIR\\File.TXT"), cx_StoredNameKey("dir/file.txt")) << "letter case counts";
  EXPECT_EQ(cx_StoredNameKey(nullptr), "");
}

TEST_F(MiscTest, IsArchive) {
  using testing_support::ArchiveBytes;
  using testing_support::Stored;
  using testing_support::WriteFile;
  WriteFile(scratch_ / "plain.arq", ArchiveBytes({Stored("A", "a")}));
  WriteFile(scratch_ / "empty.arq", testing_support::EndRecord());
  // Four bytes in front of the archive are enough to have junk.arq refused, while host.bin below
  // is accepted with its archive starting at offset 5000.
  WriteFile(scratch_ / "junk.arq", "junk" + ArchiveBytes({Stored("A", "a")}));
  WriteFile(scratch_ / "host.bin", std::string(5000, 'h') + ArchiveBytes({Stored("A", "a")}));
  WriteFile(scratch_ / "nothing.bin", std::string(5000, 'h'));
  WriteFile(scratch_ / "newer.bin", "\x67\x57\x04\x01\x31\x40");
  struct Case {
    const char *name;
    int16_t result;
  } cases[] = {{"plain.arq", CX_OK},         {"plain", CX_OK},         {"plain.arq  ", CX_OK},
               {"empty.arq", CX_OK},         {"junk.arq", CX_ERR_NOT_ARCHIVE}, {"host.bin", CX_OK},
               {"nothing.bin", CX_ERR_NOT_ARCHIVE}, {"newer.bin", CX_ERR_NOT_ARCHIVE},
               {"missing", CX_ERR_FILE_NOT_FOUND}, {"missing.bin", CX_ERR_FILE_NOT_FOUND}};
  for (const auto &c : cases) EXPECT_EQ(cxIsArchive(c.name), c.result) << c.name;
  EXPECT_EQ(cxIsArchive(nullptr), CX_ERR_BAD_ARGUMENT);
  // An open takes the lowest free slot, so getting 0 shows that none of the calls above kept slot
  // 0, whether they succeeded or failed.
  EXPECT_EQ(cxOpenFile("plain.arq", CX_OPEN_READ), 0) << "no handle left open";
}

TEST_F(MiscTest, TempPath) {
  EXPECT_EQ(cxTempPath(nullptr), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxTempPath(""), CX_ERR_BAD_ARGUMENT);
  // The failing calls come before the good one because the path can be set only once: after "tmp"
  // is accepted, the same call answers CX_ERR_BUSY.
  EXPECT_EQ(cxTempPath("no-such-dir"), CX_ERR_BAD_HANDLE);
  EXPECT_EQ(cx_State.job.cx_pTemporary_File_Path, nullptr) << "nothing set after a failure";
  testing_support::MakeDirs(scratch_ / "tmp");
  EXPECT_EQ(cxTempPath("tmp"), CX_OK);
  EXPECT_STREQ(cx_State.job.cx_pTemporary_File_Path, "tmp");
  EXPECT_TRUE(testing_support::ListDir(scratch_ / "tmp").empty()) << "no probe file left";
  EXPECT_EQ(cxTempPath("tmp"), CX_ERR_BUSY);
}

}  // namespace

// Tests of the journal and the manifest as text (written, read back, damaged
// and hostile), the paths an uninstall refuses, and the removal itself in a
// scratch tree: only what the manifest names, only unchanged files, no link
// followed, only empty directories the setup made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "arqbuild.h"
#include "scratch_fixture.h"
#include "setup/manifest.h"
#include "setup/uninstall.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Checks the two text records of an installation and the removal that works from one of them.
// Journals and manifests are written as text, parsed back and fed damaged lines: a journal keeps
// what came before the damage, while a manifest is refused as a whole. For a removal, a manifest
// is first turned into a plan, which rejects protected or escaping paths, and only the plan is
// carried out on a scratch tree. The helper here builds journal records and sets hasValue just for
// profile records with a nonempty second field.
QsJournalRecord Record(QsJournalKind kind, const std::string &path, const std::string &second = "", uint64_t size = 0,
                       uint32_t crc = 0) {
  QsJournalRecord record(kind, path, second);
  record.size = size;
  record.crc = crc;
  record.hasValue = kind == QsJournalKind::Profile && !second.empty();
  return record;
}

TEST(Fields, EscapeAndUnescape) {
  struct Case {
    const char *text;
    // Blanks separate the fields of a line, so they are escaped inside one, as are "%", line
    // breaks and bytes beyond ASCII. An empty text is written as a lone "%", since an empty field
    // could not be seen.
    const char *field;
  } cases[] = {{"plain", "plain"}, {"", "%"}, {"two words", "two%20words"}, {"100%", "100%25"},
               {"line\nbreak", "line%0Abreak"}, {"caf\xc3\xa9", "caf%C3%A9"}};
  for (const Case &row : cases) {
    EXPECT_EQ(QsEscapeField(row.text), row.field);
    std::string back;
    EXPECT_TRUE(QsUnescapeField(row.field, &back)) << row.field;
    EXPECT_EQ(back, row.text);
  }
  std::string text;
  // Refused are a cut-off escape, one that is not hex, raw blanks or tabs, and the empty field,
  // whose proper form is "%".
  for (const char *bad : {"%2", "%G0", "a b", "", "tab\tin"}) EXPECT_FALSE(QsUnescapeField(bad, &text)) << bad;
}

TEST(Journal, ReadsBackWhatWasWritten) {
  QsJournal journal;
  journal.run = "veltrane-0123abcd";
  journal.pid = 4242;
  journal.product = "Alpha Writer";
  // The paths contain blanks to exercise the escaping. The last two records differ in whether an
  // old profile value existed, which hasValue must carry through the text.
  journal.records = {Record(QsJournalKind::Directory, "/a/b c"), Record(QsJournalKind::Used, "/a/b c"),
                     Record(QsJournalKind::New, "/a/b c/f", "", 12, 0xdeadbeef),
                     Record(QsJournalKind::Replace, "/a/old", ".veltrane-0123abcd-7.old", 3, 1),
                     Record(QsJournalKind::Object, "/d/veltrane-x.desktop"),
                     Record(QsJournalKind::Profile, "InstallRoot", "C:\\Old dir"),
                     Record(QsJournalKind::Profile, "InstallType")};
  // A journal is its head followed by one line per record, so records can be appended one at a
  // time.
  std::string text = QsJournalHead(journal);
  for (const QsJournalRecord &record : journal.records) text += QsJournalLine(record);
  QsJournal back;
  ASSERT_TRUE(QsParseJournal(text, &back));
  EXPECT_EQ(back.run, journal.run);
  EXPECT_EQ(back.pid, 4242);
  EXPECT_EQ(back.product, "Alpha Writer");
  ASSERT_EQ(back.records.size(), journal.records.size());
  for (size_t i = 0; i < back.records.size(); ++i) {
    EXPECT_EQ(back.records[i].kind, journal.records[i].kind) << i;
    EXPECT_EQ(back.records[i].path, journal.records[i].path) << i;
    EXPECT_EQ(back.records[i].second, journal.records[i].second) << i;
    EXPECT_EQ(back.records[i].size, journal.records[i].size) << i;
    EXPECT_EQ(back.records[i].crc, journal.records[i].crc) << i;
    EXPECT_EQ(back.records[i].hasValue, journal.records[i].hasValue) << i;
  }
  // A run killed while it wrote a line: the records before it stand.
  ASSERT_TRUE(QsParseJournal(text + "new 12 dead", &back));
  // back already holds the seven records of the first parse; an equal count also shows that
  // parsing starts from an empty list.
  EXPECT_EQ(back.records.size(), journal.records.size());
}

TEST(Journal, DamageEndsItAtTheLineThatDoesNotParse) {
  const std::string head = "veltrane-journal 1\nrun veltrane-1 7\nproduct P\n";
  QsJournal journal;
  // Damage in the head makes the whole journal unreadable. Damage in a record only ends the
  // reading: of "dir /x", a bad line and "dir /z", one record remains, because lines after the bad
  // one are not picked up again. The size of twenty nines is larger than 64 bits can hold.
  struct Case {
    std::string text;
    bool journalRead;
    size_t records;
  } cases[] = {
      {"", false, 0},
      {"veltrane-journal 2\nrun r 1\nproduct P\n", false, 0},
      {"veltrane-journal 1\nrun a/b 1\nproduct P\n", false, 0},  // a run name is part of file names
      {"veltrane-journal 1\nrun r -1\nproduct P\n", false, 0},
      {head + "dir /x\nnew 1 0000000g /y\ndir /z\n", true, 1},  // a CRC that is not hex
      {head + "dir relative\n", true, 0},                        // paths are absolute
      {head + "dir /a//b\n", true, 0},                           // and plain: one way to name a place
      {head + "replace 1 00000000 /a ../b\n", true, 0},          // a backup is a name in the target's directory
      {head + "new 99999999999999999999 00000000 /a\n", true, 0},
      {head + "profile\n", true, 0},
      {head + "unknown /a\n", true, 0},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.text);
    // The same journal object serves all rows, so records left over from an earlier row would
    // spoil the count.
    EXPECT_EQ(QsParseJournal(row.text, &journal), row.journalRead);
    EXPECT_EQ(journal.records.size(), row.records);
  }
}

TEST(Manifest, ReadsBackAndRefusesWhatDoesNotParse) {
  QsManifest manifest;
  manifest.product = "Alpha Writer";
  manifest.version = "";
  manifest.root = "/opt/alpha writer";
  manifest.uninstaller = "uninstall";
  manifest.directories = {".", "doc"};
  manifest.files = {{"doc/read me", 10, 0x01020304}, {"uninstall", 5, 9}};
  manifest.objects = {"/h/.local/share/applications/veltrane-A.desktop"};
  manifest.profileKeys = {"InstallRoot"};
  QsManifest back;
  std::string error;
  ASSERT_TRUE(QsParseManifest(QsManifestText(manifest), &back, &error)) << error;
  // Comparing the regenerated text covers all written fields at once, including the empty version.
  EXPECT_EQ(QsManifestText(back), QsManifestText(manifest));
  EXPECT_EQ(back.files[0].path, "doc/read me");
  const std::string head = "veltrane-manifest 1\nproduct P\nroot /opt/p\n";
  // Each text has one defect: a missing, repeated or relative root, a path that leaves the root or
  // is not plain, a missing checksum, or an unknown keyword. The entry without a final line break
  // stands for a file cut short, which is refused even though its last line looks complete.
  for (const std::string &bad : {std::string("veltrane-manifest 1\nproduct P\n"),  // no root
                                 head + "file 1 00000000 ../etc/passwd\n", head + "file 1 00000000 /etc/passwd\n",
                                 head + "file 1 /a\n", head + "dir a/../b\n", head + "dir /abs\n",
                                 head + "root /other\n", head + "object relative.desktop\n",
                                 head + "object /a/./veltrane-x.desktop\n", head + "rm -rf /\n",
                                 head + "file 1 00000000 a", std::string("veltrane-manifest 1\nproduct P\nroot opt\n")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(QsParseManifest(bad, &back, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(Paths, ProtectedAndPlain) {
  // A fixed HOME makes the result independent of who runs the test. /home/bob is protected
  // although it is not this HOME, while a directory deeper inside a home is allowed.
  testing_support::ScopedEnv home("HOME", "/home/someone");
  for (const char *path : {"/", "/usr", "/usr/", "/etc", "/opt", "/home", "/home/bob", "/home/someone", "/usr/share",
                           "/usr/local", "/usr/local/bin", "/var/lib", "/root", "//"})
    EXPECT_TRUE(QsProtectedPath(path)) << path;
  // Directories of a program's own below a protected place are fine: /usr/local/alpha passes
  // although /usr/local and /usr/local/bin do not.
  for (const char *path : {"/opt/alpha", "/home/someone/Veltrane/Alpha", "/usr/local/alpha", "/srv/app/x"})
    EXPECT_FALSE(QsProtectedPath(path)) << path;
  for (const char *path : {"a", "a/b", "a b/c.txt", ".hidden/x"}) EXPECT_TRUE(QsPlainRelativePath(path)) << path;
  // Absolute paths, empty, "." and ".." components, a trailing slash and any backslash are
  // refused, so a listed name can only mean one place below the root.
  for (const char *path : {"", "/a", "a//b", "a/./b", "../a", "a/..", "a/", "a\\b", "a/..\\b", "a\\"})
    EXPECT_FALSE(QsPlainRelativePath(path)) << path;
  // A root with "\" would be walked as another directory than it names.
  EXPECT_TRUE(QsPlainAbsolutePath("/srv/app"));
  EXPECT_FALSE(QsPlainAbsolutePath("/srv/app\\\\"));
  EXPECT_FALSE(QsPlainAbsolutePath("/srv\\app"));
}

class Removal : public ScratchDriveTest {
 protected:
  // Describes a file as it was installed, by size and checksum. The bytes need not match those on
  // disk; passing different ones is how a test makes a file count as changed.
  QsManifestFile Listed(const std::string &path, const std::string &bytes) {
    return QsManifestFile{path, bytes.size(), testing_support::Crc32(bytes)};
  }
  std::string root() const { return scratch_ / "root"; }
};

TEST_F(Removal, ManifestsNamingProtectedPlacesAreRefused) {
  QsRemoval removal;
  std::string why;
  testing_support::ScopedEnv home("HOME", scratch_ / "home");
  // HOME points into the scratch tree, so its "home" is refused as the user's own directory. The
  // other roots are system places, another user's home, a relative path and one that climbs with
  // "..".
  for (const std::string &root : {std::string("/"), std::string("/usr"), scratch_ / "home", std::string("/home/bob"),
                                  std::string("relative"), std::string("/opt/../etc")}) {
    QsManifest manifest;
    manifest.product = "P";
    manifest.root = root;
    EXPECT_FALSE(QsPlanRemoval(manifest, &removal, &why)) << root;
  }
  QsManifest manifest;
  manifest.product = "P";
  manifest.root = "/opt/p";
  // The root is acceptable now, so the refusal can only come from the file name that climbs out of
  // it.
  manifest.files = {{"../../etc/passwd", 1, 0}};
  EXPECT_FALSE(QsPlanRemoval(manifest, &removal, &why));
  manifest.files.clear();
  manifest.objects = {"/etc/passwd"};
  EXPECT_FALSE(QsPlanRemoval(manifest, &removal, &why)) << "a desktop entry is named as the setup names them";
  manifest.objects = {"/h/applications/veltrane-p.desktop"};
  manifest.profileKeys = {"InstallRoot", "SomeoneElsesKey"};
  ASSERT_TRUE(QsPlanRemoval(manifest, &removal, &why)) << why;
  // An unknown profile key is dropped from the plan without failing it, unlike a bad path or
  // object name.
  EXPECT_EQ(removal.profileKeys, std::vector<std::string>{"InstallRoot"});
}

// Only unchanged files go; a folder turned into a link to elsewhere is not
// entered; directories go deepest first, and only when empty.
TEST_F(Removal, RemovesOnlyWhatIsStillAsInstalledAndFollowsNoLink) {
  MakeDirs(root() + "/doc");
  MakeDirs(root() + "/empty/inner");
  MakeDirs(scratch_ / "outside");
  WriteFile(root() + "/a.txt", "installed a");
  WriteFile(root() + "/b.txt", "changed by the user");
  WriteFile(root() + "/doc/c.txt", "installed c");
  WriteFile(root() + "/mine.txt", "not in the manifest");
  WriteFile(scratch_ / "outside/d.txt", "installed d");
  ASSERT_EQ(symlink((scratch_ / "outside").c_str(), (root() + "/linked").c_str()), 0);
  QsManifest manifest;
  manifest.product = "P";
  manifest.root = root();
  // d.txt has the right size and checksum, so only the link in its path keeps it from being
  // removed. gone.txt was never created; it must end up neither among the removed nor among the
  // kept.
  manifest.files = {Listed("a.txt", "installed a"), Listed("b.txt", "installed b"), Listed("doc/c.txt", "installed c"),
                    Listed("linked/d.txt", "installed d"), Listed("gone.txt", "x")};
  manifest.directories = {".", "empty", "empty/inner", "doc"};
  QsRemoval removal;
  std::string why;
  ASSERT_TRUE(QsPlanRemoval(manifest, &removal, &why)) << why;
  // Children come before their parents, so "empty" is already empty when its turn comes, and the
  // root "." is last.
  EXPECT_EQ(removal.directories, (std::vector<std::string>{"empty/inner", "empty", "doc", "."}));
  QsRemovalReport report = QsRemove(removal, "P", false);
  // The two are a.txt and doc/c.txt; removed directories are not part of this count.
  EXPECT_EQ(report.removed, 2u);
  EXPECT_EQ(report.kept, (std::vector<std::string>{root() + "/b.txt", root() + "/linked/d.txt"}));
  EXPECT_FALSE(Exists(root() + "/a.txt"));
  EXPECT_FALSE(Exists(root() + "/doc"));
  EXPECT_FALSE(Exists(root() + "/empty"));
  EXPECT_EQ(ReadFile(root() + "/b.txt"), "changed by the user");
  EXPECT_EQ(ReadFile(root() + "/mine.txt"), "not in the manifest");
  EXPECT_EQ(ReadFile(scratch_ / "outside/d.txt"), "installed d") << "not removed through the link";
  // The changed file, the user's own file and the link are still inside, so the root directory has
  // to stay although the manifest lists it.
  EXPECT_TRUE(Exists(root())) << "not empty";
}

}  // namespace

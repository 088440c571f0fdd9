// Tests of the setup script loader: each record pattern with the field rules,
// list order and owners, the load errors, the profile lookup and the version
// comparison.
#include <gtest/gtest.h>

#include "setup/script.h"
#include "wizard_harness.h"

namespace {

// Fixture for the tests that load a whole script and so need the harness's scratch directory,
// home, profile and globals. The record patterns, line kinds and version comparison work on their
// arguments alone and are plain TESTs without it.
class Script : public WizardTest {};

TEST(RecordPatterns, Components) {
  CompRecord record{};
  EXPECT_TRUE(QsParseComponent("COMPONENT;1;5;120000;Program Files;The program; its help.", &record));
  EXPECT_EQ(record.bits, 1u);
  EXPECT_EQ(record.types, 5u);
  EXPECT_EQ(record.size, 120000u);
  EXPECT_STREQ(record.name, "Program Files");
  EXPECT_STREQ(record.desc, "The program; its help.");  // the rest keeps its ";"

  // Blanks before a number are skipped, so "  7" reads as 7.
  CompRecord blanks{};
  EXPECT_TRUE(QsParseComponent("COMPONENT; 2;  7; 3;N;D", &blanks));
  EXPECT_EQ(blanks.types, 7u);

  // A pattern reads its fields from left to right and stops at the first that fails. What was read
  // before that stays in the record and the later fields keep their zeros, so size and name show
  // how far it came: an empty name leaves size 7 behind, and a missing ";" leaves the name as
  // well.
  struct Stop {
    const char *line;
    bool complete;
    uint32_t size;
    const char *name;
  };
  for (const Stop &row : {Stop{"COMPONENT;1;5;-1;N;D", false, 0, ""},           // a sign is not a number
                          Stop{"COMPONENT;1;5;4294967296;N;D", false, 0, ""},   // 2^32 does not fit
                          Stop{"COMPONENT;1;5;4294967295;N;D", true, 4294967295u, "N"},
                          Stop{"COMPONENT;1;5;7;;D", false, 7, ""},             // empty name stops
                          Stop{"COMPONENT;1;5;7;N", false, 7, "N"}}) {         // no ";" after the name
    CompRecord partial{};
    EXPECT_EQ(QsParseComponent(row.line, &partial), row.complete) << row.line;
    EXPECT_EQ(partial.size, row.size) << row.line;
    EXPECT_STREQ(partial.name, row.name) << row.line;
  }
  CompRecord longName{};
  // The name is cut to 63 characters, but the whole field is still consumed up to its ";", so the
  // description is found where it belongs.
  std::string line = "COMPONENT;1;1;1;" + std::string(100, 'n') + ";d";
  EXPECT_TRUE(QsParseComponent(line.c_str(), &longName));
  EXPECT_EQ(std::string(longName.name), std::string(63, 'n'));  // shown text: cut
  EXPECT_STREQ(longName.desc, "d");
}

TEST(RecordPatterns, FilesObjectsExecutesDirectories) {
  FileRecord file{};
  EXPECT_TRUE(QsParseFile("FILE;1;ALPHA.INI;<INSTALLDEST>\\ALPHA.INI;20000;ignored", &file));
  EXPECT_EQ(file.flags, 1u);
  EXPECT_STREQ(file.name, "ALPHA.INI");
  EXPECT_EQ(file.target, "<INSTALLDEST>\\ALPHA.INI");
  EXPECT_EQ(file.size, 20000u);

  // The empty name ends the parse, so target and size stay empty although "X" and "5" would have
  // been valid.
  FileRecord empty{};
  EXPECT_FALSE(QsParseFile("FILE;0;;X;5", &empty));
  EXPECT_STREQ(empty.name, "");
  EXPECT_EQ(empty.target, "");
  EXPECT_EQ(empty.size, 0u);

  // The pattern wants the ";" right after FILE. QsClassifyLine is looser and sorts "FILEX;" under
  // files, so it is this parse that turns such a line away.
  FileRecord prefix{};
  EXPECT_FALSE(QsParseFile("FILEX;0;A;B;1", &prefix));
  EXPECT_STREQ(prefix.name, "");

  // A path that does not fit fails its field instead of being cut.
  FileRecord longTarget{};
  std::string line = "FILE;0;A;" + std::string(QS_PATH_SIZE, 't') + ";1";
  EXPECT_FALSE(QsParseFile(line.c_str(), &longTarget));
  EXPECT_EQ(longTarget.target, "");
  EXPECT_STREQ(longTarget.name, "A");

  // Quotes around the setup string let it contain ";" without ending the field, and they are not
  // part of the stored value.
  ObjectRecord object{};
  EXPECT_TRUE(QsParseObject("OBJECT;WPProgram;Alpha;\"EXENAME=X;STARTUPDIR=Y\";<WP_DESKTOP>", &object));
  EXPECT_STREQ(object.classname, "WPProgram");
  EXPECT_STREQ(object.objtitle, "Alpha");
  EXPECT_STREQ(object.setupstr, "EXENAME=X;STARTUPDIR=Y");
  EXPECT_STREQ(object.location, "<WP_DESKTOP>");

  // The parameters are the last field and take the rest of the line, including any ";".
  ExecRecord execute{};
  EXPECT_TRUE(QsParseExecute("EXECUTE;E.EXE;a;b", &execute));
  EXPECT_STREQ(execute.program, "E.EXE");
  EXPECT_STREQ(execute.params, "a;b");

  DirRecord directory{};
  EXPECT_TRUE(QsParseDirectory("DIRECTORY;<INSTALLDEST>\\SAMPLES", &directory));
  EXPECT_EQ(directory.path, "<INSTALLDEST>\\SAMPLES");
}

// The "#" is looked at before the keywords, so a component line behind it is a comment. Keywords
// must stand at the very start of the line, which one leading blank already breaks.
TEST(LineKinds, FirstRuleWins) {
  EXPECT_EQ(QsClassifyLine("#COMPONENT;1;1;1;a;b"), QS_LINE_COMMENT);
  EXPECT_EQ(QsClassifyLine("---"), QS_LINE_END);
  EXPECT_EQ(QsClassifyLine(" COMPONENT;1;1;1;a;b"), QS_LINE_OTHER);
  EXPECT_EQ(QsClassifyLine("FILEX;"), QS_LINE_FILE);
  EXPECT_EQ(QsClassifyLine("component;1"), QS_LINE_OTHER);  // case matters
  EXPECT_EQ(QsClassifyLine(""), QS_LINE_OTHER);
}

// A record belongs to the latest owner of its kind: FILE lines go to the component before them,
// even with an OPTION in between, and EXECUTE goes to the option. The DIRECTORY ahead of any owner
// is dropped, and nothing after "---" is loaded.
TEST_F(Script, ListsKeepFileOrderAndOwners) {
  ASSERT_EQ(LoadScript("Alpha Writer\r\n1.0\r\n"
                       "DIRECTORY;before any owner\n"
                       "COMPONENT;1;7;10;First;one\n"
                       "FILE;0;A;<INSTALLDEST>\\A;4\n"
                       "OPTION;Opt one\n"
                       "EXECUTE;E.EXE;x\n"
                       "COMPONENT;2;5;6;Second;two\n"
                       "FILE;0;B;<INSTALLDEST>\\B;6\n"
                       "FILE;0;C;<INSTALLDEST>\\C;0\n"
                       "OPTION;Opt two\n"
                       "---\n"
                       "COMPONENT;3;7;1;After the end;x\n"),
            0);
  EXPECT_STREQ(prodname, "Alpha Writer");
  EXPECT_STREQ(prodversion, "1.0");
  EXPECT_STREQ(title, "Alpha Writer Setup");
  ASSERT_NE(comp, nullptr);
  EXPECT_STREQ(comp->name, "First");
  EXPECT_EQ(comp->dirs, nullptr);
  ASSERT_NE(comp->files, nullptr);
  EXPECT_STREQ(comp->files->name, "A");
  ASSERT_NE(comp->next, nullptr);
  EXPECT_STREQ(comp->next->files->next->name, "C");
  EXPECT_EQ(comp->next->next, nullptr);
  ASSERT_NE(opt, nullptr);
  EXPECT_STREQ(opt->executes->program, "E.EXE");
  EXPECT_STREQ(opt->next->name, "Opt two");
}

TEST_F(Script, LoadErrors) {
  EXPECT_EQ(LoadScript(""), QS_LOAD_NO_NAME);
  // The reset is followed by setting insfile and tempdir again, as the next load needs to know
  // where the script and the temporary directory are.
  QsResetState();
  ASSERT_TRUE(QsCopyWhole(insfile, sizeof insfile, (scratch_ / "tmp/setup.ins").c_str()));
  ASSERT_TRUE(QsCopyWhole(tempdir, sizeof tempdir, (scratch_ / "tmp").c_str()));
  EXPECT_EQ(LoadScript("Only a name\n"), QS_LOAD_NO_VERSION);
  // Both the archive's entry and the extracted copy are removed, so the loader has nowhere to take
  // the script from. The user is told with exactly one box.
  unlink((scratch_ / "archive/setup.ins").c_str());
  unlink(insfile);
  StartCapture({});
  EXPECT_EQ(QsLoadData(), QS_LOAD_EXTRACT_FAILED);
  std::vector<std::string> lines = StopCapture();
  EXPECT_EQ(Matching(lines, "box: ").size(), 1u);
  // A product with no components or options is a valid script: the load succeeds and both lists
  // stay null.
  EXPECT_EQ(LoadScript("P\n1\n---\n"), 0);
  EXPECT_EQ(comp, nullptr);
  EXPECT_EQ(opt, nullptr);
}

TEST_F(Script, LongProductNameWithCrLfKeepsTheVersion) {
  // 254 characters with "\r\n" make 256. A reader taking the line in pieces of 255 would leave the
  // "\n" over and take it for the version line.
  std::string name(254, 'N');
  ASSERT_EQ(LoadScript(name + "\r\n2.5\r\n---\r\n"), 0);
  EXPECT_EQ(std::string(prodname), name);
  EXPECT_STREQ(prodversion, "2.5");
}

// Writes the user profile below the given home directory, with text as its content.
void WriteProfile(const std::string &home, const std::string &text) {
  testing_support::MakeDirs(home + "/.config/veltrane");
  testing_support::WriteFile(home + "/.config/veltrane/user.ini", text);
}

// The section must carry the product's name: [Other] alone gives no upgrade and the default
// directory. older is 1 when the script's version is below the installed one, as with 2.9 over
// 2.10; without a recorded version it stays 0. Only types 1, 2 and 4 are taken over, and other
// values fall back to 1.
TEST_F(Script, ProfileGivesUpgradeOlderAndType) {
  struct Case {
    const char *profile;
    const char *version;
    int upgrade, older, type;
    const char *dest;
  };
  const Case cases[] = {
      {"", "1.0", 0, 0, 1, "C:\\Veltrane\\"},
      {"[P]\nInstallRoot=D:\\APPS\\X\nInstallVersion=2.9\nInstallType=4\n", "2.10", 1, 0, 4, "D:\\APPS\\X"},
      {"[P]\nInstallRoot=D:\\X\nInstallVersion=2.10\nInstallType=2\n", "2.9", 1, 1, 2, "D:\\X"},
      {"[P]\nInstallRoot=D:\\X\nInstallVersion=1.0\n", "1.0", 1, 0, 1, "D:\\X"},
      {"[P]\nInstallRoot=D:\\X\nInstallVersion=1.0a\n", "1.0", 1, 1, 1, "D:\\X"},
      {"[P]\nInstallRoot=D:\\X\nInstallType=0\n", "1.0", 1, 0, 1, "D:\\X"},   // 0 counts as missing
      {"[P]\nInstallRoot=D:\\X\nInstallType=3\n", "1.0", 1, 0, 1, "D:\\X"},   // so does 3
      {"[P]\nInstallRoot=D:\\X\nInstallType=two\n", "1.0", 1, 0, 1, "D:\\X"},
      {"[Other]\nInstallRoot=D:\\X\nInstallVersion=9\n", "1.0", 0, 0, 1, "C:\\Veltrane\\"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.profile);
    // Each row starts from reset globals, so upgrade, older and dest cannot carry over, and the
    // profile is written before LoadScript because the load looks it up.
    QsResetState();
    ASSERT_TRUE(QsCopyWhole(insfile, sizeof insfile, (scratch_ / "tmp/setup.ins").c_str()));
    ASSERT_TRUE(QsCopyWhole(tempdir, sizeof tempdir, (scratch_ / "tmp").c_str()));
    WriteProfile(Home(), row.profile);
    ASSERT_EQ(LoadScript(std::string("P\n") + row.version + "\n---\n"), 0);
    EXPECT_EQ(upgrade, row.upgrade);
    EXPECT_EQ(older, row.older);
    EXPECT_EQ(itype, row.type);
    EXPECT_STREQ(dest, row.dest);
  }
}

// Runs of digits compare by value and other characters one by one: 10 is above 9 in "2.10", and
// "1.02" equals "1.2". When one text ends first it is the lower, so "1.0" comes before "1.0a". The
// number of twenty nines is more than 64 bits hold and must still come out above 1.
TEST(Versions, DigitsCompareAsNumbers) {
  struct Case {
    const char *a, *b;
    int order;
  };
  for (const Case &row : {Case{"2.10", "2.9", 1}, Case{"2.9", "2.10", -1}, Case{"1.0", "1.0", 0},
                          Case{"1.0", "1.0a", -1}, Case{"2.1", "2.10", -1}, Case{"1.02", "1.2", 0},
                          Case{"10", "9", 1}, Case{"1.0b", "1.0a", 1}, Case{"", "1", -1},
                          Case{"99999999999999999999", "1", 1}, Case{"v2", "v10", -1}}) {
    int order = QsCompareVersions(row.a, row.b);
    // Reduces the result to -1, 0 or 1, since only its sign is compared.
    EXPECT_EQ((order > 0) - (order < 0), row.order) << row.a << " vs " << row.b;
  }
}

}  // namespace

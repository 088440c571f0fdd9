// End-to-end tests of products packed as trees: entry names with folders,
// bare base names in FILE records, TREE lines, symbolic links in a product's
// folders, and the checks of mksetup's inputs (the output, the stub). mksetup
// and the setup run as real processes, the setup with HOME, the XDG
// directories and TMP inside a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "built_programs.h"
#include "program.h"
#include "tempdir.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::ModeOf;
using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::kMksetup;

namespace {

// Each test packs a product into prod.run and then runs that file, so the pack methods must come
// before Setup and Listed. The script, product folders, home and TMP share one scratch directory.
// GoogleTest builds a new fixture for each test, but runs inside one test see what earlier runs
// left there.
class ProductTest : public ::testing::Test {
 protected:
  std::string path(const std::string &relative) const { return scratch_ / relative; }
  std::string home() const { return scratch_ / "home"; }
  // The default destination of a setup for product Prod. Drive C is mapped to the home directory
  // by ARQ_DRIVE_C, so the folder appears directly below home.
  std::string installed(const std::string &relative) const { return home() + "/Veltrane/Prod/" + relative; }

  void Write(const std::string &relative, const std::string &content, mode_t mode = 0644) {
    std::string full = path(relative);
    // The parent folder is cut off at the last slash, so product/a/README creates product/a first.
    // Tests can thus write nested files without preparing their folders.
    MakeDirs(full.substr(0, full.rfind('/')));
    WriteFile(full, content, mode);
  }

  // Writes the script (product Prod) and runs mksetup with the arguments after it.
  ProgramResult Pack(const std::string &script, const std::vector<std::string> &arguments) {
    Write("setup.ins", script);
    std::vector<std::string> all{"--script", path("setup.ins")};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // SOURCE_DATE_EPOCH is the usual way to give a build tool a fixed time instead of the clock.
    // No -o is added here, because --print-script runs without an output and other tests choose
    // their own.
    return RunProgram(kMksetup, all, {{"SOURCE_DATE_EPOCH", "1700000000"}});
  }

  ProgramResult PackTo(const std::string &script, const std::vector<std::string> &inputs) {
    // The output is prod.run, the file that Setup runs. The inputs are handed on unchanged, so a
    // caller may put options such as --stub among them.
    std::vector<std::string> arguments{"-o", path("prod.run")};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return Pack(script, arguments);
  }

  ProgramResult Setup(const std::vector<std::string> &arguments) { return SetupOf("prod.run", arguments); }

  // Runs a setup file of the scratch directory with HOME, the XDG directories and TMP inside it.
  ProgramResult SetupOf(const std::string &file, const std::vector<std::string> &arguments) {
    // Creating the folders on each call lets a test delete home between runs. If it does not, a
    // second setup finds the profile and files of the first, which the tests with two products
    // rely on.
    MakeDirs(home());
    MakeDirs(path("tmp"));
    return RunProgram(path(file), arguments,
                      {{"HOME", home()}, {"ARQ_DRIVE_C", home()}, {"XDG_CONFIG_HOME", home() + "/.config"},
                       {"XDG_DATA_HOME", home() + "/.local/share"}, {"XDG_DESKTOP_DIR", home() + "/Desktop"},
                       {"TMP", path("tmp")}});
  }

  // The entry names of prod.run, in stored order.
  std::vector<std::string> Listed() {
    ProgramResult list = Setup({"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    std::vector<std::string> names;
    std::istringstream lines(list.out);
    // The first ten characters are skipped whatever they hold, then any blanks, and the rest of
    // the line is the name. Each line needs a nonblank character from index 10 on; otherwise the
    // search gives npos and substr throws std::out_of_range.
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.find_first_not_of(' ', 10)));
    return names;
  }

  TempDir scratch_;
};

// True when mksetup reported no problem and no warning (a note may stand).
bool Clean(const std::string &err) {
  // The colons and blanks are part of the search, so that only the tool's message form counts and
  // not a file that merely has one of these words in its name.
  return err.find(": warning: ") == std::string::npos && err.find(": error: ") == std::string::npos;
}

// A script for product Prod with one component that holds the records given.
std::string ScriptWith(const std::string &records, uint32_t size) {
  return "Prod\n1.0\nCOMPONENT;1;7;" + std::to_string(size) + ";Files;The files.\nDIRECTORY;<INSTALLDEST>\n" + records +
         "---\nBEGINLEGALAGREEMENT\nTerms.\nENDLEGALAGREEMENT\nBEGINREADME\nRead me.\nENDREADME\n";
}

// A folder given as input names its files by their path below it, while a file given directly is
// named by its base name: extra/solo.txt becomes solo.txt. The two READMEs differ in content and
// length, so mixing them up would show.
TEST_F(ProductTest, FilesBelowADirectoryAreNamedByTheirPathBelowIt) {
  Write("product/a/README", "first");
  Write("product/b/README", "second");
  Write("product/top.txt", "top");
  Write("extra/solo.txt", "solo");
  std::string records =
      "DIRECTORY;<INSTALLDEST>\\a\nDIRECTORY;<INSTALLDEST>\\b\n"
      "FILE;0;a/README;<INSTALLDEST>\\a\\README;5\n"
      "FILE;0;b\\README;<INSTALLDEST>\\b\\README;6\n"  // the local form names the same entry
      "FILE;0;top.txt;<INSTALLDEST>\\top.txt;3\n"
      "FILE;0;solo.txt;<INSTALLDEST>\\solo.txt;4\n";
  ProgramResult packed = PackTo(ScriptWith(records, 18), {path("product"), path("extra/solo.txt")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(Clean(packed.err)) << packed.err;
  // The script is stored first, then the entries in the order of the inputs, with folders written
  // with forward slashes even where the record used a backslash.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"setup.ins", "a/README", "b/README", "top.txt", "solo.txt"}));
  ProgramResult run = Setup({"--unattended"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(installed("a/README")), "first");
  EXPECT_EQ(ReadFile(installed("b/README")), "second");
  EXPECT_EQ(ReadFile(installed("top.txt")), "top");
  EXPECT_EQ(ReadFile(installed("solo.txt")), "solo");
  // --extract keeps the folders, so the two READMEs stay apart.
  ProgramResult extracted = Setup({"--extract", path("unpacked")});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(ReadFile(path("unpacked/a/README")), "first");
  EXPECT_EQ(ReadFile(path("unpacked/b/README")), "second");
  // Three runs have used TMP by now: the listing, the install and the extraction. An entry left by
  // one of them would show here.
  EXPECT_EQ(ListDir(path("tmp")), std::vector<std::string>{}) << "the private directory is gone, folders and all";
}

// UNIQUE.TXT has to find lib/deep/unique.txt, so the base name is matched without regard to case
// or folder. The base name flat.txt fits two entries, but one of them has it as its whole name and
// is taken. The sizes 6, 4 and 5 give the 15 of the component.
TEST_F(ProductTest, ABareBaseNameFindsTheOneEntryWithThatBaseName) {
  Write("product/lib/deep/unique.txt", "unique");
  Write("product/flat.txt", "flat");
  Write("product/sub/flat.txt", "below");  // a whole-name match wins over a base name
  std::string records =
      "FILE;0;UNIQUE.TXT;<INSTALLDEST>\\unique.txt;6\n"
      "FILE;0;flat.txt;<INSTALLDEST>\\flat.txt;4\n"
      "FILE;0;sub/flat.txt;<INSTALLDEST>\\below.txt;5\n";
  ProgramResult packed = PackTo(ScriptWith(records, 15), {path("product")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  ProgramResult run = Setup({"--unattended"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(installed("unique.txt")), "unique");
  EXPECT_EQ(ReadFile(installed("flat.txt")), "flat");
  EXPECT_EQ(ReadFile(installed("below.txt")), "below");
}

TEST_F(ProductTest, ABareBaseNameOfSeveralEntriesIsAProblemThatNamesThem) {
  Write("product/a/README", "1");
  Write("product/b/README", "2");
  ProgramResult packed = PackTo(ScriptWith("FILE;0;README;<INSTALLDEST>\\README;1\n", 1), {path("product")});
  EXPECT_EQ(packed.status, 1);
  EXPECT_NE(packed.err.find("setup.ins:5: error: FILE entry README could be any of a/README, b/README"),
            std::string::npos)
      << packed.err;
  EXPECT_FALSE(Exists(path("prod.run")));
}

TEST_F(ProductTest, NamesClashOnlyWithinOneFolder) {
  struct Case {
    std::vector<std::string> files;   // below product/ (the first input)
    std::vector<std::string> inputs;  // more inputs, below the scratch directory
    int status;
    const char *message;
  };
  // Each row gives files, further inputs, the exit status and a part of the message. Equal base
  // names in different folders are fine, as in the second row, but names that differ only in case
  // clash, whether in the file part or in the folder part. The third row clashes because a file
  // passed directly loses its folder: other/README becomes README.
  const Case cases[] = {
      {{"x/Read.me", "x/READ.ME"}, {}, 1, "differs from that of"},
      {{"a/README", "b/readme", "README"}, {}, 0, ""},
      {{"README"}, {"other/README"}, 1, "the entry name README is also that of"},  // identical, not "in case"
      {{"Doc/x", "doc/x"}, {}, 1, "differs from that of"},                         // the same entry to the engine
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.files.front() + " " + row.message);
    // The rows share one scratch directory, so files of the row before would otherwise be packed
    // too and could cause a clash of their own.
    std::filesystem::remove_all(path("product"));
    std::filesystem::remove_all(path("other"));
    std::vector<std::string> inputs{path("product")};
    for (const std::string &file : row.files) Write("product/" + file, file);
    for (const std::string &input : row.inputs) {
      Write(input, input);
      inputs.push_back(path(input));
    }
    ProgramResult packed = PackTo("Prod\n1.0\n---\n", inputs);
    EXPECT_EQ(packed.status, row.status) << packed.err;
    // For the row that succeeds the message is empty. Searching for an empty string gives position
    // 0, not npos, so the check passes there and only the status decides.
    EXPECT_NE(packed.err.find(row.message), std::string::npos) << packed.err;
  }
}

TEST_F(ProductTest, TreeLinesBecomeDirectoryAndFileRecordsWithTheComponentSize) {
  // The contents are chosen for their lengths: 6, 3 and 1 bytes here, 5 in extra.txt and 12 in the
  // second README. The expected component sizes below are sums of these, so changing a text means
  // changing the expected script as well.
  Write("files/doc/README", "readme");
  Write("files/doc/sub/run.sh", "sh\n", 0755);
  Write("files/doc/sub/private", "p", 0444);
  MakeDirs(path("files/doc/empty"));
  Write("other/doc/README", "other readme");  // a second folder of the same name
  // The first component declares size 0 and the second 999, and both must be replaced. The first
  // TREE target ends in a backslash, which has to disappear from the records. An ordinary FILE
  // record follows the first TREE line and must stay behind the records made from it.
  std::string script =
      "Prod\n1.0\n# The documents.\nCOMPONENT;1;7;0;Docs;All the docs.\nTREE;files/doc;<INSTALLDEST>\\doc\\\n"
      "FILE;0;extra.txt;<INSTALLDEST>\\extra.txt;5\n"
      "COMPONENT;2;7;999;More;More docs.\nTREE;" + path("other/doc") + ";<INSTALLDEST>\\more\n"
      "---\nBEGINLEGALAGREEMENT\nTerms.\nENDLEGALAGREEMENT\nBEGINREADME\nRead me.\nENDREADME\n";
  Write("extra/extra.txt", "extra");
  ProgramResult printed = Pack(script, {"--print-script", path("extra")});
  ASSERT_EQ(printed.status, 0) << printed.err;
  // The first size is 6 + 1 + 3 + 5 = 15, the FILE record included; the second is 12. Each tree
  // gives its directories first, sorted, then its files, also sorted. Entry names start with the
  // last folder of the source; since doc is taken, the second tree gets doc-2, while its target
  // stays more.
  EXPECT_EQ(printed.out,
            "Prod\n1.0\n# The documents.\nCOMPONENT;1;7;15;Docs;All the docs.\n"
            "DIRECTORY;<INSTALLDEST>\\doc\n"
            "DIRECTORY;<INSTALLDEST>\\doc\\empty\n"
            "DIRECTORY;<INSTALLDEST>\\doc\\sub\n"
            "FILE;0;doc/README;<INSTALLDEST>\\doc\\README;6\n"
            "FILE;0;doc/sub/private;<INSTALLDEST>\\doc\\sub\\private;1\n"
            "FILE;0;doc/sub/run.sh;<INSTALLDEST>\\doc\\sub\\run.sh;3\n"
            "FILE;0;extra.txt;<INSTALLDEST>\\extra.txt;5\n"
            "COMPONENT;2;7;12;More;More docs.\n"
            "DIRECTORY;<INSTALLDEST>\\more\n"
            "FILE;0;doc-2/README;<INSTALLDEST>\\more\\README;12\n"
            "---\nBEGINLEGALAGREEMENT\nTerms.\nENDLEGALAGREEMENT\nBEGINREADME\nRead me.\nENDREADME\n");
  EXPECT_FALSE(Exists(path("prod.run"))) << "--print-script writes nothing";

  // Only the folder with extra.txt is passed as input. The files of the trees are packed because
  // the TREE lines name their folders.
  ProgramResult packed = Pack(script, {"-o", path("prod.run"), path("extra")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(Clean(packed.err)) << "the filled-in sizes match: " << packed.err;
  ProgramResult extracted = Setup({"--extract", path("unpacked")});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // What --print-script showed must be byte for byte what a real packing stores, so the option can
  // be relied on as a preview.
  EXPECT_EQ(ReadFile(path("unpacked/setup.ins")), printed.out) << "the stored script is the expanded one";
  ProgramResult run = Setup({"--unattended"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(ReadFile(installed("doc/README")), "readme");
  EXPECT_EQ(ReadFile(installed("doc/sub/run.sh")), "sh\n");
  // The modes come from the source files: 0755 for the script and 0444 for the read-only file. The
  // empty folder checked next has no file to bring it along and exists only through its DIRECTORY
  // record.
  EXPECT_EQ(ModeOf(installed("doc/sub/run.sh")), 0755u);
  EXPECT_EQ(ModeOf(installed("doc/sub/private")), 0444u);
  EXPECT_TRUE(std::filesystem::is_directory(installed("doc/empty")));
  EXPECT_EQ(ReadFile(installed("more/README")), "other readme");
}

TEST_F(ProductTest, TreeLinesThatCannotBeExpandedAreProblems) {
  Write("files/doc/a;b", "x");
  Write("files/ok/file", "x");
  struct Case {
    const char *records;  // after line 2
    const char *message;
  };
  const Case cases[] = {
      {"TREE;files/ok;<INSTALLDEST>\\ok\nCOMPONENT;1;7;0;C;d\n", "setup.ins:3: error: a TREE line before any COMPONENT"},
      {"COMPONENT;1;7;0;C;d\nTREE;files/missing;<INSTALLDEST>\\m\n", "setup.ins:4: error: TREE source"},
      {"COMPONENT;1;7;0;C;d\nTREE;files/ok\n", "setup.ins:4: error: a TREE line reads TREE;SOURCE-FOLDER;TARGET"},
      {"COMPONENT;1;7;0;C;d\nTREE;files/doc;<INSTALLDEST>\\doc\n", "a;b: error: the name holds \";\""},
      {"COMPONENT;1;7;0\nTREE;files/ok;<INSTALLDEST>\\ok\n", "setup.ins:3: error: the COMPONENT line has no size field"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.records);
    ProgramResult packed = PackTo(std::string("Prod\n1.0\n") + row.records + "---\n", {});
    EXPECT_EQ(packed.status, 1);
    EXPECT_NE(packed.err.find(row.message), std::string::npos) << packed.err;
    EXPECT_FALSE(Exists(path("prod.run")));
  }
}

TEST_F(ProductTest, SymbolicLinksInAProductFolder) {
  struct Case {
    const char *name;    // the link, below product/
    std::string target;  // what it points to
    int status;
    const char *message;
  };
  // This file lies beside product/, so removing product/ for each row leaves it in place as the
  // target of the link that leads out.
  Write("outside.txt", "outside");
  const Case cases[] = {
      {"inside-link", "real.txt", 0, "warning: a symbolic link to real.txt: packed as a copy of that file's content"},
      {"leaves", path("outside.txt"), 1, "outside"},
      {"loop", "..", 1, "a symbolic link to the folder"},   // an ancestor: refused, the walk ends
      {"self", ".", 1, "a symbolic link to the folder"},
      {"dangling", "nothing-here", 1, "a symbolic link that leads nowhere"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(path("product"));
    Write("product/real.txt", "real");
    // A relative target is resolved from the folder that holds the link: real.txt is its
    // neighbour, the dot is product/ itself and the two dots are the scratch directory above it.
    ASSERT_EQ(symlink(row.target.c_str(), path(std::string("product/") + row.name).c_str()), 0);
    // A refused link gets no FILE record, which leaves size 4. The accepted one is installed as a
    // second copy of the same 4 bytes, hence 8.
    std::string records = "FILE;0;real.txt;<INSTALLDEST>\\real.txt;4\n";
    if (row.status == 0) records += std::string("FILE;0;") + row.name + ";<INSTALLDEST>\\copy.txt;4\n";
    ProgramResult packed = PackTo(ScriptWith(records, row.status == 0 ? 8 : 4), {path("product")});
    EXPECT_EQ(packed.status, row.status) << packed.err;
    EXPECT_NE(packed.err.find(row.message), std::string::npos) << packed.err;
    EXPECT_NE(packed.err.find(row.name), std::string::npos) << "the link is named: " << packed.err;
    if (row.status != 0) continue;
    ProgramResult run = Setup({"--unattended"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(installed("copy.txt")), "real");
    struct stat status {};
    // lstat looks at the entry itself. With stat, a link to a regular file would also pass the
    // check for a regular file.
    ASSERT_EQ(lstat(installed("copy.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "installed as a file, not a link";
  }
}

TEST_F(ProductTest, AnOutputThatIsAnInputIsRefused) {
  Write("product/data.txt", "data");
  std::string script = ScriptWith("FILE;0;data.txt;<INSTALLDEST>\\data.txt;4\n", 4);
  Write("setup.ins", script);
  // A hard link is a second name for the same file, so comparing paths would miss it. The script
  // is written above because the link needs it to exist before Pack writes it.
  ASSERT_EQ(link(path("setup.ins").c_str(), path("script-link").c_str()), 0);
  for (const std::string &output : {path("setup.ins"), path("product/data.txt"), path("script-link")}) {
    SCOPED_TRACE(output);
    ProgramResult packed = Pack(script, {"-o", output, path("product")});
    EXPECT_EQ(packed.status, 1);
    EXPECT_NE(packed.err.find("the output is also the input"), std::string::npos) << packed.err;
    // The exit status alone would not show an input that was cut short before the refusal, so both
    // contents are compared on each round.
    EXPECT_EQ(ReadFile(path("product/data.txt")), "data");
    EXPECT_EQ(ReadFile(path("setup.ins")), script);
  }
}

TEST_F(ProductTest, TheStubMustBeAnElfExecutable) {
  Write("product/data.txt", "data");
  std::string real = ReadFile(ARQ_BINARY_DIR "/setup/quillset");
  Write("text-stub", "not a program\n", 0755);
  Write("script-stub", "#!/bin/sh\nexit 0\n", 0755);
  // Twenty bytes hold the ELF identification, the file type and the machine, but not the rest of
  // the header. A check that reads only those first fields would accept this file.
  Write("cut-stub", real.substr(0, 20), 0755);
  Write("empty-stub", "", 0755);
  std::vector<std::string> stubs{path("text-stub"), path("script-stub"), path("cut-stub"), path("empty-stub")};
  // Both are genuine ELF files, so the magic number is not enough to tell a program from them.
  // They are tried only where this system has them.
  for (const char *system : {"/usr/lib/x86_64-linux-gnu/crt1.o", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
    if (Exists(system)) stubs.push_back(system);  // an object and a library
  for (const std::string &stub : stubs) {
    SCOPED_TRACE(stub);
    ProgramResult packed =
        PackTo(ScriptWith("FILE;0;data.txt;<INSTALLDEST>\\data.txt;4\n", 4), {"--stub", stub, path("product")});
    // A bad stub ends with status 2, unlike problems in the script or the inputs, which end with 1
    // in the tests above.
    EXPECT_EQ(packed.status, 2);
    EXPECT_NE(packed.err.find("is not an ELF executable"), std::string::npos) << packed.err;
    EXPECT_FALSE(Exists(path("prod.run")));
  }
  // The same script and input with the real setup program must pack, which shows that the refusals
  // above came from the stub alone.
  ProgramResult packed = PackTo(ScriptWith("FILE;0;data.txt;<INSTALLDEST>\\data.txt;4\n", 4),
                                {"--stub", ARQ_BINARY_DIR "/setup/quillset", path("product")});
  EXPECT_EQ(packed.status, 0) << packed.err;
}

TEST_F(ProductTest, UnnamedFilesAndMissingTextsAreWarnedAbout) {
  // The mode 0600 causes the warning about permissions checked below; the file that no record
  // names causes another, and the script without texts the last two. Packing must still succeed,
  // as warnings do not change the status.
  Write("product/named.txt", "n", 0600);
  Write("product/forgotten.txt", "f");
  ProgramResult packed =
      PackTo("Prod\n1.0\nCOMPONENT;1;7;1;C;d\nFILE;0;named.txt;<INSTALLDEST>\\named.txt;1\n---\n", {path("product")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_NE(packed.err.find("forgotten.txt: warning: packed as forgotten.txt, but no FILE record names it"),
            std::string::npos)
      << packed.err;
  EXPECT_EQ(packed.err.find("named.txt: warning: packed"), std::string::npos) << packed.err;
  // Others could read a private file once installed: said at packing.
  EXPECT_NE(packed.err.find("named.txt: warning: mode 0600 is installed as 0644"), std::string::npos) << packed.err;
  EXPECT_NE(packed.err.find("warning: no license (BEGINLEGALAGREEMENT ... ENDLEGALAGREEMENT): the License panel shows "
                            "an empty text"),
            std::string::npos)
      << packed.err;
  EXPECT_NE(packed.err.find("warning: no readme"), std::string::npos) << packed.err;
}

// ---------------------------------------------------------------------------
// The destination as people type and read it
// ---------------------------------------------------------------------------
class DestinationTest : public ProductTest {
 protected:
  // Packs prod.run before each test of this fixture. A failed ASSERT here keeps GoogleTest from
  // running the test body, so no test starts without a setup file.
  void SetUp() override {
    Write("product/data.txt", "data");
    // With an option, so that the installation is recorded in the profile.
    ProgramResult packed =
        PackTo(ScriptWith("FILE;0;data.txt;<INSTALLDEST>\\data.txt;4\nOPTION;Nothing more to do.\n", 4), {path("product")});
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  std::string profile() const { return home() + "/.config/veltrane/user.ini"; }
  // Runs the setup with a response file: confirm, Welcome, License, Readme, then the actions.
  ProgramResult Respond(const std::string &actions) {
    // These four presses lead up to the Destination panel, so the actions given start there. They
    // may end before the last panel: the test that answers only Next and Yes still expects status
    // 0.
    Write("answers.txt", "press Yes\npress Next\npress Yes\npress Next\n" + actions);
    return Setup({"--response", path("answers.txt")});
  }
};

TEST_F(DestinationTest, HostPathsAreTypedAndShownAndTheProfileKeepsTheDriveForm) {
  struct Case {
    std::string typed;      // in the Destination field
    std::string installed;  // the host directory
    std::string recorded;   // InstallRoot in the profile (drive form, as before)
  };
  std::string elsewhere = path("elsewhere/alpha");
  // A path outside the folder mapped as drive C is recorded under Z:, with the whole host path
  // behind it. For example, /tmp/x/elsewhere/alpha becomes Z:\tmp\x\elsewhere\alpha.
  std::string elsewhereLocal = "Z:" + elsewhere;
  for (char &c : elsewhereLocal) c = c == '/' ? '\\' : c;
  // Home is drive C here, so both ways of writing a path below it give a C: form in the profile.
  // The slash typed at the end of the second path must be gone from the shown and the recorded
  // form.
  const Case cases[] = {
      {"~/apps/alpha", home() + "/apps/alpha", "C:\\apps\\alpha"},
      {home() + "/tools/alpha/", home() + "/tools/alpha", "C:\\tools\\alpha"},
      {elsewhere, elsewhere, elsewhereLocal},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.typed);
    // The profile lies below home, so this removes the record of the previous row as well as its
    // files. Setup creates home again.
    std::filesystem::remove_all(home());
    ProgramResult run = Respond("type " + row.typed + "\npress Next\npress Next\nshow\n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(row.installed + "/data.txt"), "data");
    EXPECT_NE(run.out.find("Install directory: " + row.installed + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Install directory: C:"), std::string::npos) << "no drive form is shown";
    EXPECT_NE(ReadFile(profile()).find("InstallRoot=" + row.recorded + "\n"), std::string::npos) << ReadFile(profile());
  }
}

TEST_F(DestinationTest, AFolderOfAnotherProductIsNotMergedSilently) {
  // The record is written by hand, with the same folder that Prod takes by default. Beta Tool
  // needs no setup of its own for this.
  Write("home/.config/veltrane/user.ini", "[Beta Tool]\nInstallRoot=C:\\Veltrane\\Prod\nInstallVersion=2\n");
  Write("home/Veltrane/Prod/beta.txt", "beta's");
  ProgramResult unattended = Setup({"--unattended"});
  // An unattended run has nobody to answer the question, so it must stop with status 2 and print
  // the question instead of assuming Yes.
  EXPECT_EQ(unattended.status, 2) << unattended.out;
  EXPECT_NE(unattended.out.find("The directory " + home() + "/Veltrane/Prod already holds the files of Beta Tool.  "
                                "Do you want to install Prod there as well?"),
            std::string::npos)
      << unattended.out;
  EXPECT_EQ(ListDir(home() + "/Veltrane/Prod"), std::vector<std::string>{"beta.txt"}) << "nothing was added";
  // Asked and answered Yes, it installs there.
  ProgramResult answered = Respond("press Next\npress Yes\n");
  ASSERT_EQ(answered.status, 0) << answered.out << answered.err;
  EXPECT_EQ(ReadFile(installed("data.txt")), "data");
  EXPECT_EQ(ReadFile(installed("beta.txt")), "beta's");
}

// Without a profile record (another user's profile, one removed) the
// manifest of the finished install tells.
TEST_F(DestinationTest, AFolderWithAnotherProductsManifestIsNotMergedSilently) {
  Write("beta/beta.txt", "beta");
  Write("beta.ins", "Beta Tool\n2\nCOMPONENT;1;7;4;B;d\nDIRECTORY;<INSTALLDEST>\nFILE;0;beta.txt;<INSTALLDEST>\\beta.txt;4\n---\n");
  // mksetup is called directly because PackTo would overwrite prod.run, which must remain the
  // setup of Prod for the second half of the test.
  ProgramResult packed =
      RunProgram(kMksetup, {"-o", path("beta.run"), "--script", path("beta.ins"), path("beta")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  ProgramResult beta = SetupOf("beta.run", {"--unattended"});
  ASSERT_EQ(beta.status, 0) << beta.out << beta.err;
  ASSERT_EQ(ReadFile(home() + "/Veltrane/Beta/beta.txt"), "beta");
  WriteFile(profile(), "");  // only the manifest tells of Beta now
  // Prod would go to its own default folder, so the target is set to the one Beta occupies. With
  // the profile emptied, the refusal can only come from what Beta's install left behind.
  ProgramResult run = Setup({"--unattended", "--target", home() + "/Veltrane/Beta"});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("already holds the files of Beta Tool."), std::string::npos) << run.out;
  EXPECT_FALSE(Exists(home() + "/Veltrane/Beta/data.txt"));
}

// The real reason on the Destination panel, not a copy message per file.
// Root may write anywhere, so as root the setup runs as the user nobody.
TEST_F(DestinationTest, ADestinationBelowAnUnwritableDirectoryIsRefusedWithTheReason) {
  MakeDirs(path("locked"));
  MakeDirs(home());
  MakeDirs(path("tmp"));
  // Mode 0555 lets the directory be entered and listed but not written to, so creating app in it
  // has to fail.
  chmod(path("locked").c_str(), 0555);
  std::vector<std::string> command;
  if (geteuid() == 0) {
    // The unprivileged user must be able to pass through the scratch directory to reach prod.run,
    // and must own home and TMP to write there. Otherwise the setup could fail for a reason other
    // than the locked directory.
    chmod(scratch_.path().c_str(), 0755);
    for (const std::string &owned : {home(), path("tmp")}) ASSERT_EQ(chown(owned.c_str(), 65534, 65534), 0);
    command = {"--reuid=65534", "--regid=65534", "--clear-groups", path("prod.run")};
  }
  std::vector<std::string> arguments{"--unattended", "--target", path("locked/app")};
  // As root the list starts with the options of setpriv and the path of prod.run; otherwise it is
  // empty and prod.run is started directly. In both cases the setup receives the same arguments.
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProgramResult run = RunProgram(geteuid() == 0 ? "/usr/bin/setpriv" : path("prod.run"), command,
                                 {{"HOME", home()}, {"ARQ_DRIVE_C", home()}, {"XDG_CONFIG_HOME", home() + "/.config"},
                                  {"XDG_DATA_HOME", home() + "/.local/share"}, {"TMP", path("tmp")}});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_NE(run.out.find("Setup cannot create the directory " + path("locked/app") + ": " + path("locked") +
                         " may not be written to (Permission denied)."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Could not copy"), std::string::npos) << run.out;
  EXPECT_EQ(ListDir(path("locked")), std::vector<std::string>{});
  chmod(path("locked").c_str(), 0755);
}

// ---------------------------------------------------------------------------
// Response files
// ---------------------------------------------------------------------------
// The response file the README shows: its first code block after the words
// that introduce it.
std::string ReadmeResponseExample() {
  std::string readme = ReadFile(ARQ_SOURCE_DIR "/README.md");
  size_t intro = readme.find("This one installs the sample");
  size_t open = readme.find("```\n", intro);
  size_t close = readme.find("\n```", open + 4);
  // The three results are checked together at the end. A missing introduction makes the later
  // searches meaningless but harmless, and the empty result then fails the first assertion of the
  // caller.
  if (intro == std::string::npos || open == std::string::npos || close == std::string::npos) return {};
  // Four characters are the opening fence with its line break, and the added 1 keeps the line
  // break before the closing fence. With open at 10 and close at 17 the text starts at 14 and is 4
  // long, such as two one-letter lines.
  return readme.substr(open + 4, close - open - 4 + 1);
}

TEST_F(ProductTest, TheReadmesResponseFileRunsAsWritten) {
  std::string example = ReadmeResponseExample();
  // Stops early if the README was reworded so that the block was not found or a different one was
  // taken.
  ASSERT_NE(example.find("untick Samples"), std::string::npos) << example;
  const std::string sample = ARQ_SOURCE_DIR "/examples/alpha-writer";
  ProgramResult packed = RunProgram(kMksetup, {"-o", path("prod.run"), "--script", sample + "/setup.ins", sample + "/files"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  Write("answers.txt", example);
  ProgramResult run = Setup({"--response", path("answers.txt")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The sample goes to Apps/Alpha below home rather than to a folder below Veltrane, so the
  // destination typed in the example must have taken effect.
  EXPECT_EQ(ReadFile(home() + "/Apps/Alpha/alpha.ini"), ReadFile(sample + "/files/alpha.ini"));
  EXPECT_FALSE(Exists(home() + "/Apps/Alpha/samples/letter.txt")) << "Samples was unticked";
  EXPECT_NE(run.out.find("panel: License"), std::string::npos) << run.out;
  // The line break directly after the label shows that a comment behind it in the response file
  // was cut off, together with the blanks before it.
  EXPECT_NE(run.out.find("untick: Samples\n"), std::string::npos) << "comments are no part of a label:\n" << run.out;
  EXPECT_NE(run.out.find("show:"), std::string::npos);
}

}  // namespace

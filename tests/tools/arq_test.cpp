// Tests of the arq command line, run as a program without a terminal: the
// usage checks, the listing table, testing (also past a failed entry, and a
// wrong password that fits the check bytes), extraction with its options,
// refused names, password files, volumes, deleting, and the exit statuses.
// The table of everyday cases is in arq_cases_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "arq_fixture.h"
#include "crypt.h"
#include "json.h"
#include "sha256.h"

using testing_support::ArchiveBytes;
using testing_support::EntryBytes;
using testing_support::EntryFields;
using testing_support::Exists;
using testing_support::Json;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::Stored;
using testing_support::WriteFile;
using testing_support::kArq;

namespace {

const std::string kData = ARQ_TESTDATA;


TEST_F(ArqTest, UsageAndItsErrors) {
  ProgramResult help = Arq({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: arq COMMAND ARCHIVE"), std::string::npos);
  EXPECT_NE(help.out.find("The cipher is the traditional one: it stops casual\nreading, not a determined attacker."),
            std::string::npos)
      << "the usage says the cipher is weak";
  // Help wins over the check for an archive: x without one would otherwise be a usage error.
  EXPECT_EQ(Arq({"x", "--help"}).status, 0);
  // None of these cases creates a.arq, so each message must come from the check of the arguments,
  // before the archive is opened.
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{}, "no command"},
      {{"q", "a.arq"}, "unknown command q"},
      {{"l"}, "no archive named"},
      {{"a", "a.arq"}, "no files named"},
      {{"d", "a.arq"}, "no entries named"},
      {{"l", "a.arq", "-o"}, "option -o does not go with l"},
      {{"x", "a.arq", "-d"}, "option -d needs a value"},
      {{"x", "a.arq", "--password=secret"}, "passwords are not taken on the command line"},
      {{"a", "a.arq", "--password", "secret", "f"}, "passwords are not taken on the command line"},
      {{"a", "a.arq", "--password-prompt", "--password-file", "p", "f"}, "exclude each other"},
  };
  for (const Case &c : cases) {
    ProgramResult result = Arq(c.arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Exactly one newline means that the message stands alone, without the usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << "one line: " << result.err;
  }
}

TEST_F(ArqTest, ListPrintsTheTableWithTotals) {
  EntryFields text = Stored("DOCS/README.TXT", std::string(1000, 'r'));
  text.flags = 0x01;
  // The 250 bytes were never compressed. Listing takes method and sizes from the entry's fields
  // and does not unpack the data, so made-up contents are enough here.
  EntryFields packed = Stored("DATA.BIN", std::string(250, 'd'));
  packed.method = 2;
  packed.originalSize = 1000;
  packed.flags = 0x06;
  packed.time = 1700000000;
  WriteFile(scratch_ / "a.arq", ArchiveBytes({text, packed}));
  ProgramResult result = Arq({"l", "a.arq"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The ratio is packed size over original size: 250 of 1,000 is 25%, and the total, 1,250 of
  // 2,000, is 62.5% and appears as 62%. The time 1700000000 reads 2023-11-14 22:13 because Arq()
  // sets TZ to UTC. Flags 0x01 show as t and 0x06 as be.
  EXPECT_EQ(result.out,
            "         Size        Packed Ratio Method Modified         Flags Name\n"
            "        1,000         1,000  100% stored 2000-01-01 00:00 t     DOCS/README.TXT\n"
            "        1,000           250   25% packed 2023-11-14 22:13 be    DATA.BIN\n"
            "        2,000         1,250   62% 2 entries\n");
  EXPECT_EQ(result.err, "");

  // The pattern finds DOCS/README.TXT although it names no folder and is in lower case.
  ProgramResult selected = Arq({"l", "a.arq", "*.txt"});
  EXPECT_EQ(selected.status, 0);
  EXPECT_NE(selected.out.find("DOCS/README.TXT"), std::string::npos);
  EXPECT_EQ(selected.out.find("DATA.BIN"), std::string::npos);
}

TEST_F(ArqTest, NamesArePrintedSafely) {
  // The names hold an escape sequence, a path that climbs out, a tab, a C1 control, a byte that is
  // not UTF-8, and marks that change direction or have no width. The literal after \x9b is split
  // because a hex escape takes in every hex digit that follows, and the "1" would become part of
  // it.
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("EVIL\x1b[2JNAME", "x"), Stored("../../UP.TXT", "up"),
                                              Stored("OK\tTAB", "t"), Stored("C1\xc2\x9b" "1m", "c"),
                                              Stored("caf\xc3\xa9-\xff.txt", "u"), Stored("invoice\u202etxt.exe", "i"),
                                              Stored("zero\u200bwidth\ufeff\u2066iso\u2069\u2028", "z")}));
  ProgramResult list = Arq({"l", "a.arq"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("EVIL\\x1B[2JNAME"), std::string::npos) << list.out;
  // No raw escape byte may reach the output, where a terminal would act on it.
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
  EXPECT_NE(list.out.find("b!    ../../UP.TXT"), std::string::npos) << "flagged as unsafe";
  EXPECT_NE(list.out.find("OK\\tTAB"), std::string::npos);
  EXPECT_NE(list.out.find("C1\\u009B1m"), std::string::npos) << "a C1 control in UTF-8";
  EXPECT_NE(list.out.find("caf\xc3\xa9-\\xFF.txt"), std::string::npos) << "UTF-8 kept, a stray byte escaped";
  EXPECT_NE(list.out.find("invoice\\u202Etxt.exe"), std::string::npos) << "not shown as invoiceexe.txt";
  EXPECT_NE(list.out.find("zero\\u200Bwidth\\uFEFF\\u2066iso\\u2069\\u2028"), std::string::npos) << list.out;
  ProgramResult json = Arq({"l", "a.arq", "--json"});
  EXPECT_NE(json.out.find("\"name\": \"invoice\\\\u202Etxt.exe\""), std::string::npos) << json.out;

  // Two levels deep, so that ../../UP.TXT taken literally would land in the scratch directory
  // itself. The checks below look there and one level down, in out.
  MakeDirs(scratch_ / "out/deep");
  ProgramResult extract = Arq({"x", "a.arq", "-r", "-d", "out/deep"});
  EXPECT_EQ(extract.status, 1);
  EXPECT_NE(extract.err.find("../../UP.TXT: unsafe name refused"), std::string::npos) << extract.err;
  EXPECT_FALSE(Exists(scratch_ / "UP.TXT"));
  EXPECT_FALSE(Exists(scratch_ / "out/UP.TXT"));
  EXPECT_EQ(extract.err.find('\x1b'), std::string::npos);
}

// arq p takes each entry where it is stored: of two names that a request
// takes alike ("UP.TXT" and "../../UP.TXT", "./A" and "A") the one selected
// (a bare name selects both by their base name), and a name that
// extraction refuses is written, since no file is made.
TEST_F(ArqTest, PrintTakesTheEntrySelectedAmongNamesThatLookAlike) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("UP.TXT", "plain"), Stored("../../UP.TXT", "up"),
                                              Stored("./A", "dotted"), Stored("A", "bare")}));
  struct Case {
    const char *name;
    // The outputs of several entries follow each other with nothing between them, so "plainup" is
    // UP.TXT's "plain" and then ../../UP.TXT's "up".
    const char *out;
  } cases[] = {{"../../UP.TXT", "up"}, {"UP.TXT", "plainup"}, {"./A", "dotted"}, {"A", "dottedbare"}};
  for (const Case &c : cases) {
    ProgramResult printed = Arq({"p", "a.arq", c.name});
    EXPECT_EQ(printed.status, 0) << c.name << ": " << printed.err;
    EXPECT_EQ(printed.out, c.out) << c.name;
  }
  // With no name given, every entry is written in stored order.
  EXPECT_EQ(Arq({"p", "a.arq"}).out, "plainupdottedbare");
  EXPECT_FALSE(Exists(scratch_ / "UP.TXT"));
  ExpectNoLeftovers();
}

// Exit status 2 stands for an archive that could not be read at all, in contrast to status 1 in
// the tests where only some entries or the end of the archive failed.
TEST_F(ArqTest, UnreadableArchive) {
  WriteFile(scratch_ / "junk.arq", "not an archive at all");
  ProgramResult junk = Arq({"l", "junk.arq"});
  EXPECT_EQ(junk.status, 2);
  EXPECT_EQ(junk.err, "arq: junk.arq: damaged entry header\n");
  ProgramResult missing = Arq({"t", "missing.arq"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "arq: missing.arq: no such file or directory\n") << "the system's reason";
  EXPECT_EQ(Arq({"x", kData + "/host_300k.exe"}).status, 2);
}

// The entries read before the damage are still listed with their total on standard output; the
// damage goes to standard error and makes the status 1, not 2.
TEST_F(ArqTest, DamageAfterTheLastEntryIsAFailure) {
  ProgramResult result = Arq({"l", kData + "/no_end_record.arq"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("2 entries"), std::string::npos);
  EXPECT_NE(result.err.find("the archive ends early: damaged entry header"), std::string::npos);
}

TEST_F(ArqTest, TestGoesOnPastAFailedEntry) {
  // The CRC 7 does not fit the data "damaged", and crcGiven goes with a CRC set by hand, so
  // testing this entry must fail. It is put in twice, with sound entries after each, to show that
  // testing goes on both times.
  EntryFields bad = Stored("BAD.TXT", "damaged");
  bad.crc = 7;
  bad.crcGiven = true;
  WriteFile(scratch_ / "a.arq", ArchiveBytes({bad, Stored("GOOD.TXT", "good"), bad, Stored("LAST.TXT", "l")}));
  ProgramResult result = Arq({"t", "a.arq"});
  EXPECT_EQ(result.status, 1);
  // The first number counts the failed entries too: 4 tested, of which 2 failed. The summary goes
  // to standard output and the reasons to standard error.
  EXPECT_EQ(result.out, "4 entries tested, 2 failed\n");
  EXPECT_EQ(result.err,
            "arq: a.arq: BAD.TXT: CRC error: the data is damaged\n"
            "arq: a.arq: BAD.TXT: CRC error: the data is damaged\n");
  ExpectNoLeftovers();

  ProgramResult good = Arq({"t", kData + "/sizes.arq"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "4 entries tested, all OK\n");
}

// arq t writes nothing: it needs no temporary directory and no room there,
// and it reads the archive once, reporting each damaged entry as it goes.
TEST_F(ArqTest, TestWritesNothingAndNeedsNoTemporaryDirectory) {
  std::vector<EntryFields> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(Stored("E" + std::to_string(i) + ".TXT", std::string(1000 + static_cast<size_t>(i), 'x')));
    // Every fourth entry gets a wrong CRC: 0, 4, 8 and so on up to 36, which makes 10 of 40.
    if (i % 4 == 0) {
      entries.back().crc = 7;
      entries.back().crcGiven = true;
    }
  }
  WriteFile(scratch_ / "a.arq", ArchiveBytes(entries));
  ProgramResult result = Arq({"t", "a.arq"}, {{"TMPDIR", scratch_ / "no/such/directory"}});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "40 entries tested, 10 failed\n");
  for (int i = 0; i < 40; i += 4) {
    std::string line = "arq: a.arq: E" + std::to_string(i) + ".TXT: CRC error: the data is damaged\n";
    EXPECT_NE(result.err.find(line), std::string::npos) << line;
  }
  // Ten different lines were found above and there are ten in all, so no entry is reported twice
  // and nothing else is said.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 10) << result.err;
  ExpectNoLeftovers();
}

TEST_F(ArqTest, TestWithPasswords) {
  std::string archive = kData + "/encrypted.arq";
  // Without a password the enciphered entries fail one by one and the status is 1. A password file
  // that cannot be read, as at the end of this test, is an error of the whole run and gives 2.
  ProgramResult none = Arq({"t", archive});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("SECRET.TXT: enciphered: it needs a password"), std::string::npos) << none.err;
  WriteFile(scratch_ / "right", "Secret-42\n");
  WriteFile(scratch_ / "wrong", "wrong\n");
  // The line end in the file is not part of the password.
  EXPECT_EQ(Arq({"t", archive, "--password-file", "right"}).out, "3 entries tested, all OK\n");
  ProgramResult wrong = Arq({"t", archive, "--password-file", "wrong"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("SECRET.BIN: wrong password"), std::string::npos);
  EXPECT_EQ(Arq({"t", archive, "--password-file", "nowhere"}).status, 2);
}

// Some wrong password fits the two check bytes (1 in 65,536); the CRC of the
// stored bytes still passes, and only the data shows it.
TEST_F(ArqTest, WrongPasswordThatFitsTheCheckBytesIsTold) {
  std::string archive = ReadFile(kData + "/encrypted.arq");
  // SECRET.TXT, the first entry, is compressed: find a password that fits its check bytes.
  CX_ENTRY entry = {};
  const size_t fixed = 8 + 10;  // "SECRET.TXT"
  // The CRC is stored with its lowest byte first, and the offsets count from the end of the name's
  // 10 characters: it lies at bytes 36 to 39 of the archive, and the two check bytes at 45 and 46.
  for (int i = 0; i < 4; ++i) entry.lCRC |= static_cast<uint32_t>(static_cast<uint8_t>(archive[fixed + 18 + i])) << (8 * i);
  uint8_t check[2] = {static_cast<uint8_t>(archive[fixed + 27]), static_cast<uint8_t>(archive[fixed + 28])};
  cxInit();
  std::string found;
  // One candidate in 65,536 fits on average, so four million tries hold about 61 that do; the
  // limit only keeps the loop from running on if the check bytes were computed differently. The
  // numbering makes the same password come out on each run.
  for (int n = 0; n < 4000000 && found.empty(); ++n) {
    std::string candidate = "guess" + std::to_string(n);
    ASSERT_EQ(cxSetPassword(candidate.c_str()), CX_OK);
    // The check bytes are derived from the password just set and the entry's CRC, so the password
    // must be set first; the rest of the entry can stay zero.
    cx_MakeCheckBytes(&entry);
    if (entry.abCheck[0] == check[0] && entry.abCheck[1] == check[1] && candidate != "Secret-42") found = candidate;
  }
  cxCleanup();
  ASSERT_FALSE(found.empty());
  WriteFile(scratch_ / "pw", found + "\n");
  // Cuts out the first entry alone: 41 bytes of fixed header fields, 10 of name and 2,087 of
  // stored data, 2,138 in all. An end record is then needed for the piece to be a whole archive.
  WriteFile(scratch_ / "one.arq", archive.substr(0, 41 + 10 + 2087) + testing_support::EndRecord());
  ProgramResult result = Arq({"t", "one.arq", "--password-file", "pw"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "arq: one.arq: SECRET.TXT: wrong password\n") << "password " << found;
  ProgramResult extracted = Arq({"x", "one.arq", "-d", "out", "--password-file", "pw"});
  EXPECT_EQ(extracted.status, 1);
  // rfind with position 0 checks only how the text begins, so further lines may follow. Unlike t,
  // x names the target path, out/SECRET.TXT.
  EXPECT_EQ(extracted.err.rfind("arq: one.arq: out/SECRET.TXT: wrong password\n", 0), 0u) << "x says it as t does";
}

TEST_F(ArqTest, ExtractIntoADirectory) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("DIR/ONE.TXT", "one"), Stored("TWO.TXT", "two")}));
  // With -j the folder DIR is left off and both files land side by side. The target directory does
  // not exist beforehand; arq makes it.
  ProgramResult flat = Arq({"x", "a.arq", "-j", "-d", "flat"});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out, "2 files extracted\n");
  EXPECT_EQ(ListDir(scratch_ / "flat"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
  // A bare ONE.TXT selects DIR/ONE.TXT by its base name, and the entry still goes into its folder.
  ProgramResult tree = Arq({"x", "a.arq", "-d", "tree", "ONE.TXT"});
  EXPECT_EQ(tree.status, 0);
  EXPECT_EQ(ReadFile(scratch_ / "tree/DIR/ONE.TXT"), "one") << "folders by default";
  EXPECT_FALSE(Exists(scratch_ / "tree/TWO.TXT"));
  ProgramResult here = Arq({"x", "a.arq", "TWO.TXT"});
  EXPECT_EQ(ReadFile(scratch_ / "TWO.TXT"), "two") << "the current directory by default";
  ExpectNoLeftovers();
}

TEST_F(ArqTest, ExtractOverwriteChoices) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("A.TXT", "new")}));
  MakeDirs(scratch_ / "out");
  WriteFile(scratch_ / "out/A.TXT", "old");
  // The order of the three runs matters: the first two must leave "old" in place, and only the
  // last, with -o, may replace it. Keeping a file counts as success when -n asked for it, but as a
  // failure when there was no terminal to ask on.
  ProgramResult never = Arq({"x", "a.arq", "-d", "out", "-n"});
  EXPECT_EQ(never.status, 0) << "keeping was asked for";
  EXPECT_EQ(never.out, "0 files extracted\n");
  EXPECT_EQ(ReadFile(scratch_ / "out/A.TXT"), "old");
  ProgramResult nobody = Arq({"x", "a.arq", "-d", "out"});
  EXPECT_EQ(nobody.status, 1) << "nobody to ask: kept, and said so";
  EXPECT_EQ(nobody.err, "arq: a.arq: out/A.TXT: exists and was kept (-o replaces existing files)\n");
  EXPECT_EQ(ReadFile(scratch_ / "out/A.TXT"), "old");
  ProgramResult all = Arq({"x", "a.arq", "-d", "out", "-o"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(ReadFile(scratch_ / "out/A.TXT"), "new");
}

// A directory standing at a target stays, and the entry is reported; a
// read-only target is kept and reported; the other entries are extracted.
TEST_F(ArqTest, ExtractOntoADirectoryOrAReadOnlyFile) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("DIR.TXT", "d"), Stored("RO.TXT", "r"), Stored("OK.TXT", "o")}));
  MakeDirs(scratch_ / "out/DIR.TXT");
  // Mode 0444 makes the file read-only. The run below uses -o, which replaces existing files but
  // does not extend to this one.
  WriteFile(scratch_ / "out/RO.TXT", "read-only", 0444);
  ProgramResult run = Arq({"x", "a.arq", "-d", "out", "-o"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "arq: a.arq: out/DIR.TXT: the new file could not be given its name\n"
            "arq: a.arq: out/RO.TXT: the target is read-only and was kept\n");
  EXPECT_EQ(ListDir(scratch_ / "out/DIR.TXT"), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(scratch_ / "out/RO.TXT"), "read-only");
  EXPECT_EQ(ReadFile(scratch_ / "out/OK.TXT"), "o");
  // The exact listing also shows that no temporary file stays behind in the target directory after
  // the two failures.
  EXPECT_EQ(ListDir(scratch_ / "out"), (std::vector<std::string>{"DIR.TXT", "OK.TXT", "RO.TXT"}));
}

TEST_F(ArqTest, ExtractFailuresAndExitStatus) {
  // The damaged entry is reported and passed over; the one after it is extracted.
  ProgramResult damaged = Arq({"x", kData + "/damaged_crc.arq", "-d", "out"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find("out/SECOND.TXT: CRC error: the data is damaged"), std::string::npos) << damaged.err;
  // Only the entries that came out whole are counted. SECOND.TXT must not exist afterwards, not
  // even with its damaged contents.
  EXPECT_EQ(damaged.out, "2 files extracted\n");
  EXPECT_TRUE(Exists(scratch_ / "out/FIRST.TXT"));
  EXPECT_FALSE(Exists(scratch_ / "out/SECOND.TXT"));
  EXPECT_TRUE(Exists(scratch_ / "out/THIRD.TXT"));

  // A name that matches nothing is a partial failure, status 1. A pattern that cannot be parsed,
  // as below, is a usage error, status 2.
  ProgramResult nothing = Arq({"x", kData + "/sizes.arq", "-d", "out", "NOSUCH.BIN"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("NOSUCH.BIN: no entry matches"), std::string::npos);

  ProgramResult badPattern = Arq({"x", kData + "/sizes.arq", "[abc"});
  EXPECT_EQ(badPattern.status, 2);
  EXPECT_NE(badPattern.err.find("[abc: not a valid pattern"), std::string::npos) << badPattern.err;
  ExpectNoLeftovers();
}

TEST_F(ArqTest, ExtractWithPasswordFile) {
  // Both characters of a CR LF line end are dropped, so a password file written with DOS line ends
  // works as well.
  WriteFile(scratch_ / "pw", "Secret-42\r\n");
  ProgramResult result = Arq({"x", kData + "/encrypted.arq", "-d", "out", "--password-file", "pw"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(scratch_ / "out/SECRET.TXT"), ReadFile(kData + "/expected/encrypted/SECRET.TXT"));
  ProgramResult asked = Arq({"x", kData + "/encrypted.arq", "-d", "none"});
  EXPECT_EQ(asked.status, 1);
  EXPECT_NE(asked.err.find("none/SECRET.TXT: enciphered: it needs a password"), std::string::npos) << asked.err;
  EXPECT_EQ(result.out.find("Secret-42"), std::string::npos);
  EXPECT_EQ(result.err.find("Secret-42"), std::string::npos) << "never shown";
}

TEST_F(ArqTest, SpannedArchiveFromVolumeDirectories) {
  // Lays the volumes out as --volumes expects them: numbered directories vols/1, vols/2 and
  // vols/3, each with a file of the same name, like one diskette each.
  for (int disk = 1; disk <= 3; ++disk) {
    std::string dir = scratch_ / ("vols/" + std::to_string(disk));
    MakeDirs(dir);
    WriteFile(dir + "/SPAN.ARQ", ReadFile(kData + "/spanned/disk" + std::to_string(disk) + "/SPAN.ARQ"));
  }
  ProgramResult result = Arq({"x", "A:\\SPAN.ARQ", "--volumes", "vols", "-d", "out"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "3 files extracted\n");
  EXPECT_EQ(ReadFile(scratch_ / "out/B.BIN"), ReadFile(kData + "/expected/spanned/B.BIN"));
  ProgramResult listed = Arq({"l", "A:\\SPAN.ARQ", "--volumes", "vols"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("bv    B.BIN"), std::string::npos) << listed.out;
  ProgramResult printed = Arq({"p", "A:\\SPAN.ARQ", "--volumes", "vols", "B.BIN"});
  EXPECT_EQ(printed.status, 0) << printed.err;
  // EXPECT_TRUE with == keeps a failure from printing the whole binary contents, as EXPECT_EQ
  // would.
  EXPECT_TRUE(printed.out == ReadFile(kData + "/expected/spanned/B.BIN")) << "an entry over volumes";

  // Here drive A stands for the first volume's directory only, and --volumes is not given. The run
  // gets as far as needing volume 2, has nobody to ask, and ends with status 1.
  ProgramResult noTerminal = Arq({"x", "A:\\SPAN.ARQ", "-d", "again"}, {{"ARQ_DRIVE_A", scratch_ / "vols/1"}});
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_NE(noTerminal.err.find("volume 2 is needed and there is no terminal to ask for it (see --volumes)"),
            std::string::npos)
      << noTerminal.err;
  EXPECT_EQ(Arq({"x", "plain.arq", "--volumes", "vols"}).status, 2) << "volumes need a diskette drive";
}

// arq p writes each entry's own bytes, streamed from the archive: binary
// and text, an entry of many decoder chunks, an empty one, each of a case
// pair, a name holding pattern characters, and an enciphered entry with its
// password. No scratch file is needed (TMPDIR names a file, where no
// directory can be made).
TEST_F(ArqTest, PrintWritesEachEntrysOwnBytes) {
  MakeDirs(scratch_ / "src");
  std::string binary;
  // Each block of 256 bytes holds every byte value once, since 7 is odd, and i / 256 shifts the
  // sequence by one from block to block. The 64 blocks make 16,384 bytes, zero bytes and line ends
  // among them.
  for (int i = 0; i < 256 * 64; ++i) binary += static_cast<char>(i * 7 + i / 256);
  std::string large;
  // A fixed seed gives the same contents on each run, so a failure can be repeated.
  uint32_t state = 11;
  while (large.size() < 6 * 1024 * 1024)
    large += "row " + std::to_string((state = state * 1664525u + 1013904223u) % 5000) + "\n";
  // The order counts: the files are added in it, and the concatenation in "all" is compared with a
  // run that prints the whole archive. README and readme need a file system that tells upper from
  // lower case.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"src/bin.dat", binary}, {"src/large.txt", large}, {"src/empty", ""}, {"src/README", "upper\n"},
      {"src/readme", "lower\n"}, {"src/a*b[1]?", "pattern characters\n"}};
  std::vector<std::string> add = {"a", "a.arq"};
  std::string all;
  for (const auto &[name, content] : files) {
    WriteFile(scratch_ / name, content);
    add.push_back(name);
    all += content;
  }
  ASSERT_EQ(Arq(add).status, 0);
  WriteFile(scratch_ / "tmpfile", "");
  std::vector<std::pair<std::string, std::string>> noScratch = {{"TMPDIR", scratch_ / "tmpfile"}};
  for (const auto &[name, content] : files) {
    // Calls the program directly because Arq() adds a TMPDIR of its own to the environment.
    ProgramResult printed = RunProgram(kArq, {"p", "a.arq", name}, noScratch);
    EXPECT_EQ(printed.status, 0) << name << ": " << printed.err;
    EXPECT_TRUE(printed.out == content) << name << ": " << printed.out.size() << " bytes, not " << content.size();
    EXPECT_EQ(printed.err, "") << name;
  }
  ProgramResult whole = Arq({"p", "a.arq"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(whole.out == all) << "every entry in stored order";
  // Both src/README and src/readme have this base name if case is ignored; only the one spelled
  // exactly like the request is written.
  EXPECT_EQ(Arq({"p", "a.arq", "README"}).out, "upper\n") << "the name's own case";

  // The name without a match is reported and the other is still printed, so the output is usable
  // although the status is 1.
  ProgramResult missing = Arq({"p", "a.arq", "src/nosuch", "README"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "upper\n");
  EXPECT_EQ(missing.err, "arq: a.arq: src/nosuch: no entry matches\n");

  WriteFile(scratch_ / "pw", "Secret-42\n");
  WriteFile(scratch_ / "wrong", "Secret-43\n");
  ASSERT_EQ(Arq({"a", "e.arq", "--password-file", "pw", "src/large.txt", "src/bin.dat"}).status, 0);
  ProgramResult deciphered = RunProgram(kArq, {"p", "e.arq", "--password-file", "pw"}, noScratch);
  EXPECT_EQ(deciphered.status, 0) << deciphered.err;
  EXPECT_TRUE(deciphered.out == large + binary) << deciphered.out.size() << " bytes";
  struct Refusal {
    std::vector<std::string> arguments;
    const char *err;
  } refusals[] = {
      {{"p", "e.arq", "bin.dat"}, "arq: e.arq: src/bin.dat: enciphered: it needs a password (--password-file F, or a "
                                  "terminal to ask on)\n"},
      {{"p", "e.arq", "--password-file", "wrong", "bin.dat"}, "arq: e.arq: src/bin.dat: wrong password\n"},
  };
  for (const Refusal &refusal : refusals) {
    ProgramResult refused = Arq(refusal.arguments);
    EXPECT_EQ(refused.status, 1) << refusal.err;
    // Nothing may be written before the refusal: a program reading from a pipe would otherwise
    // take enciphered or wrongly deciphered bytes for contents.
    EXPECT_EQ(refused.out, "") << refusal.err;
    EXPECT_EQ(refused.err, refusal.err);
  }
  ExpectNoLeftovers();
}

// arq p of each entry of every whole reference archive (written by an
// independent writer) gives the manifest's bytes, with the manifest's
// password; entries whose names differ only in letter case included.
TEST_F(ArqTest, PrintGivesTheReferenceBytes) {
  Json manifest = Json::Parse(ReadFile(kData + "/manifest.json"));
  int printed = 0;
  for (const Json &vector : manifest["vectors"].Items()) {
    if (!vector["file"].IsString()) continue;  // the spanned reference: volumes
    const Json &expected = vector["expected"];
    // Takes only archives that the manifest says can be read without error up to their end. Each
    // field's type is checked before its value is read, since not every vector has every field.
    if (!expected["run"].IsString() || expected["run"].String() != "CX_OK" || !expected["end"].IsString() ||
        expected["end"].String() != "CX_END_OF_ARCHIVE")
      continue;
    std::vector<std::string> password;
    if (vector["password"].IsString()) {
      WriteFile(scratch_ / "pw", vector["password"].String() + "\n");
      password = {"--password-file", "pw"};
    }
    for (const Json &entry : vector["entries"].Items()) {
      // Entries that are expected to fail, or that have no digest to compare with, are passed
      // over.
      if (!entry["result"].IsString() || entry["result"].String() != "CX_OK" || !entry["sha256"].IsString()) continue;
      std::vector<std::string> arguments = {"p", kData + "/" + vector["file"].String(), entry["name"].String()};
      arguments.insert(arguments.end(), password.begin(), password.end());
      ProgramResult result = Arq(arguments);
      EXPECT_EQ(result.status, 0) << arguments[1] << " " << arguments[2] << ": " << result.err;
      EXPECT_EQ(testing_support::Sha256Hex(result.out), entry["sha256"].String()) << arguments[1] << " " << arguments[2];
      ++printed;
    }
  }
  // Guards against a manifest whose fields no longer fit the filters above: everything would be
  // skipped, and the test would pass without printing an entry.
  EXPECT_GE(printed, 20);
}

TEST_F(ArqTest, AddAndReadBack) {
  MakeDirs(scratch_ / "src/sub");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of some text\n";
  WriteFile(scratch_ / "src/a.txt", text);
  WriteFile(scratch_ / "src/sub/b.txt", "bee\n");
  ProgramResult added = Arq({"a", "new.arq", "-r", "src/*"});
  EXPECT_EQ(added.status, 0) << added.err;
  // Only the beginning and the fixed words are compared, because the packed size and the ratio
  // depend on the compressor.
  EXPECT_EQ(added.out.rfind("2 files added, ", 0), 0u) << added.out;
  EXPECT_NE(added.out.find(" bytes in, "), std::string::npos);
  EXPECT_NE(added.out.find(" bytes out, ratio "), std::string::npos);
  ProgramResult listed = Arq({"l", "new.arq"});
  EXPECT_NE(listed.out.find("src/sub/b.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("2 entries"), std::string::npos);
  EXPECT_EQ(Arq({"t", "new.arq"}).out, "2 entries tested, all OK\n");
  ProgramResult extracted = Arq({"x", "new.arq", "-r", "-d", "out"});
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(ReadFile(scratch_ / "out/src/a.txt"), text);

  // The same path is added again with other contents, 8 bytes with the newline. The archive must
  // still hold two entries afterwards, and p must give the new text.
  WriteFile(scratch_ / "src/a.txt", "changed\n");
  ProgramResult replaced = Arq({"a", "new.arq", "src/a.txt"});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.out.rfind("1 file added, 8 bytes in, ", 0), 0u) << replaced.out;
  ProgramResult again = Arq({"l", "new.arq"});
  EXPECT_NE(again.out.find("src/a.txt"), std::string::npos);
  EXPECT_NE(again.out.find("2 entries"), std::string::npos) << "src/a.txt replaced under its path";
  EXPECT_EQ(Arq({"p", "new.arq", "src/a.txt"}).out, "changed\n");
  ExpectNoLeftovers();
}

// Many small files (compressed ahead on the workers) and one of several
// segments: one thread and sixty-four write the same archive.
TEST_F(ArqTest, TheThreadCountDoesNotChangeTheArchive) {
  MakeDirs(scratch_ / "src/many");
  uint32_t state = 7;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  std::string large;
  // The loop stops a little past 3 MiB, so the size is not a round one.
  while (large.size() < 3 * 1024 * 1024 + 100) {
    large += "record " + std::to_string(next() % 100000) + " value " + std::to_string(next() % 977) + "\n";
    // About one record in ten is followed by a run of up to 299 equal bytes, which mixes stretches
    // that repeat into the text.
    if (next() % 10 == 0) large += std::string(next() % 300, static_cast<char>(next()));
  }
  WriteFile(scratch_ / "src/large.dat", large);
  // File i takes 50 + 13 i bytes from offset 997 i of the large text: f0 has 50 bytes and f299 has
  // 3,937 from offset 298,103, well inside it. With large.dat that makes the 301 files counted
  // below.
  for (int i = 0; i < 300; ++i) WriteFile(scratch_ / ("src/many/f" + std::to_string(i) + ".txt"), large.substr(i * 997, 50 + i * 13));
  std::string first;
  for (const char *threads : {"1", "64"}) {
    std::string archive = std::string("threads") + threads + ".arq";
    ProgramResult added = Arq({"a", archive, "-r", "-T", threads, "src/*"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out.rfind("301 files added", 0), 0u) << added.out;
    EXPECT_EQ(Arq({"t", archive}).out, "301 entries tested, all OK\n");
    // The archive of one thread is kept and that of sixty-four compared with it byte for byte. The
    // source files are not touched between the two runs, so their times cannot make a difference.
    if (first.empty()) first = ReadFile(scratch_ / archive);
    else EXPECT_TRUE(ReadFile(scratch_ / archive) == first) << threads << " threads";
  }
  // Zero lies outside the range from 1 to 256 and is refused as a usage error.
  ProgramResult refused = Arq({"a", "zero.arq", "--threads", "0", "src/*"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("needs a number of threads from 1 to 256"), std::string::npos) << refused.err;
  ExpectNoLeftovers();
}

TEST_F(ArqTest, ADirectoryIsAddedWithRAndLeftOutWithout) {
  MakeDirs(scratch_ / "tree/deep");
  WriteFile(scratch_ / "tree/top.txt", "top\n");
  WriteFile(scratch_ / "tree/deep/low.txt", "low\n");
  ProgramResult flat = Arq({"a", "flat.arq", "tree"});
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(flat.err, "arq: flat.arq: tree: a folder: left out (-r adds it with everything below it)\n");
  EXPECT_EQ(flat.out.rfind("0 files added", 0), 0u) << flat.out;
  EXPECT_FALSE(Exists(scratch_ / "flat.arq")) << "nothing to add, no archive";
  // The slash at the end of "tree/" must not show in the stored names: the listing is searched for
  // tree/top.txt, which tree//top.txt would not match.
  ProgramResult deep = Arq({"a", "deep.arq", "-r", "tree/"});
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_EQ(deep.out.rfind("2 files added", 0), 0u) << deep.out;
  ProgramResult listed = Arq({"l", "deep.arq"});
  EXPECT_NE(listed.out.find("tree/deep/low.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("tree/top.txt"), std::string::npos) << listed.out;
}

TEST_F(ArqTest, AddReportsWhatCouldNotBeAdded) {
  WriteFile(scratch_ / "one.txt", "1");
  // One argument is good and one matches nothing: the file is added all the same, and the status 1
  // tells of the other.
  ProgramResult result = Arq({"a", "x.arq", "one.txt", "nothing*.dat"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "arq: x.arq: nothing*.dat: no file matches\n");
  EXPECT_EQ(result.out.rfind("1 file added", 0), 0u);
  EXPECT_EQ(Arq({"t", "x.arq"}).status, 0) << "the archive is sound";
  // A file that was found but could not be added is reported as such, not
  // also as a pattern that matched nothing.
  const std::string longName(255, 'n');
  WriteFile(scratch_ / longName, "2");
  result = Arq({"a", "x.arq", "./" + longName});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "arq: x.arq: ./" + longName + ": name too long for an entry (254 bytes at most)\n")
      << "the name as given";
}

TEST_F(ArqTest, AddWithAPasswordFile) {
  // The blank belongs to the password: the line is taken whole up to its end.
  WriteFile(scratch_ / "pw", "my secret\n");
  WriteFile(scratch_ / "plain.txt", "confidential content\n");
  ProgramResult added = Arq({"a", "s.arq", "--password-file", "pw", "plain.txt"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(ReadFile(scratch_ / "s.arq").find("confidential"), std::string::npos) << "enciphered";
  // The letters te mark the entry as text and enciphered.
  EXPECT_NE(Arq({"l", "s.arq"}).out.find(" te    plain.txt"), std::string::npos);
  EXPECT_EQ(Arq({"x", "s.arq", "-d", "none"}).status, 1);
  ProgramResult extracted = Arq({"x", "s.arq", "-d", "out", "--password-file", "pw"});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(ReadFile(scratch_ / "out/plain.txt"), "confidential content\n");
  // Asking for a prompt where there is no terminal is an error of the command, status 2;
  // extracting without any password, above, fails at the entry and gives 1.
  EXPECT_EQ(Arq({"a", "s.arq", "--password-prompt", "plain.txt"}).status, 2) << "no terminal to ask";
}

TEST_F(ArqTest, AddSpanningVolumeDirectories) {
  std::string big;
  uint32_t state = 12345;
  for (int i = 0; i < 900000; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top byte of the state is used because the low bits of such a generator repeat after a
    // short period. The data must hardly compress, or it would not fill the volumes.
    big += static_cast<char>(state >> 24);
  }
  WriteFile(scratch_ / "big.bin", big);
  // Sets the room on each volume to 400,000 bytes. 900,000 bytes that do not compress need at
  // least three of them, since two hold only 800,000.
  std::vector<std::pair<std::string, std::string>> drive = {{"ARQ_DRIVE_A_CAPACITY", "400000"}};
  ProgramResult added = Arq({"a", "A:\\BACKUP.ARQ", "--volumes", "vols", "big.bin"}, drive);
  EXPECT_EQ(added.status, 0) << added.err;
  std::vector<std::string> volumes = ListDir(scratch_ / "vols");
  EXPECT_GE(volumes.size(), 3u);
  // Each volume directory must hold the archive's file and nothing else, so no working file is
  // left on a volume.
  for (const std::string &volume : volumes)
    EXPECT_EQ(ListDir(scratch_ / ("vols/" + volume)), (std::vector<std::string>{"BACKUP.ARQ"})) << volume;
  ProgramResult extracted = Arq({"x", "A:\\BACKUP.ARQ", "--volumes", "vols", "-d", "out"}, drive);
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(ReadFile(scratch_ / "out/big.bin"), big);
  ExpectNoLeftovers();
}

TEST_F(ArqTest, DeleteEntries) {
  WriteFile(scratch_ / "a.arq", ArchiveBytes({Stored("A.TXT", "a"), Stored("B.DAT", "b"), Stored("C.TXT", "c")}));
  ProgramResult result = Arq({"d", "a.arq", "*.TXT"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "2 entries deleted\n");
  // The result equals, byte for byte, an archive made with B.DAT alone: the entry that stays is
  // carried over unchanged and nothing of the deleted ones remains.
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), ArchiveBytes({Stored("B.DAT", "b")}));
  // Keeps the bytes to show that a delete without a match leaves the archive as it was, although
  // the run ends with status 1.
  std::string before = ReadFile(scratch_ / "a.arq");
  ProgramResult nothing = Arq({"d", "a.arq", "NONE"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.out, "0 entries deleted\n");
  EXPECT_EQ(nothing.err, "arq: a.arq: NONE: no entry matches\n");
  EXPECT_EQ(ReadFile(scratch_ / "a.arq"), before);
  ExpectNoLeftovers();
}

}  // namespace

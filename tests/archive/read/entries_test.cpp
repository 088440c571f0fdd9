// Tests of reading entry by entry (cxFindEntry, cxExpandEntry): entries asked
// for in stored order, out of order, twice and not at all; the reference
// archives of the independent writer read back to front give their
// manifest's bytes; damage, refusals by the output procedure, passwords and
// the job rules; and the chained CRC-32.
#include <gtest/gtest.h>
#include <strings.h>

#include <string>
#include <vector>

#include "archive.h"
#include "arqbuild.h"
#include "crypt.h"
#include "engine_fixture.h"
#include "json.h"
#include "sha256.h"

using testing_support::ArchiveBytes;
using testing_support::EntryFields;
using testing_support::Json;
using testing_support::ReadFile;
using testing_support::Sha256Hex;
using testing_support::Stored;
using testing_support::WriteFile;

namespace {

// What the output procedure collects; refuseAfter > 0 refuses once that many bytes came.
struct Collected {
  std::string bytes;
  size_t pieces = 0;
  size_t refuseAfter = 0;
};

int16_t Collect(void *context, const uint8_t *bytes, uint32_t count) {
  auto *collected = static_cast<Collected *>(context);
  collected->bytes.append(reinterpret_cast<const char *>(bytes), count);
  ++collected->pieces;
  return collected->refuseAfter != 0 && collected->bytes.size() >= collected->refuseAfter ? 1 : 0;
}

class EntriesTest : public EngineTest {
 protected:
  void Archive(const std::string &bytes) { WriteFile(scratch_ / "a.arq", bytes); }
  void Open(const char *name = "a.arq") { ASSERT_EQ(cxOpenArchive(name, CX_MODE_READ_ONLY), CX_OK); }
  // Finds and expands one entry: the result of the step that failed, and the bytes.
  int16_t Take(const char *name, std::string *bytes = nullptr) {
    CX_ENTRY entry{};
    int16_t found = cxFindEntry(name, &entry);
    if (found != CX_OK) return found;
    Collected collected;
    int16_t expanded = cxExpandEntry(&entry, Collect, &collected);
    if (bytes != nullptr) *bytes = collected.bytes;
    return expanded;
  }
  void TearDown() override {
    (void)cxCloseArchive();  // whatever the test left open: its checks are done
    EngineTest::TearDown();
  }
};

TEST_F(EntriesTest, InStoredOrderOutOfOrderAndTwice) {
  Archive(ArchiveBytes({Stored("one.txt", "1"), Stored("two.txt", "22"), Stored("three.txt", "333"),
                        Stored("four.txt", "4444")}));
  Open();
  struct Step {
    const char *name;
    const char *bytes;
  };
  const Step steps[] = {{"one.txt", "1"},     {"two.txt", "22"}, {"four.txt", "4444"},  // three passed over
                        {"three.txt", "333"}, {"ONE.TXT", "1"},  {"four.txt", "4444"},  // back, and twice
                        {".\\two.txt", "22"}};
  for (const Step &step : steps) {
    std::string bytes;
    EXPECT_EQ(Take(step.name, &bytes), CX_OK) << step.name;
    EXPECT_EQ(bytes, step.bytes) << step.name;
  }
}

// A bare name takes the first entry ahead below a folder with that base name
// (an archive in the order a script asks); behind, only the whole name counts.
TEST_F(EntriesTest, ABareNameTakesTheNextEntryBelowAFolder) {
  Archive(ArchiveBytes({Stored("doc/README", "first"), Stored("man/README", "second"), Stored("README", "top"),
                        Stored("other", "o")}));
  Open();
  std::string bytes;
  EXPECT_EQ(Take("readme", &bytes), CX_OK);
  EXPECT_EQ(bytes, "first");
  EXPECT_EQ(Take("README", &bytes), CX_OK);
  EXPECT_EQ(bytes, "second");
  EXPECT_EQ(Take("other", &bytes), CX_OK);
  EXPECT_EQ(Take("README", &bytes), CX_OK) << "none ahead: the entry of that whole name";
  EXPECT_EQ(bytes, "top");
  EXPECT_EQ(Take("doc/README", &bytes), CX_OK);
  EXPECT_EQ(bytes, "first");
}

// With CX_MODE_EXACT_NAMES a name takes only the entry stored under it:
// letter case counts, a bare name takes no entry below a folder, and "*",
// "?" and "[" are characters of the name.
TEST_F(EntriesTest, ExactNamesTakeTheStoredNameOnly) {
  Archive(ArchiveBytes({Stored("x", "x"), Stored("doc/README", "below"), Stored("README", "upper"),
                        Stored("readme", "lower"), Stored("a*b", "star"), Stored("[q]?", "set")}));
  ASSERT_EQ(cxOpenArchive("a.arq", CX_MODE_READ_ONLY | CX_MODE_EXACT_NAMES), CX_OK);
  struct Step {
    const char *name;
    int16_t result;
    const char *bytes;
  };
  const Step steps[] = {{"x", CX_OK, "x"},          {"README", CX_OK, "upper"}, {"readme", CX_OK, "lower"},
                        {"README", CX_OK, "upper"}, {"readme", CX_OK, "lower"}, {"Readme", CX_ERR_FILE_NOT_FOUND, ""},
                        {"doc/README", CX_OK, "below"}, {"doc/readme", CX_ERR_FILE_NOT_FOUND, ""},
                        {"[q]?", CX_OK, "set"},         {"a*b", CX_OK, "star"},     {"a*", CX_ERR_FILE_NOT_FOUND, ""}};
  for (const Step &step : steps) {
    std::string bytes;
    EXPECT_EQ(Take(step.name, &bytes), step.result) << step.name;
    EXPECT_EQ(bytes, step.bytes) << step.name;
  }
}

TEST_F(EntriesTest, AnEntryFoundButNotExpandedIsPassedOver) {
  Archive(ArchiveBytes({Stored("a", std::string(70000, 'a')), Stored("b", "bee")}));
  Open();
  CX_ENTRY entry{};
  ASSERT_EQ(cxFindEntry("a", &entry), CX_OK);
  EXPECT_EQ(entry.lOriginal_Size, 70000u);
  EXPECT_STREQ(entry.szName, "a");
  std::string bytes;
  EXPECT_EQ(Take("b", &bytes), CX_OK);
  EXPECT_EQ(bytes, "bee");
}

TEST_F(EntriesTest, MissingNameAndTheSearchGoesOn) {
  Archive(ArchiveBytes({Stored("a", "x"), Stored("b", "y")}));
  Open();
  EXPECT_EQ(Take("a"), CX_OK);
  EXPECT_EQ(Take("nothing"), CX_ERR_FILE_NOT_FOUND);
  std::string bytes;
  EXPECT_EQ(Take("b", &bytes), CX_OK);
  EXPECT_EQ(bytes, "y");
  EXPECT_EQ(Take("a", &bytes), CX_OK);
  EXPECT_EQ(bytes, "x");
}

// An archive behind other data, as in a setup executable.
TEST_F(EntriesTest, ArchiveBehindAHostFile) {
  WriteFile(scratch_ / "setup", std::string(5000, '\x7f') + ArchiveBytes({Stored("setup.ins", "P\n1\n"), Stored("f", "ff")}));
  Open("setup");
  std::string bytes;
  EXPECT_EQ(Take("f", &bytes), CX_OK);
  EXPECT_EQ(bytes, "ff");
  EXPECT_EQ(Take("setup.ins", &bytes), CX_OK);
  EXPECT_EQ(bytes, "P\n1\n");
}

TEST_F(EntriesTest, DamagedDataFailsThatEntryOnly) {
  EntryFields bad = Stored("bad", "data");
  bad.crc = 0x12345678;
  bad.crcGiven = true;
  Archive(ArchiveBytes({bad, Stored("good", "fine")}));
  Open();
  EXPECT_EQ(Take("bad"), CX_ERR_CRC);
  std::string bytes;
  EXPECT_EQ(Take("good", &bytes), CX_OK);
  EXPECT_EQ(bytes, "fine");
}

TEST_F(EntriesTest, DamagedHeaderEndsTheSearchWithItsCode) {
  std::string bytes = testing_support::EntryBytes(Stored("a", "x"));
  bytes += "\x67\x57\x04\x01" + std::string(60, '\xff');  // a signature, then a header needing version 0xFF
  Archive(bytes);
  Open();
  EXPECT_EQ(Take("a"), CX_OK);
  EXPECT_EQ(Take("later"), CX_ERR_VERSION) << "the damage, not a missing name";
  EXPECT_EQ(Take("a"), CX_OK);
}

TEST_F(EntriesTest, OutputThatRefusesEndsWithWriteError) {
  Archive(ArchiveBytes({Stored("big", std::string(20000, 'z')), Stored("next", "n")}));
  Open();
  CX_ENTRY entry{};
  ASSERT_EQ(cxFindEntry("big", &entry), CX_OK);
  Collected collected;
  collected.refuseAfter = 1;
  EXPECT_EQ(cxExpandEntry(&entry, Collect, &collected), CX_ERR_WRITE);
  EXPECT_EQ(collected.pieces, 1u) << "nothing more is handed out after a refusal";
  EXPECT_EQ(Take("next"), CX_OK);
}

TEST_F(EntriesTest, EncipheredEntryNeedsItsPassword) {
  CX_KEYS keys;
  cx_SetEncryptionKey(&keys, "pw");
  std::string cipher = "secret text";
  cx_EncryptBlock(&keys, reinterpret_cast<unsigned char *>(cipher.data()), cipher.size());
  EntryFields fields = Stored("s", cipher);
  fields.flags |= CX_FLAG_ENCRYPTED;
  CX_ENTRY header{};
  header.lCRC = testing_support::Crc32(cipher);
  ASSERT_EQ(cxSetPassword("pw"), CX_OK);
  cx_MakeCheckBytes(&header);
  fields.check[0] = header.abCheck[0];
  fields.check[1] = header.abCheck[1];
  Archive(ArchiveBytes({fields}));
  Open();
  std::string bytes;
  EXPECT_EQ(Take("s", &bytes), CX_OK);
  EXPECT_EQ(bytes, "secret text");
  ASSERT_EQ(cxSetPassword("wrong"), CX_OK);
  EXPECT_EQ(Take("s"), CX_ERR_PASSWORD);

  // A wrong password is asked for once (CX_MSG_PASSWORD_NEEDED), as
  // extraction asks: the notification procedure may set the right one.
  static std::vector<int32_t> notices;
  notices.clear();
  ASSERT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, [](CX_ENTRY *, int32_t code, int32_t) -> int16_t {
              if (code == CX_MSG_PASSWORD_NEEDED || code == CX_ERR_PASSWORD) notices.push_back(code);
              if (code == CX_MSG_PASSWORD_NEEDED) (void)cxSetPassword(notices.size() == 1 ? "pw" : "still wrong");
              return 0;
            }),
            CX_OK);
  EXPECT_EQ(Take("s", &bytes), CX_OK);
  EXPECT_EQ(bytes, "secret text");
  ASSERT_EQ(cxSetPassword("wrong"), CX_OK);
  EXPECT_EQ(Take("s"), CX_ERR_PASSWORD);
  EXPECT_EQ(notices, (std::vector<int32_t>{CX_MSG_PASSWORD_NEEDED, CX_MSG_PASSWORD_NEEDED, CX_ERR_PASSWORD}));
  ASSERT_EQ(cxRegisterFunction(CX_PROC_PROGRESS, nullptr), CX_OK);
}

TEST_F(EntriesTest, JobRules) {
  Archive(ArchiveBytes({Stored("a", "x")}));
  CX_ENTRY entry{};
  EXPECT_EQ(cxFindEntry("a", &entry), CX_ERR_NOT_ARCHIVE) << "no job";
  ASSERT_EQ(cxOpenArchive("a.arq", 0), CX_OK);
  EXPECT_EQ(cxFindEntry("a", &entry), CX_ERR_NOT_ARCHIVE) << "an updating job";
  EXPECT_EQ(cxCloseArchive(), CX_OK);
  Open();
  EXPECT_EQ(cxFindEntry("*", &entry), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxFindEntry(nullptr, &entry), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxExpandEntry(&entry, nullptr, nullptr), CX_ERR_BAD_ARGUMENT);
  ASSERT_EQ(cxExtract("a", "out"), CX_OK);
  ASSERT_EQ(cxProcessArchive(), CX_OK);
  EXPECT_EQ(cxFindEntry("a", &entry), CX_ERR_NOT_ARCHIVE) << "a job that has run";
}

// Every reference archive whose entries can all be extracted, read from its
// last entry to its first: the manifest's bytes.
TEST_F(EntriesTest, ReferenceArchivesBackToFront) {
  Json manifest = Json::Parse(ReadFile(std::string(ARQ_TESTDATA) + "/manifest.json"));
  int archives = 0;
  for (const Json &vector : manifest["vectors"].Items()) {
    if (!vector["file"].IsString()) continue;  // the spanned reference: volumes
    const std::string file = vector["file"].String();
    const Json &expected = vector["expected"];
    if (!expected["run"].IsString() || expected["run"].String() != "CX_OK" || !expected["end"].IsString() ||
        expected["end"].String() != "CX_END_OF_ARCHIVE")
      continue;
    std::vector<const Json *> entries;
    bool whole = true;  // every entry extracts, and no two names differ only in case
    for (const Json &entry : vector["entries"].Items()) {
      whole = whole && entry["result"].IsString() && entry["result"].String() == "CX_OK" && entry["sha256"].IsString();
      for (const Json *earlier : entries)
        whole = whole && strcasecmp((*earlier)["name"].String().c_str(), entry["name"].String().c_str()) != 0;
      entries.push_back(&entry);
    }
    if (!whole || entries.empty()) continue;
    SCOPED_TRACE(file);
    ++archives;
    WriteFile(scratch_ / file, ReadFile(std::string(ARQ_TESTDATA) + "/" + file));
    ASSERT_EQ(cxSetPassword(vector["password"].IsString() ? vector["password"].String().c_str() : ""), CX_OK);
    Open(file.c_str());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      std::string name = (**it)["name"].String(), bytes;
      EXPECT_EQ(Take(name.c_str(), &bytes), CX_OK) << name;
      EXPECT_EQ(Sha256Hex(bytes), (**it)["sha256"].String()) << name;
    }
    EXPECT_EQ(cxCloseArchive(), CX_OK);
  }
  EXPECT_GE(archives, 5);
}

TEST(Crc32, ChainedEqualsWhole) {
  cxInit();
  const std::string text = "The quick brown fox jumps over the lazy dog";
  uint32_t whole = cxBufCRC32(text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(whole, 0x414FA339u);
  uint32_t chained = 0;
  for (size_t at = 0; at < text.size(); at += 7)
    chained = cxUpdateCRC32(chained, text.data() + at, static_cast<int32_t>(std::min<size_t>(7, text.size() - at)));
  EXPECT_EQ(chained, whole);
  EXPECT_EQ(cxUpdateCRC32(whole, text.data(), 0), whole);
  cxCleanup();
}

}  // namespace

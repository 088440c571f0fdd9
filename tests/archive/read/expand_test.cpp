// Tests of the expansion of entries: every entry of the reference archives
// (made by an independent writer) gives its expected bytes or its documented
// result, the compressed ones also through lhasa; notifications, cancelling,
// free space, write failures, passwords, damaged and hostile entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "bitio.h"
#include "crc.h"
#include "crypt.h"
#include "decode.h"
#include "engine_fixture.h"
#include "expand.h"
#include "arqbuild.h"
#include "bits.h"
#include "lh4.h"
#include "reference_archive.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::LhasaPrint;
using testing_support::ReadEntries;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::StoredEntry;
using testing_support::WrapAsLh4;
using testing_support::WriteFile;

namespace {

const std::string kReference = ARQ_TESTDATA;

struct Notice {
  int32_t code;
  int32_t value;
};
std::vector<Notice> notices;
int cancelAtExpanding = 0;    // cancel on this CX_MSG_EXPANDING notice (1 = the first); 0 = never
const char *renameSpanTemp = nullptr;

int16_t Record(CX_ENTRY *entry, int32_t code, int32_t value) {
  notices.push_back(Notice{code, value});
  if (code == CX_MSG_EXPANDING && cancelAtExpanding > 0 && --cancelAtExpanding == 0) entry->nStatus = CX_STATUS_ABORT;
  if (code == CX_MSG_SPAN_TEMP && renameSpanTemp != nullptr) strcpy(entry->szName, renameSpanTemp);
  return 0;
}

int Count(int32_t code) {
  int count = 0;
  for (const Notice &notice : notices) count += notice.code == code;
  return count;
}

struct Outcome {
  int16_t result;
  std::string output;
  int64_t positionAfter;  // of hIn, from the start of the archive file
};

class ExpandTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    notices.clear();
    cancelAtExpanding = 0;
    renameSpanTemp = nullptr;
    cxRegisterFunction(CX_PROC_PROGRESS, Record);
  }

  // An entry record for the stored entry, with hIn at its data and hOut on a new file "out".
  std::unique_ptr<CX_ENTRY> Open(const std::string &archive, const StoredEntry &stored) {
    std::unique_ptr<CX_ENTRY> entry = cx_NewEntry();
    entry->hIn = cxOpenFile(archive.c_str(), CX_OPEN_READ);
    EXPECT_GE(entry->hIn, 0) << archive;
    EXPECT_EQ(cxLseek(entry->hIn, static_cast<int32_t>(stored.dataOffset), CX_SEEK_SET), static_cast<int32_t>(stored.dataOffset));
    entry->hOut = cxOpenFile("out", CX_OPEN_CREATE | CX_OPEN_WRITE);
    entry->lCompressed_Size = stored.compressedSize;
    entry->lOriginal_Size = stored.originalSize;
    entry->lCRC = stored.crc;
    entry->nMethod = stored.method;
    entry->nFlags = stored.flags;
    entry->bVolume = stored.volume;
    entry->abCheck[0] = stored.check[0];
    entry->abCheck[1] = stored.check[1];
    strcpy(entry->szName, (scratch_ / "out").c_str());
    return entry;
  }

  Outcome Finish(std::unique_ptr<CX_ENTRY> entry) {
    Outcome outcome{cxExpandFile(entry.get()), "", cxTell(entry->hIn)};
    cxCloseFile(entry->hIn);
    cxCloseFile(entry->hOut);
    outcome.output = ReadFile(scratch_ / "out");
    return outcome;
  }

  Outcome Expand(const std::string &archive, const StoredEntry &stored) { return Finish(Open(archive, stored)); }
};

// ---------------------------------------------------------------------------
// The reference archives
// ---------------------------------------------------------------------------
constexpr int16_t SKIPPED_FOR_PASSWORD = 1;  // CX_OK, no output, CX_ERR_PASSWORD notified

struct ReferenceCase {
  const char *file;
  const char *expectedDir;  // under expected/
  const char *password;
  std::vector<int16_t> results;  // per entry, in order; entries beyond are not looked at
  size_t start = 0;              // where the archive begins in the file
};

const std::vector<ReferenceCase> &ReferenceCases() {
  static const std::vector<ReferenceCase> cases = {
      {"empty_file.arq", "empty_file", nullptr, {CX_OK}},
      {"one_byte.arq", "one_byte", nullptr, {CX_OK}},
      {"size_4096.arq", "size_4096", nullptr, {CX_OK}},
      {"size_4097.arq", "size_4097", nullptr, {CX_OK}},
      {"repetitive.arq", "repetitive", nullptr, {CX_OK, CX_OK, CX_OK}},
      {"random.arq", "random", nullptr, {CX_OK}},
      {"text_crlf.arq", "text_crlf", nullptr, {CX_OK}},
      {"subdirs.arq", "subdirs", nullptr, {CX_OK, CX_OK}},
      {"mixed_case.arq", "mixed_case", nullptr, {CX_OK, CX_OK}},
      {"encrypted.arq", "encrypted", "Secret-42", {CX_OK, CX_OK, CX_OK}},
      {"store_only.arq", "store_only", nullptr, {CX_OK}},
      {"excluded_ext.arq", "excluded_ext", nullptr, {CX_OK, CX_OK}},
      {"sizes.arq", "sizes", nullptr, {CX_OK, CX_OK, CX_OK, CX_OK}},
      {"decoder_edges.arq", "decoder_edges", nullptr, {CX_OK, CX_OK}},
      {"extra_field.arq", "extra_field", nullptr, {CX_OK, CX_OK}},
      {"version_0x32.arq", "version_0x32", nullptr, {CX_OK}},
      {"no_end_record.arq", "no_end_record", nullptr, {CX_OK, CX_OK}},
      {"unknown_method.arq", "unknown_method", nullptr, {CX_OK, CX_ERR_CRC}},  // method 3: CRC against the preset
      {"damaged_crc.arq", "damaged_crc", nullptr, {CX_OK, CX_ERR_CRC}},
      {"damaged_stored.arq", "damaged_stored", nullptr, {CX_OK, CX_ERR_CRC}},
      {"truncated_data.arq", "truncated_data", nullptr, {CX_OK, CX_ERR_CRC}},
      {"truncated_stored.arq", "truncated_stored", nullptr, {CX_OK, CX_ERR_CRC}},
      {"wrong_password.arq", "", "wrong", {SKIPPED_FOR_PASSWORD, SKIPPED_FOR_PASSWORD}},
      {"host_202524.exe", "host_202524", nullptr, {CX_OK, CX_OK}, 202524},
  };
  return cases;
}

// The expected file of an entry: its stored name, upper-cased for host 17.
std::string ExpectedFile(const ReferenceCase &c, const StoredEntry &stored) {
  std::string path = kReference + "/expected/" + c.expectedDir + "/" + stored.name;
  if (Exists(path)) return path;
  std::string upper = stored.name;
  for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return kReference + "/expected/" + c.expectedDir + "/" + upper;
}

class ReferenceTest : public ExpandTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ReferenceTest, EveryEntryGivesItsExpectedResult) {
  const ReferenceCase &c = ReferenceCases()[GetParam()];
  const std::string archive = kReference + "/" + c.file;
  const std::string bytes = ReadFile(archive);
  std::vector<StoredEntry> entries = ReadEntries(bytes, c.start);
  ASSERT_GE(entries.size(), c.results.size());
  if (c.password != nullptr) {
    ASSERT_EQ(cxSetPassword(c.password), CX_OK);
  }
  for (size_t i = 0; i < c.results.size(); ++i) {
    const StoredEntry &stored = entries[i];
    SCOPED_TRACE(stored.name);
    notices.clear();
    Outcome outcome = Expand(archive, stored);
    const int32_t behindData = static_cast<int32_t>(stored.dataOffset + stored.compressedSize);
    switch (c.results[i]) {
      case CX_OK: {
        const std::string expected = ReadFile(ExpectedFile(c, stored));
        EXPECT_EQ(outcome.result, CX_OK);
        EXPECT_EQ(outcome.output, expected);
        EXPECT_EQ(outcome.positionAfter, behindData);
        EXPECT_EQ(Count(CX_MSG_EXPANDED), 1);
        if (stored.method == CX_METHOD_COMPRESSED) {
          EXPECT_EQ(Count(CX_MSG_EXPANDING), static_cast<int>((stored.originalSize + 4095) / 4096));
          if ((stored.flags & CX_FLAG_ENCRYPTED) == 0) {
            // lhasa reads the same stream to the same bytes.
            std::string stream = bytes.substr(stored.dataOffset, stored.compressedSize);
            WriteFile(scratch_ / "entry.lzh", WrapAsLh4("entry", stream, expected));
            auto lhasa = LhasaPrint(scratch_ / "entry.lzh");
            EXPECT_EQ(lhasa.status, 0);
            EXPECT_EQ(lhasa.output, expected) << "lhasa";
          }
        }
        break;
      }
      case CX_ERR_CRC:
        EXPECT_EQ(outcome.result, CX_ERR_CRC);
        EXPECT_EQ(Count(CX_ERR_CRC), 1);
        break;
      case SKIPPED_FOR_PASSWORD:
        EXPECT_EQ(outcome.result, CX_OK);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(Count(CX_ERR_PASSWORD), 1);
        EXPECT_EQ(Count(CX_MSG_EXPANDED), 0);
        EXPECT_EQ(outcome.positionAfter, behindData);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, ReferenceTest, ::testing::Range<size_t>(0, ReferenceCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string name = ReferenceCases()[info.param].file;
                           for (char &ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// ---------------------------------------------------------------------------
// Progress, cancelling, results
// ---------------------------------------------------------------------------
StoredEntry ReferenceEntry(const std::string &file, size_t index) {
  return ReadEntries(ReadFile(kReference + "/" + file)).at(index);
}

TEST_F(ExpandTest, CompressedEntryNotifiesEverySliceWithTheBytesBeforeIt) {
  StoredEntry stored = ReferenceEntry("sizes.arq", 2);  // 1,000,000 bytes
  ASSERT_EQ(Expand(kReference + "/sizes.arq", stored).result, CX_OK);
  std::vector<int32_t> values;
  for (const Notice &notice : notices)
    if (notice.code == CX_MSG_EXPANDING) values.push_back(notice.value);
  ASSERT_EQ(values.size(), 245u);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], static_cast<int32_t>(i * 4096)) << i;
  EXPECT_EQ(notices.back().code, CX_MSG_EXPANDED);
}

TEST_F(ExpandTest, CancelDuringACompressedEntryStopsAfterThatSlice) {
  StoredEntry stored = ReferenceEntry("sizes.arq", 2);
  cancelAtExpanding = 20;  // inside the second chunk of 16 slices
  Outcome outcome = Expand(kReference + "/sizes.arq", stored);
  EXPECT_EQ(outcome.result, CX_ABORTED);
  EXPECT_EQ(outcome.output, ReadFile(kReference + "/expected/sizes/MIX1000000.BIN").substr(0, 20 * 4096));
  EXPECT_EQ(Count(CX_MSG_EXPANDED), 0);
  EXPECT_EQ(Count(CX_ERR_CRC), 0) << "no CRC comparison after a cancel";
}

TEST_F(ExpandTest, CancelDuringAStoredEntryStopsAfterTheEighthBuffer) {
  StoredEntry stored = ReferenceEntry("random.arq", 0);  // 65,536 stored bytes
  cancelAtExpanding = 1;
  Outcome outcome = Expand(kReference + "/random.arq", stored);
  EXPECT_EQ(outcome.result, CX_ABORTED);
  EXPECT_EQ(outcome.output.size(), 8u * 4096);
  EXPECT_EQ(Count(CX_MSG_UNSTORING), 1);
}

TEST_F(ExpandTest, NoOutputAndASkippedEntryWhenTheTargetHasTooLittleRoom) {
  testing_support::MakeDirs(scratch_ / "diskette");
  ScopedEnv drive("ARQ_DRIVE_A", scratch_ / "diskette");
  ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "100000");
  StoredEntry stored = ReferenceEntry("sizes.arq", 2);
  std::unique_ptr<CX_ENTRY> entry = Open(kReference + "/sizes.arq", stored);
  strcpy(entry->szName, "A:\\MIX.BIN");  // the target decides the check
  Outcome outcome = Finish(std::move(entry));
  EXPECT_EQ(outcome.result, CX_ERR_NO_SPACE);
  EXPECT_EQ(outcome.output, "");
  ASSERT_EQ(Count(CX_ERR_NO_SPACE), 1);
  EXPECT_EQ(notices.front().value, 0) << "the drive number of A:";
  EXPECT_EQ(outcome.positionAfter, static_cast<int32_t>(stored.dataOffset + stored.compressedSize));
}

TEST_F(ExpandTest, BadHandles) {
  std::unique_ptr<CX_ENTRY> entry = cx_NewEntry();
  entry->hIn = -1;
  entry->hOut = 3;
  EXPECT_EQ(cxExpandFile(entry.get()), CX_ERR_BAD_HANDLE);
  entry->hIn = 3;
  entry->hOut = 20;
  EXPECT_EQ(cxExpandFile(entry.get()), CX_ERR_BAD_HANDLE);
  EXPECT_TRUE(notices.empty());
}

// A copy of a reference entry's data with other header fields, in a file of its own.
StoredEntry WriteEntry(const std::string &path, const std::string &data, int method, uint32_t originalSize,
                       uint32_t crc) {
  WriteFile(path, data);
  StoredEntry stored;
  stored.method = method;
  stored.compressedSize = static_cast<uint32_t>(data.size());
  stored.originalSize = originalSize;
  stored.crc = crc;
  return stored;
}

TEST_F(ExpandTest, EmptyCompressedEntryPassesWithCrcZero) {
  StoredEntry stored = WriteEntry(scratch_ / "data", "", CX_METHOD_COMPRESSED, 0, 0);
  Outcome outcome = Expand(scratch_ / "data", stored);
  EXPECT_EQ(outcome.result, CX_OK);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(Count(CX_MSG_EXPANDED), 1);
}

TEST_F(ExpandTest, UnknownMethodIsSkippedAndFailsTheCrcUnlessItHoldsThePreset) {
  StoredEntry stored = WriteEntry(scratch_ / "data", "0123456789", 7, 10, 0x12345678);
  Outcome outcome = Expand(scratch_ / "data", stored);
  EXPECT_EQ(outcome.result, CX_ERR_CRC);
  EXPECT_EQ(Count(CX_MSG_UNKNOWN_METHOD), 1);
  EXPECT_EQ(outcome.positionAfter, 10);
  notices.clear();
  stored.crc = 0xFFFFFFFFu;
  outcome = Expand(scratch_ / "data", stored);
  EXPECT_EQ(outcome.result, CX_OK);
  EXPECT_EQ(Count(CX_ERR_CRC), 0);
  EXPECT_EQ(outcome.output, "");
}

TEST_F(ExpandTest, StoredEntryWhoseSizesDifferIsRefusedAndPassedOver) {
  const std::string data = "stored bytes of an entry";
  StoredEntry stored = WriteEntry(scratch_ / "data", data, CX_METHOD_STORED, 10, cxBufCRC32(data.data(), 10));
  Outcome outcome = Expand(scratch_ / "data", stored);
  EXPECT_EQ(outcome.result, CX_ERR_CRC);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.positionAfter, static_cast<int32_t>(data.size())) << "behind the stored bytes";
}

TEST_F(ExpandTest, CrcCoversTheStoredBytesThatTheStreamReachesAndNoMore) {
  // The stream of S4096.TXT, with 20 bytes of slack behind it: a reader 32
  // bits ahead of the decoder fetches the stream and 4 more bytes.
  const std::string archive = ReadFile(kReference + "/size_4096.arq");
  StoredEntry original = ReadEntries(archive).at(0);
  const std::string stream = archive.substr(original.dataOffset, original.compressedSize);
  const std::string data = stream + std::string(20, '\xA5');
  StoredEntry stored = WriteEntry(scratch_ / "data", data, CX_METHOD_COMPRESSED, original.originalSize,
                                  cxBufCRC32(data.data(), static_cast<int32_t>(stream.size() + 4)));
  Outcome outcome = Expand(scratch_ / "data", stored);
  EXPECT_EQ(outcome.result, CX_OK);
  EXPECT_EQ(outcome.output, ReadFile(kReference + "/expected/size_4096/S4096.TXT"));
  EXPECT_EQ(outcome.positionAfter, static_cast<int32_t>(stream.size() + 4)) << "no byte read beyond those";

  notices.clear();
  stored.crc = cxBufCRC32(data.data(), static_cast<int32_t>(data.size()));  // over every stored byte
  outcome = Expand(scratch_ / "data", stored);
  EXPECT_EQ(outcome.result, CX_ERR_CRC);
  ASSERT_EQ(Count(CX_ERR_CRC), 1);
  EXPECT_EQ(static_cast<uint32_t>(notices.back().value), cxBufCRC32(data.data(), static_cast<int32_t>(stream.size() + 4)))
      << "notified with the CRC computed";
}

TEST_F(ExpandTest, HugeDeclaredSizeOfATinyEntryEndsAsDamage) {
  const std::string archive = ReadFile(kReference + "/size_4096.arq");
  StoredEntry stored = ReadEntries(archive).at(0);
  stored.originalSize = 200u * 1000 * 1000;  // far more than the stream holds
  Outcome outcome = Expand(kReference + "/size_4096.arq", stored);
  EXPECT_EQ(outcome.result, CX_ERR_CRC);
  EXPECT_LE(outcome.output.size(), size_t{CX_DECODE_CHUNK}) << "it ends at the first head read past the data";
  EXPECT_EQ(Count(CX_MSG_EXPANDED), 0);
}

// A 13-byte stream that would expand to almost 4 GiB: a block of one literal,
// then a block of size 0 whose only C symbol is a match of 256 bytes at
// distance 1, coded in zero bits. A block size of 0 is damage (no writer
// makes one), so the entry ends at that block head instead of running to its
// declared size.
TEST_F(ExpandTest, BlockOfSizeZeroEndsTheEntryAsDamage) {
  testing_support::Bits bits;
  for (uint32_t size : {1u, 0u}) {
    bits.put(16, size)                                             // block size
        .put(5, 0).put(5, 0)                                       // T: single symbol (unused)
        .put(9, 0).put(9, size == 1 ? 'a' : CX_MATCH_BASE + 256)  // C: single symbol
        .put(4, 0).put(4, 0);                                      // P: single class 0 (distance 1)
  }
  const std::string stream = bits.bytes();
  ASSERT_EQ(stream.size(), 13u);
  testing_support::EntryFields fields;
  fields.name = "BOMB";
  fields.data = stream;
  fields.method = CX_METHOD_COMPRESSED;
  fields.originalSize = 1 + 256u * 16777215u;  // 4,294,967,041 bytes
  const std::string archive = testing_support::ArchiveBytes({fields});
  WriteFile(scratch_ / "bomb.arq", archive);
  // A diskette that pretends to have room for the whole size, so that only the decoder can stop it.
  testing_support::MakeDirs(scratch_ / "diskette");
  ScopedEnv drive("ARQ_DRIVE_A", scratch_ / "diskette");
  ScopedEnv capacity("ARQ_DRIVE_A_CAPACITY", "5000000000");
  std::unique_ptr<CX_ENTRY> entry = Open(scratch_ / "bomb.arq", ReadEntries(archive).at(0));
  strcpy(entry->szName, "A:\\BOMB");
  Outcome outcome = Finish(std::move(entry));
  EXPECT_EQ(outcome.result, CX_ERR_CRC);
  EXPECT_EQ(Count(CX_ERR_CRC), 1);
  EXPECT_EQ(Count(CX_MSG_EXPANDED), 0);
  EXPECT_LE(outcome.output.size(), size_t{CX_DECODE_CHUNK}) << "nothing past the first chunk is written";
}

TEST_F(ExpandTest, CompressedEntryOfATruncatedFileReadsAs0xFF) {
  // The stream of S4096.TXT cut in the middle, with the header still saying
  // its whole size and the CRC of the bytes that a truncated file gives.
  const std::string archive = ReadFile(kReference + "/size_4096.arq");
  StoredEntry stored = ReadEntries(archive).at(0);
  std::string cut = archive.substr(stored.dataOffset, stored.compressedSize / 2);
  WriteFile(scratch_ / "data", cut);
  std::string asRead = cut + std::string(stored.compressedSize - cut.size(), '\xFF');
  stored.dataOffset = 0;
  stored.crc = cxBufCRC32(asRead.data(), static_cast<int32_t>(asRead.size()));
  Outcome outcome = Expand(scratch_ / "data", stored);
  // The 0xFF bytes are counted into the CRC; the stream they make is damaged.
  EXPECT_EQ(outcome.result, CX_ERR_CRC);
  EXPECT_EQ(outcome.positionAfter, static_cast<int32_t>(cut.size()));
}

TEST_F(ExpandTest, EncipheredEntryWithoutPasswordIsSkipped) {
  StoredEntry stored = ReferenceEntry("encrypted.arq", 0);
  Outcome outcome = Expand(kReference + "/encrypted.arq", stored);
  EXPECT_EQ(outcome.result, CX_OK);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(Count(CX_ERR_PASSWORD), 1);
  EXPECT_EQ(outcome.positionAfter, static_cast<int32_t>(stored.dataOffset + stored.compressedSize));
}

TEST_F(ExpandTest, TextEntryWithTranslationOnIsWrittenByteForByte) {
  cx_State.settings.cx_bEnable_Translation = 1;
  StoredEntry stored = ReferenceEntry("text_crlf.arq", 0);
  ASSERT_TRUE(stored.flags & CX_FLAG_TEXT);
  Outcome outcome = Expand(kReference + "/text_crlf.arq", stored);
  EXPECT_EQ(outcome.result, CX_OK);
  EXPECT_EQ(outcome.output, ReadFile(kReference + "/expected/text_crlf/README.TXT"));
  EXPECT_EQ(cx_State.codec.cx_Translation_Proc, nullptr);
}

TEST_F(ExpandTest, EntryFlaggedAsSpannedIsGatheredIntoATemporaryFileFirst) {
  // All of its stored bytes are on this volume: one piece, no volume change.
  StoredEntry stored = ReferenceEntry("sizes.arq", 1);
  stored.flags |= CX_FLAG_CONTINUED;
  renameSpanTemp = "gathered.tmp";  // the procedure names the file
  Outcome outcome = Expand(kReference + "/sizes.arq", stored);
  EXPECT_EQ(outcome.result, CX_OK);
  EXPECT_EQ(outcome.output, ReadFile(kReference + "/expected/sizes/MIX0100000.BIN"));
  EXPECT_EQ(Count(CX_MSG_SPAN_TEMP), 1);
  EXPECT_GE(Count(CX_MSG_COPYING), 2);
  EXPECT_EQ(outcome.positionAfter, static_cast<int32_t>(stored.dataOffset + stored.compressedSize));
  EXPECT_EQ(ListDir(scratch_.path()), std::vector<std::string>{"out"}) << "the gathered file is gone";
}

TEST_F(ExpandTest, SpannedEntryIsSkippedWhenItsTemporaryFileCannotBeMade) {
  StoredEntry stored = ReferenceEntry("sizes.arq", 1);
  stored.flags |= CX_FLAG_CONTINUED;
  WriteFile(scratch_ / "taken", "a file of that name exists");
  renameSpanTemp = "taken";  // exclusive creation refuses it
  Outcome outcome = Expand(kReference + "/sizes.arq", stored);
  EXPECT_EQ(outcome.result, CX_OK);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(Count(CX_ERR_TEMP_FILE), 1);
  EXPECT_EQ(ReadFile(scratch_ / "taken"), "a file of that name exists");
}

// ---------------------------------------------------------------------------
// Output that cannot be written
// ---------------------------------------------------------------------------
// Files of the process may not grow beyond limit bytes while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit small{limit, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

struct WriteCase {
  const char *file;
  size_t index;
  rlim_t limit;
};

class WriteFailureTest : public ExpandTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteFailureTest, OutputThatCannotBeWrittenFailsTheEntry) {
  const WriteCase &c = GetParam();
  StoredEntry stored = ReferenceEntry(c.file, c.index);
  std::unique_ptr<CX_ENTRY> entry = Open(kReference + "/" + c.file, stored);
  int16_t result;
  {
    FileSizeLimit limit(c.limit);
    result = cxExpandFile(entry.get());
  }
  cxCloseFile(entry->hIn);
  cxCloseFile(entry->hOut);
  EXPECT_EQ(result, CX_ERR_WRITE);
  EXPECT_EQ(Count(CX_ERR_WRITE), 1);
  EXPECT_EQ(Count(CX_MSG_EXPANDED), 0);
  EXPECT_EQ(Count(CX_ERR_CRC), 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, WriteFailureTest,
                         ::testing::Values(WriteCase{"sizes.arq", 2, 100000},   // compressed, a write falls short
                                           WriteCase{"size_4096.arq", 0, 1000}, // compressed, the flush falls short
                                           WriteCase{"random.arq", 0, 10000},   // stored, a write falls short
                                           WriteCase{"store_only.arq", 0, 1000}));  // stored, the flush falls short

}  // namespace

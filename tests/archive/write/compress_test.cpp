// Tests of entry compression: our stored bytes equal, byte for byte, those
// of the independent writer for the same files of up to one segment, and
// are at most 0.5% more for larger ones; round trips through the
// expansion over a table of inputs, with and without a password, cross-checked
// with lhasa; excluded extensions; notifications; a full drive; cancelling.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <random>
#include <string>
#include <vector>

#include "bitio.h"
#include "compress.h"
#include "crypt.h"
#include "encode.h"
#include "engine_fixture.h"
#include "lh4.h"
#include "reference_archive.h"
#include "segment.h"
#include "support.h"

using testing_support::LhasaPrint;
using testing_support::ReadEntries;
using testing_support::ReadFile;
using testing_support::StoredEntry;
using testing_support::WrapAsLh4;
using testing_support::WriteFile;

namespace {

// Feeds files and generated inputs through cxCompressFile and checks the bytes written, the fields
// of the entry record and the progress notices. CompressTest carries the common path: Compress
// runs the engine on an open pair of files and returns result, record and stored bytes together,
// and ExpandBack sends that bundle through cxExpandFile. The reference tests compare the bundle
// with an archive entry found by ReadEntries, the round-trip tests with the original input. Record
// is the progress callback; it shares notices and cancelAtProgress with the tests, so SetUp resets
// both before each one. A password or thread count has to be set before Compress is called.
const std::string kReference = ARQ_TESTDATA;

// Pairs of code and value in order of arrival. They live at file scope because the callback gets
// only the entry and the two numbers, with no pointer to the test.
std::vector<std::pair<int32_t, int32_t>> notices;
int cancelAtProgress = 0;  // cancel on this progress notice (value above 0); 0 = never

// Counts down only on adding notices with a value above 0, so the start notice, whose value is 0,
// does not use up a step. With cancelAtProgress at 2, the first progress notice lowers it to 1 and
// the second to 0, which sets the abort status; at 0 the countdown stays idle.
int16_t Record(CX_ENTRY *entry, int32_t code, int32_t value) {
  notices.emplace_back(code, value);
  if (code == CX_MSG_ADDING && value > 0 && cancelAtProgress > 0 && --cancelAtProgress == 0)
    entry->nStatus = CX_STATUS_ABORT;
  return 0;
}

struct Compressed {
  int16_t result;
  // A copy of the record after compression. Its hIn and hOut are already closed when Compress
  // returns, so they must be replaced before the record is used again.
  CX_ENTRY entry;
  std::string stored;  // the bytes written
};

class CompressTest : public EngineTest {
 protected:
  void SetUp() override {
    // The two globals outlive a test: without the reset, old notices or a countdown that was not
    // used up would reach into the next one.
    EngineTest::SetUp();
    notices.clear();
    cancelAtProgress = 0;
    cxRegisterFunction(CX_PROC_PROGRESS, Record);
  }

  // Compresses the file source as an entry named name into a new file.
  Compressed Compress(const std::string &source, const std::string &name) {
    auto entry = cx_NewEntry();
    entry->hIn = cxOpenFile(source.c_str(), CX_OPEN_READ);
    EXPECT_GE(entry->hIn, 0) << source;
    // Opened by relative name here but read back below through scratch_, so the current directory
    // must be the scratch directory.
    entry->hOut = cxOpenFile("stored", CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_READ);
    // The name has to be in place before the call, because its extension can make the engine store
    // the entry without trying to compress it.
    strcpy(entry->szName, name.c_str());
    // Braced initializers are evaluated from left to right, so cxCompressFile has filled the
    // record before *entry is copied. With the members of Compressed in another order, the copy
    // could be taken too early.
    Compressed out{cxCompressFile(entry.get()), *entry, ""};
    cxCloseFile(entry->hIn);
    cxCloseFile(entry->hOut);
    out.stored = ReadFile(scratch_ / "stored");
    return out;
  }

  Compressed CompressBytes(const std::string &content, const std::string &name = "DATA.BIN") {
    WriteFile(scratch_ / "source", content);
    return Compress(scratch_ / "source", name);
  }

  // Expands stored bytes with the sizes, method and CRC of the record.
  std::string ExpandBack(const Compressed &compressed) {
    WriteFile(scratch_ / "entry", compressed.stored);
    // The copied record brings along method, sizes, CRC, flags and check bytes; the handles and
    // the name are then replaced. No password is set here, so an enciphered entry relies on the
    // one the test set before compressing.
    auto entry = cx_NewEntry();
    *entry = compressed.entry;
    entry->hIn = cxOpenFile("entry", CX_OPEN_READ);
    entry->hOut = cxOpenFile("expanded", CX_OPEN_CREATE | CX_OPEN_WRITE);
    strcpy(entry->szName, (scratch_ / "expanded").c_str());
    EXPECT_EQ(cxExpandFile(entry.get()), CX_OK);
    cxCloseFile(entry->hIn);
    cxCloseFile(entry->hOut);
    return ReadFile(scratch_ / "expanded");
  }
};

// ---------------------------------------------------------------------------
// The same bytes as the independent writer
// ---------------------------------------------------------------------------
struct SameCase {
  const char *archive;
  // Position of the entry in the order of the archive's headers, from 0.
  size_t index;
  const char *expected;  // the original file, under expected/
  // Null leaves the engine without a password.
  const char *password;
};

class SameAsReferenceTest : public CompressTest, public ::testing::WithParamInterface<SameCase> {};

TEST_P(SameAsReferenceTest, StoredBytesEqualTheIndependentWriters) {
  const SameCase &c = GetParam();
  if (c.password != nullptr) {
    ASSERT_EQ(cxSetPassword(c.password), CX_OK);
  }
  const std::string archive = ReadFile(kReference + "/" + c.archive);
  // ReadEntries stops early at a damaged header; at() then throws for the absent index and the
  // test fails instead of reading past the vector.
  const StoredEntry reference = ReadEntries(archive).at(c.index);
  // Uses the name stored in the archive, so that both writers choose between storing and
  // compressing by the same extension.
  Compressed ours = Compress(kReference + "/expected/" + c.expected, reference.name);
  ASSERT_EQ(ours.result, CX_OK);
  EXPECT_EQ(ours.entry.nMethod, reference.method);
  EXPECT_EQ(ours.entry.lOriginal_Size, reference.originalSize);
  // The allowance is an integer division: a reference of 100,000 bytes permits 100,500, and one
  // below 200 bytes permits no growth. The CRC is taken over the stored bytes, so it cannot be
  // compared in this branch either.
  if (reference.originalSize > CX_SEGMENT_SIZE) {
    // More than one segment: compressed in pieces, so the bytes differ from
    // a writer's that compresses in one go; the size hardly does, and the
    // stream reads back, with our decoder and with lhasa.
    EXPECT_LE(ours.entry.lCompressed_Size, reference.compressedSize + reference.compressedSize / 200);
    const std::string original = ReadFile(kReference + "/expected/" + c.expected);
    EXPECT_TRUE(ExpandBack(ours) == original) << "round trip";
    // This step presupposes a compressed entry without a password, which matters when a case above
    // one segment is added to the table.
    WriteFile(scratch_ / "ours.lzh", WrapAsLh4("ours", ours.stored, original));
    EXPECT_TRUE(LhasaPrint(scratch_ / "ours.lzh").output == original) << "lhasa";
    return;
  }
  EXPECT_EQ(ours.entry.lCompressed_Size, reference.compressedSize);
  EXPECT_EQ(ours.entry.lCRC, reference.crc);
  // Only the encryption bit has to agree; other flag bits may differ between the two writers.
  EXPECT_EQ(ours.entry.nFlags & CX_FLAG_ENCRYPTED, reference.flags & CX_FLAG_ENCRYPTED);
  EXPECT_EQ(ours.entry.abCheck[0], reference.check[0]);
  EXPECT_EQ(ours.entry.abCheck[1], reference.check[1]);
  // Wrapped in EXPECT_TRUE so that a mismatch prints the short message and not two long binary
  // strings.
  EXPECT_TRUE(ours.stored == archive.substr(reference.dataOffset, reference.compressedSize)) << "stored bytes differ";
}

// Each index must match the header order of its archive, which need not be alphabetical: in
// repetitive.arq RUN.BIN comes before PATTERN.BIN. A wrong pairing would compare the data of two
// different files.
INSTANTIATE_TEST_SUITE_P(
    Entries, SameAsReferenceTest,
    ::testing::Values(SameCase{"empty_file.arq", 0, "empty_file/EMPTY.DAT", nullptr},
                      SameCase{"one_byte.arq", 0, "one_byte/ONE.BIN", nullptr},
                      SameCase{"size_4096.arq", 0, "size_4096/S4096.TXT", nullptr},
                      SameCase{"size_4097.arq", 0, "size_4097/S4097.TXT", nullptr},
                      SameCase{"repetitive.arq", 0, "repetitive/RUN.BIN", nullptr},
                      SameCase{"repetitive.arq", 1, "repetitive/PATTERN.BIN", nullptr},
                      SameCase{"repetitive.arq", 2, "repetitive/ZEROS.BIN", nullptr},
                      SameCase{"random.arq", 0, "random/RANDOM.BIN", nullptr},
                      SameCase{"text_crlf.arq", 0, "text_crlf/README.TXT", nullptr},
                      SameCase{"excluded_ext.arq", 0, "excluded_ext/DATA.ZIP", nullptr},
                      SameCase{"sizes.arq", 0, "sizes/MIX0010000.BIN", nullptr},
                      SameCase{"sizes.arq", 1, "sizes/MIX0100000.BIN", nullptr},
                      SameCase{"sizes.arq", 2, "sizes/MIX1000000.BIN", nullptr},
                      SameCase{"sizes.arq", 3, "sizes/MIX3000000.BIN", nullptr},
                      SameCase{"subdirs.arq", 0, "subdirs/DIR/SUB/DEEP/FILE.TXT", nullptr},
                      SameCase{"encrypted.arq", 0, "encrypted/SECRET.TXT", "Secret-42"},
                      SameCase{"encrypted.arq", 1, "encrypted/SECRET.BIN", "Secret-42"},
                      SameCase{"encrypted.arq", 2, "encrypted/EMPTY.TXT", "Secret-42"}));

TEST_F(CompressTest, ExcludedExtensionsAreComparedWithoutRegardToCase) {
  // The independent writer compresses DATA.zip (its list is case-sensitive);
  // names keep their case here, so lower-case archives are stored as well.
  const std::string text = ReadFile(kReference + "/expected/excluded_ext/DATA.ZIP");
  for (const char *name : {"DATA.ZIP", "DATA.zip", "old.Lzh", "DIR/X.CAB"})
    EXPECT_EQ(CompressBytes(text, name).entry.nMethod, CX_METHOD_STORED) << name;
  // Near misses: a longer extension, a shorter one, a name without a dot, and ZIP in the middle.
  // The same text serves both loops, so the name alone decides; it has to be text that shrinks,
  // since data that does not is stored under any name.
  for (const char *name : {"DATA.ZIP2", "ARCHIVE.Z", "ZIP", "DATA.TXT", "A.ZIP.TXT"})
    EXPECT_EQ(CompressBytes(text, name).entry.nMethod, CX_METHOD_COMPRESSED) << name;
}

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------
std::string Random(size_t size, uint32_t seed) {
  // The standard fixes the output of mt19937 for a given seed, so a failing input can be made
  // again from its size and seed.
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char &c : out) c = static_cast<char>(random());
  return out;
}

std::string Text(size_t size, uint32_t seed) {
  // The modulus 15 below is the number of words in this table; change both together.
  static const char *words[] = {"archive ", "entry ", "window ", "match ", "block ", "code ", "the ", "of ",
                                "a ", "stream\n", "bytes ", "and ", "length ", "offset ", "tree\n"};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += words[random() % 15];
  // The last word usually overshoots the size and is cut here.
  return out.substr(0, size);
}

// Text with runs and binary stretches, as executables and documents mix them.
std::string Mixed(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) {
    switch (random() % 4) {
      case 0: out += Text(1 + random() % 3000, random()); break;
      case 1: out += Random(1 + random() % 500, random()); break;
      case 2: out += std::string(1 + random() % 700, static_cast<char>(random())); break;
      // Repeats a stretch from the middle of what exists so far: with 10,000 bytes present and a
      // draw of 4,200, it copies the bytes from offset 5,000, a match at distance 5,000. While
      // fewer than two bytes exist it appends nothing, and the loop draws again.
      default: out += out.substr(out.size() / 2, std::min<size_t>(out.size() / 2, random() % 5000)); break;
    }
  }
  return out.substr(0, size);
}

struct RoundTripCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  // A function and not a string, so that the large inputs exist only while their own test runs.
  std::string (*make)();
};

const std::vector<RoundTripCase> &RoundTrips() {
  // Sizes come in groups just below, at and just above a boundary, such as 4095, 4096 and 4097, so
  // that an error of one byte shows in one of them.
  static const std::vector<RoundTripCase> cases = {
      {"empty", [] { return std::string(); }},
      {"one_byte", [] { return std::string("x"); }},
      {"two_bytes", [] { return std::string("xy"); }},
      {"text_4095", [] { return Text(4095, 1); }},
      {"text_4096", [] { return Text(4096, 2); }},
      {"text_4097", [] { return Text(4097, 3); }},
      {"text_4352", [] { return Text(4352, 4); }},
      {"text_4353", [] { return Text(4353, 5); }},
      {"text_8191", [] { return Text(8191, 6); }},
      {"text_8192", [] { return Text(8192, 7); }},
      {"text_8193", [] { return Text(8193, 8); }},
      {"text_300k", [] { return Text(300000, 9); }},
      {"random_64k", [] { return Random(65536, 10); }},
      {"run_of_one_byte", [] { return std::string(100000, 'r'); }},
      {"zeros_1M", [] { return std::string(1000000, '\0'); }},
      {"pattern", [] { return Text(7, 11) + std::string(3, '\1'); }},
      {"short_period", [] {
         std::string out;
         // Gives a period of five bytes in which "ab" occurs twice, so a match finder meets short
         // false starts next to the long match.
         for (int i = 0; i < 50000; ++i) out += "abcab"[i % 5];
         return out;
       }},
      {"mixed_4M", [] { return Mixed(4 * 1000 * 1000, 12); }},
      // Segment edges: matches stop at the end of a segment and reach back across its start.
      {"text_one_segment", [] { return Text(CX_SEGMENT_SIZE, 13); }},
      {"text_one_segment_and_a_byte", [] { return Text(CX_SEGMENT_SIZE + 1, 14); }},
      {"zeros_two_segments_and_a_byte", [] { return std::string(2 * CX_SEGMENT_SIZE + 1, '\0'); }},
  };
  return cases;
}

struct RoundTripParam {
  size_t index;
  bool password;
};

class RoundTripTest : public CompressTest, public ::testing::WithParamInterface<RoundTripParam> {};

TEST_P(RoundTripTest, ExpandsToTheOriginalBytes) {
  const RoundTripCase &c = RoundTrips()[GetParam().index];
  if (GetParam().password) {
    ASSERT_EQ(cxSetPassword("round trip"), CX_OK);
  }
  const std::string original = c.make();
  Compressed compressed = CompressBytes(original);
  ASSERT_EQ(compressed.result, CX_OK);
  EXPECT_EQ(compressed.entry.lOriginal_Size, original.size());
  EXPECT_EQ(compressed.entry.lCompressed_Size, compressed.stored.size());
  // The CRC covers the bytes as written, after compression and enciphering, not the original file.
  EXPECT_EQ(compressed.entry.lCRC, cxBufCRC32(compressed.stored.data(), static_cast<int32_t>(compressed.stored.size())));
  // This holds for the empty input too: with a password set, its record carries the flag although
  // there is nothing to encipher.
  EXPECT_EQ((compressed.entry.nFlags & CX_FLAG_ENCRYPTED) != 0, GetParam().password);
  // Compression is kept only when it makes the entry strictly smaller. Otherwise the entry is
  // stored with its size unchanged, also under a password, because enciphering adds no bytes.
  if (compressed.entry.nMethod == CX_METHOD_COMPRESSED) {
    EXPECT_LT(compressed.stored.size(), original.size());
  } else {
    EXPECT_EQ(compressed.stored.size(), original.size());
  }
  EXPECT_TRUE(ExpandBack(compressed) == original) << "round trip differs";
  // lhasa knows nothing of the password, and a stored entry is not an lh4 stream, so both are left
  // out.
  if (compressed.entry.nMethod == CX_METHOD_COMPRESSED && !GetParam().password) {
    WriteFile(scratch_ / "ours.lzh", WrapAsLh4("ours", compressed.stored, original));
    auto lhasa = LhasaPrint(scratch_ / "ours.lzh");
    EXPECT_EQ(lhasa.status, 0);
    EXPECT_TRUE(lhasa.output == original) << "lhasa reads our stream differently";
  }
}

std::vector<RoundTripParam> AllRoundTrips() {
  std::vector<RoundTripParam> params;
  for (size_t i = 0; i < RoundTrips().size(); ++i) {
    params.push_back({i, false});
    params.push_back({i, true});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoundTripTest, ::testing::ValuesIn(AllRoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTripParam> &info) {
                           return std::string(RoundTrips()[info.param.index].name) +
                                  (info.param.password ? "_enciphered" : "");
                         });

// The cut into segments never depends on the threads: every count writes the same bytes.
TEST_F(CompressTest, SameBytesForAnyNumberOfThreads) {
  // Five full segments and a partial sixth: the counts 1 to 3 make threads take several segments
  // each, while 64 exceeds the number of segments.
  const std::string original = Mixed(5 * CX_SEGMENT_SIZE + 12345, 21);
  std::string first;
  for (int32_t threads : {1, 2, 3, 64, 0}) {
    ASSERT_EQ(cxSetThreads(threads), CX_OK);
    Compressed compressed = CompressBytes(original);
    ASSERT_EQ(compressed.result, CX_OK);
    ASSERT_EQ(compressed.entry.nMethod, CX_METHOD_COMPRESSED);
    if (first.empty()) {
      first = compressed.stored;
      // One expansion is enough, since the later runs must equal these bytes.
      EXPECT_TRUE(ExpandBack(compressed) == original);
    } else {
      EXPECT_TRUE(compressed.stored == first) << threads << " threads";
    }
  }
  EXPECT_EQ(cxSetThreads(-1), CX_ERR_BAD_ARGUMENT);
}

// Files named ahead are compressed by the workers; what is written is what
// compressing each file as it comes gives, also when a named file is passed
// over, changed after it was named, or is not named at all.
TEST_F(CompressTest, FilesNamedAheadGiveTheSameBytesAsFilesCompressedInTurn) {
  const std::vector<std::string> contents = {Text(3000, 31), Mixed(3 * CX_SEGMENT_SIZE + 7, 32), Random(5000, 33),
                                             Text(100, 34), Mixed(200000, 35)};
  std::vector<std::string> names;
  for (size_t i = 0; i < contents.size(); ++i) {
    names.push_back(scratch_ / ("file" + std::to_string(i)));
    WriteFile(names.back(), contents[i]);
  }
  auto compressAll = [&](const std::vector<size_t> &order) {
    std::vector<std::string> stored;
    // Results are numbered by position in order, not by file: for {0, 2, 3, 4}, stored[1] belongs
    // to file 2 and stored[2] to file 3.
    for (size_t i : order) stored.push_back(Compress(names[i], "DATA.BIN").stored);
    return stored;
  };
  ASSERT_EQ(cxSetThreads(1), CX_OK);
  // The baseline is taken before any file is named ahead and with one thread. Its third result
  // comes from the old content of file 3 and is therefore not compared below.
  const std::vector<std::string> expected = compressAll({0, 2, 3, 4});

  ASSERT_EQ(cxSetThreads(4), CX_OK);
  for (const std::string &name : names) ASSERT_EQ(cxCompressAhead(name.c_str()), CX_OK);
  // File 1 is named and passed over; file 3 changes after it was named.
  const std::string changed = Text(150, 36);
  WriteFile(names[3], changed);
  // The new content already differs in size, 150 bytes against 100; setting the time makes the
  // file's status differ in both respects.
  ASSERT_EQ(cx_utime(names[3].c_str(), 946684800), 0);
  std::vector<std::string> stored = compressAll({0, 2, 3, 4});
  EXPECT_TRUE(stored[0] == expected[0]);
  EXPECT_TRUE(stored[1] == expected[1]);
  EXPECT_TRUE(stored[3] == expected[3]);
  Compressed fromChanged = Compress(names[3], "DATA.BIN");
  EXPECT_TRUE(stored[2] == fromChanged.stored) << "the file as it is now, not as it was named";
  // Shows that the comparison itself was made from the new content; otherwise two equally stale
  // results would pass the check above.
  EXPECT_EQ(ExpandBack(fromChanged), changed);
  EXPECT_EQ(cxCompressAhead(nullptr), CX_OK);
}

TEST_F(CompressTest, EmptyFileIsStoredWithCrcZero) {
  Compressed compressed = CompressBytes("");
  EXPECT_EQ(compressed.result, CX_OK);
  EXPECT_EQ(compressed.entry.nMethod, CX_METHOD_STORED);
  EXPECT_EQ(compressed.entry.lCompressed_Size, 0u);
  EXPECT_EQ(compressed.entry.lCRC, 0u);
}

TEST_F(CompressTest, EmptyPasswordEnciphersNothing) {
  ASSERT_EQ(cxSetPassword(""), CX_OK);
  Compressed compressed = CompressBytes(Text(20000, 13));
  EXPECT_EQ(compressed.entry.nFlags & CX_FLAG_ENCRYPTED, 0);
  cx_ForgetPassword();
  EXPECT_EQ(CompressBytes(Text(20000, 13)).stored, compressed.stored);
}

TEST_F(CompressTest, OutputDependsOnTheInputAlone) {
  const std::string small = Text(5000, 14);
  const std::string first = CompressBytes(small).stored;
  CompressBytes(Mixed(300000, 15));  // leaves other bytes in the match finder's window
  // A match against bytes left over from the larger input would change this result.
  EXPECT_EQ(CompressBytes(small).stored, first);
}

TEST_F(CompressTest, RecordTakesTheFileStatus) {
  WriteFile(scratch_ / "program", Text(3000, 16), 0750);
  ASSERT_EQ(cx_utime((scratch_ / "program").c_str(), 946684800), 0);
  Compressed compressed = Compress(scratch_ / "program", "PROGRAM");
  EXPECT_EQ(compressed.entry.lTime, 946684800u);
  // In octal this is 0100700: a regular file with the owner's three permission bits. The group
  // bits of 0750 do not reach the record.
  EXPECT_EQ(compressed.entry.wMode, 0x81C0);
  EXPECT_EQ(compressed.entry.nOwner, 0);
  EXPECT_EQ(compressed.entry.nGroup, 0);
}

TEST_F(CompressTest, NotifiesStartProgressAndEnd) {
  Compressed compressed = CompressBytes(Text(200000, 17));
  ASSERT_EQ(compressed.result, CX_OK);
  // At least one notice must lie between the first and the last, or the loop below would check
  // nothing.
  ASSERT_GE(notices.size(), 3u);
  EXPECT_EQ(notices.front(), std::make_pair(static_cast<int32_t>(CX_MSG_ADDING), 0));
  EXPECT_EQ(notices.back(), std::make_pair(static_cast<int32_t>(CX_MSG_ADDED), 0));
  int32_t last = 0;
  for (size_t i = 1; i + 1 < notices.size(); ++i) {
    EXPECT_EQ(notices[i].first, CX_MSG_ADDING);
    // Equal values are allowed in a row; only a step backwards is an error.
    EXPECT_GE(notices[i].second, last) << "bytes read so far";
    last = notices[i].second;
  }
  EXPECT_GT(last, 0);

  notices.clear();
  // Set by hand, this flag makes the start notice CX_MSG_REPLACING instead of CX_MSG_ADDING. The
  // notices are cleared first so that front() belongs to this second run.
  cx_State.job.cx_bArchive_Has_Changed = 1;
  CompressBytes("replacing");
  EXPECT_EQ(notices.front().first, CX_MSG_REPLACING);
  EXPECT_EQ(cx_State.job.cx_bArchive_Has_Changed, 0) << "cleared when the entry is complete";
}

TEST_F(CompressTest, CancelDuringCompressionIsNotifiedAndReturned) {
  cancelAtProgress = 2;
  // The input must be long enough for two progress notices above 0; a shorter one would finish
  // before the cancel takes effect.
  Compressed compressed = CompressBytes(Text(2000000, 18));
  EXPECT_EQ(compressed.result, CX_ABORTED);
  EXPECT_EQ(notices.back().first, CX_ABORTED);
}

TEST_F(CompressTest, BadHandles) {
  auto entry = cx_NewEntry();
  entry->hIn = -1;
  EXPECT_EQ(cxCompressFile(entry.get()), CX_ERR_BAD_HANDLE);
}

TEST_F(CompressTest, AFullDriveShowsAsAnIncompleteWriteAtTheEntrysStart) {
  WriteFile(scratch_ / "source", Mixed(500000, 19));
  auto entry = cx_NewEntry();
  entry->hIn = cxOpenFile("source", CX_OPEN_READ);
  entry->hOut = cxOpenFile("stored", CX_OPEN_CREATE | CX_OPEN_WRITE);
  // Six bytes in front put the entry's start at offset 6, so going back to it can be told from
  // going back to the start of the file.
  ASSERT_EQ(cxWrite(entry->hOut, "header", 6), 6);
  strcpy(entry->szName, "SOURCE");
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the file size limit raises SIGXFSZ, which ends the process by default; when it is
  // ignored, the write fails with an error instead.
  auto previous = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. Keeping the hard limit lets the process raise it again without
  // privileges. The compressed data has to exceed the 20,000 bytes for the write to fail.
  rlimit small{20000, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  int16_t result = cxCompressFile(entry.get());
  // The limit and the signal handling apply to the whole process, so both are restored before any
  // check can fail or print.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(result, CX_ERR_WRITE_INCOMPLETE);
  EXPECT_EQ(cxTell(entry->hOut), 6) << "back at the entry's start";
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back().first, CX_ERR_WRITE_INCOMPLETE);
  EXPECT_EQ(notices.back().second, cx_GetDriveFromFilename("stored"));
  cxCloseFile(entry->hIn);
  cxCloseFile(entry->hOut);
}

TEST_F(CompressTest, StoringASourceThatEndsEarlyRecordsWhatWasStored) {
  WriteFile(scratch_ / "source", "only these bytes");
  auto entry = cx_NewEntry();
  entry->lOriginal_Size = 1000;  // the status said more
  // cx_Store is called directly here, without cxCompressFile, so the test has to put the handles
  // into the codec state itself.
  cx_State.codec.cx_hIn = entry->hIn = cxOpenFile("source", CX_OPEN_READ);
  cx_State.codec.cx_hOut = entry->hOut = cxOpenFile("stored", CX_OPEN_CREATE | CX_OPEN_WRITE);
  EXPECT_EQ(cx_Store(entry.get()), CX_OK);
  cxCloseFile(entry->hIn);
  cxCloseFile(entry->hOut);
  // The announced 1000 is replaced by the 16 bytes really read, so that the record agrees with the
  // data.
  EXPECT_EQ(entry->lOriginal_Size, 16u);
  EXPECT_EQ(entry->lCompressed_Size, 16u);
  EXPECT_EQ(entry->lCRC, cxBufCRC32("only these bytes", 16));
  EXPECT_EQ(ReadFile(scratch_ / "stored"), "only these bytes");
}

}  // namespace

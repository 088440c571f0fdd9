// Tests of the entry header: byte packing, every field read and written,
// the damaged and truncated forms and their codes, the version test, name
// conversion, the extra field, and the walk with cxFirst and cxNext.
#include "header.h"

#include <gtest/gtest.h>

#include <string>

#include "arqbuild.h"
#include "engine_fixture.h"

using testing_support::ArchiveBytes;
using testing_support::EndRecord;
using testing_support::EntryBytes;
using testing_support::EntryFields;
using testing_support::ReadFile;
using testing_support::Stored;
using testing_support::WriteFile;

namespace {

// Fixture for tests that read or write one header at a time. The entry starts out all zero, and
// each test gives it an input handle, mostly through OpenBytes, or an output handle of its own.
// Tests that put a value in a field before a read do so to show that the reader overwrites it.
class HeaderTest : public EngineTest {
 protected:
  // Opens a file holding bytes, for reading, as the record's input.
  void OpenBytes(const std::string &bytes, int32_t position = 0) {
    // Written by its full path but opened by its bare name, so the engine has to resolve relative
    // names in the scratch directory.
    WriteFile(scratch_ / "in.arq", bytes);
    entry_.hIn = cxOpenFile("in.arq", CX_OPEN_READ);
    ASSERT_GE(entry_.hIn, 0);
    ASSERT_EQ(cxLseek(entry_.hIn, position, CX_SEEK_SET), position);
  }
  CX_ENTRY entry_ = {};
};

TEST_F(HeaderTest, PackAndUnpackLittleEndian) {
  const uint8_t signature[] = {0x67, 0x57, 0x04, 0x01};
  EXPECT_EQ(cx_UnpackBytes(4, signature), 0x01045767u);
  EXPECT_EQ(cx_UnpackBytes(2, signature), 0x5767u);
  EXPECT_EQ(cx_UnpackBytes(1, signature), 0x67u);
  // The 0xAA filler makes a write past the requested count visible.
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // The value is wider than the count: only its low 16 bits, 0x5678, are stored, as 78 and then
  // 56.
  cx_PackBytes(2, 0x12345678, out);
  EXPECT_EQ(out[0], 0x78);
  EXPECT_EQ(out[1], 0x56);
  EXPECT_EQ(out[2], 0xAA) << "only count bytes are written";
  cx_PackBytes(4, 0xCAFEBABE, out);
  EXPECT_EQ(cx_UnpackBytes(4, out), 0xCAFEBABEu);
}

TEST_F(HeaderTest, ReadsEveryField) {
  // The values differ from field to field, so two fields read from each other's place would show
  // up.
  EntryFields fields = Stored("DIR/SUB/FILE.TXT", "hello");
  fields.madeBy = 0x20;
  fields.needed = 0x30;
  fields.time = 0x11223344;
  fields.mode = 0x81C0;
  // The size and checksum do not fit the five data bytes. Reading a header only reports them, it
  // does not compare them with the data.
  fields.originalSize = 77;
  fields.crc = 0xDEADBEEF;
  fields.crcGiven = true;
  fields.method = 2;
  fields.host = 3;
  fields.flags = 0x0D;
  fields.volume = 7;
  fields.check[0] = 0xA1;
  fields.check[1] = 0xB2;
  OpenBytes(EntryBytes(fields) + "tail");
  ASSERT_EQ(cxReadHeader(&entry_), CX_OK);
  EXPECT_EQ(entry_.nVersion_Made_By, 0x20);
  EXPECT_EQ(entry_.nVersion_Needed, 0x30);
  EXPECT_STREQ(entry_.szName, "DIR\\SUB\\FILE.TXT");
  EXPECT_EQ(entry_.nName_Length, 16);
  EXPECT_EQ(entry_.lTime, 0x11223344u);
  EXPECT_EQ(entry_.wMode, 0x81C0);
  EXPECT_EQ(entry_.lCompressed_Size, 5u);
  EXPECT_EQ(entry_.lOriginal_Size, 77u);
  EXPECT_EQ(entry_.lCRC, 0xDEADBEEFu);
  EXPECT_EQ(entry_.nMethod, 2);
  EXPECT_EQ(entry_.nHost, 3);
  EXPECT_EQ(entry_.nFlags, 0x0D);
  EXPECT_EQ(entry_.bVolume, 7);
  EXPECT_EQ(entry_.abCheck[0], 0xA1);
  EXPECT_EQ(entry_.abCheck[1], 0xB2);
  EXPECT_EQ(entry_.nExtra_Length, 0);
  // The header is 8 bytes (signature, two version bytes, name length), then the 16-byte name, then
  // a fixed part of 33 bytes. 8 + 33 gives the 41.
  EXPECT_EQ(cxTell(entry_.hIn), 41 + 16) << "positioned at the entry's data";
}

struct DamageCase {
  const char *what;
  std::string bytes;
  int32_t position;  // where the read starts
  int16_t result;
  int32_t positionAfter;  // -1: not checked
};

// GoogleTest finds this overload by the argument's type and prints the description in a failure
// message instead of a dump of the struct's bytes.
void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.what; }

// An otherwise sound entry, so the needed version alone decides the result.
std::string WithNeeded(uint8_t needed) {
  EntryFields fields = Stored("A", "x");
  fields.needed = needed;
  return EntryBytes(fields);
}

// Overwrites only the length field at bytes 6 and 7, low byte first, so 255 becomes FF 00. The
// name itself stays one letter long, and the length no longer agrees with it.
std::string WithNameLength(uint16_t length) {
  std::string bytes = EntryBytes(Stored("A", "x"));
  bytes[6] = static_cast<char>(length & 0xFF);
  bytes[7] = static_cast<char>(length >> 8);
  return bytes;
}

// The name fills bytes 8 to 15: a cut at 12 falls inside it, and a cut at 16 falls right behind
// it.
const std::string kEntry = EntryBytes(Stored("NAME.TXT", "data"));

class HeaderDamageTest : public HeaderTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(HeaderDamageTest, GivesItsCode) {
  const DamageCase &c = GetParam();
  OpenBytes(c.bytes, c.position);
  EXPECT_EQ(cxReadHeader(&entry_), c.result);
  if (c.positionAfter >= 0) {
    EXPECT_EQ(cxTell(entry_.hIn), c.positionAfter);
  }
}

// The first eight bytes are read as one piece, so a refusal based on them leaves the handle at
// start + 8: 8 from the start, 12 when the read begins at 4. This also shows that a bad version or
// name length is refused before the name is read. Versions hold the major number in the high four
// bits and the minor in the low four, so 0x2F is 2.15 and passes, while 0x32 is above the engine's
// 0x31. The end record has no name and is read whole: 8 + 33 = 41.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderDamageTest,
    ::testing::Values(
        DamageCase{"empty file", "", 0, CX_ERR_NOT_ARCHIVE, 0},
        DamageCase{"eight wrong bytes at the start", "ABCDEFGHIJ", 0, CX_ERR_BAD_HEADER, 8},
        DamageCase{"eight wrong bytes in the middle", "0123456789ABCDEFGH", 4, CX_ERR_BAD_HEADER, 12},
        DamageCase{"only part of the signature", "\x67\x57\x04", 0, CX_ERR_BAD_HEADER, -1},
        DamageCase{"signature without the name length", std::string("\x67\x57\x04\x01\x31\x12", 6), 0,
                   CX_ERR_BAD_HEADER, -1},
        DamageCase{"needs version 3.2", WithNeeded(0x32), 0, CX_ERR_VERSION, 8},
        DamageCase{"needs version 4.0", WithNeeded(0x40), 0, CX_ERR_VERSION, 8},
        DamageCase{"needs version 2.15", WithNeeded(0x2F), 0, CX_OK, -1},
        DamageCase{"needs version 3.0", WithNeeded(0x30), 0, CX_OK, -1},
        DamageCase{"name length 255", WithNameLength(255), 0, CX_ERR_BAD_HEADER, 8},
        DamageCase{"name length 65535", WithNameLength(65535), 0, CX_ERR_BAD_HEADER, 8},
        DamageCase{"name cut short", kEntry.substr(0, 12), 0, CX_ERR_BAD_HEADER, -1},
        DamageCase{"no byte of the fixed part", kEntry.substr(0, 16), 0, CX_ERR_BAD_HEADER, -1},
        DamageCase{"end record", EndRecord(), 0, CX_END_OF_ARCHIVE, 41},
        DamageCase{"end record with an all-zero fixed part", WithNameLength(0).substr(0, 8) + std::string(33, '\0'), 0,
                   CX_END_OF_ARCHIVE, -1}));

// Both version fields are filled in before the refusal, so a caller can still tell which version
// the entry asks for.
TEST_F(HeaderTest, VersionFailureKeepsTheVersionFields) {
  OpenBytes(WithNeeded(0x32));
  EXPECT_EQ(cxReadHeader(&entry_), CX_ERR_VERSION);
  EXPECT_EQ(entry_.nVersion_Made_By, 0x31);
  EXPECT_EQ(entry_.nVersion_Needed, 0x32);
}

TEST_F(HeaderTest, VersionTestAppliesToTheEndRecord) {
  std::string end = EndRecord();
  // Byte 5 is the needed version. It is tested before the empty name is taken as the end of the
  // archive.
  end[5] = 0x32;
  OpenBytes(end);
  EXPECT_EQ(cxReadHeader(&entry_), CX_ERR_VERSION);
}

TEST_F(HeaderTest, NameTooLongLeavesNoName) {
  // A leftover length that the refused header must not leave standing.
  entry_.nName_Length = 9;
  OpenBytes(WithNameLength(255));
  EXPECT_EQ(cxReadHeader(&entry_), CX_ERR_BAD_HEADER);
  EXPECT_EQ(entry_.nName_Length, 0);
}

// A fixed part with no bytes at all is an error, but one that has begun is accepted, and its
// missing bytes count as zero.
TEST_F(HeaderTest, FixedPartCutShortIsZeroFilled) {
  OpenBytes(kEntry.substr(0, 16 + 2));  // name, then two bytes of the time field
  // Nonzero beforehand, so the zeros below must come from the read.
  entry_.nMethod = 9;
  entry_.lCompressed_Size = 9;
  ASSERT_EQ(cxReadHeader(&entry_), CX_OK);
  EXPECT_EQ(entry_.nMethod, 0);
  EXPECT_EQ(entry_.lCompressed_Size, 0u);
  // 946684800 is 0x386D4380. Only its low two bytes are in the file, so the time reads as 0x4380.
  EXPECT_EQ(entry_.lTime, 946684800u & 0xFFFF);
}

TEST_F(HeaderTest, NulInNameCutsItAndALeadingNulIsTheEnd) {
  // The explicit lengths keep the NULs and what follows them; a plain literal would end at the
  // first NUL. The second name has a stored length of 2, so its leading NUL marks the end, not a
  // zero length.
  OpenBytes(EntryBytes(Stored(std::string("AB\0CD", 5), "x")) + EntryBytes(Stored(std::string("\0Z", 2), "y")));
  ASSERT_EQ(cxReadHeader(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "AB");
  EXPECT_EQ(entry_.nName_Length, 5) << "the stored length";
  ASSERT_EQ(cxSkipFile(&entry_), CX_OK);
  EXPECT_EQ(cxReadHeader(&entry_), CX_END_OF_ARCHIVE);
}

TEST_F(HeaderTest, ExtraFieldIsSkipped) {
  EntryFields first = Stored("FIRST", "1");
  first.extra = "XXXXX";
  OpenBytes(ArchiveBytes({first, Stored("SECOND", "2")}));
  ASSERT_EQ(cxReadHeader(&entry_), CX_OK);
  EXPECT_EQ(entry_.nExtra_Length, 5);
  // 41 fixed bytes, 5 for the name FIRST and 5 of extra field. A wrong skip would also make cxNext
  // miss the second header.
  EXPECT_EQ(cxTell(entry_.hIn), 41 + 5 + 5) << "exactly the five extra bytes skipped";
  ASSERT_EQ(cxNext(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "SECOND");
}

TEST_F(HeaderTest, NameCaseFollowsHostAndSetting) {
  EntryFields keep = Stored("Keep/Case.txt", "a");
  keep.host = 3;
  EntryFields other = Stored("Mixed/Case.txt", "b");
  OpenBytes(ArchiveBytes({keep, other, keep}));
  ASSERT_EQ(cxReadHeader(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "Keep\\Case.txt");
  ASSERT_EQ(cxNext(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "Mixed\\Case.txt") << "names keep their stored case on this platform";

  // The same file is read again with uppercasing on. The second entry, whose host is not 3, shows
  // that the setting still works after a host-3 entry.
  cx_State.settings.cx_bConvert_To_Uppercase = 1;
  ASSERT_EQ(cxLseek(entry_.hIn, 0, CX_SEEK_SET), 0);
  ASSERT_EQ(cxReadHeader(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "Keep\\Case.txt") << "host 3 keeps its case";
  EXPECT_EQ(cx_State.settings.cx_bConvert_To_Uppercase, 1) << "the setting comes back after a host-3 entry";
  ASSERT_EQ(cxNext(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "MIXED\\CASE.TXT");
}

TEST_F(HeaderTest, WritesTheOwnVersionAndDefaults) {
  entry_.hOut = cxOpenFile("out.arq", CX_OPEN_CREATE | CX_OPEN_WRITE);
  ASSERT_GE(entry_.hOut, 0);
  snprintf(entry_.szName, sizeof entry_.szName, "%s", "DIR\\FILE.TXT");
  // These three values must not reach the file. The made-by field keeps its value in memory, while
  // the needed version and the extra length are replaced by what was written.
  entry_.nVersion_Made_By = 0x20;
  entry_.nVersion_Needed = 0;
  entry_.nExtra_Length = 9;
  ASSERT_EQ(cxWriteHeader(&entry_), CX_OK);
  EXPECT_EQ(cxTell(entry_.hOut), 41 + 12);
  ASSERT_EQ(cxCloseFile(entry_.hOut), CX_OK);
  std::string bytes = ReadFile(scratch_ / "out.arq");
  ASSERT_EQ(bytes.size(), 53u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 0x31) << "the engine's own version, whatever the field holds";
  EXPECT_EQ(static_cast<uint8_t>(bytes[5]), 0x31);
  EXPECT_EQ(bytes.substr(8, 12), "DIR/FILE.TXT") << "stored form";
  EXPECT_EQ(bytes.substr(51, 2), std::string(2, '\0')) << "no extra field";
  EXPECT_EQ(entry_.nVersion_Made_By, 0x20);
  EXPECT_EQ(entry_.nVersion_Needed, 0x31);
  EXPECT_EQ(entry_.nExtra_Length, 0);
  EXPECT_STREQ(entry_.szName, "DIR\\FILE.TXT") << "back in local form";
}

TEST_F(HeaderTest, WriteReadRoundTrip) {
  // A separate entry for writing, so that a value found in entry_ can only have come from the
  // file.
  CX_ENTRY written = {};
  written.hOut = cxOpenFile("round.arq", CX_OPEN_CREATE | CX_OPEN_WRITE);
  snprintf(written.szName, sizeof written.szName, "%s", "A\\B\\C.DAT");
  written.lTime = 123456789;
  written.wMode = 0x81C0;
  // Zero because no data follows the header.
  written.lCompressed_Size = 0;
  written.lOriginal_Size = 99;
  written.lCRC = 0x89ABCDEF;
  written.nMethod = 2;
  written.nHost = 17;
  written.nFlags = 0x06;
  written.bVolume = 3;
  written.abCheck[0] = 1;
  written.abCheck[1] = 2;
  ASSERT_EQ(cxWriteHeader(&written), CX_OK);
  ASSERT_EQ(cxCloseFile(written.hOut), CX_OK);
  entry_.hIn = cxOpenFile("round.arq", CX_OPEN_READ);
  ASSERT_EQ(cxReadHeader(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, written.szName);
  EXPECT_EQ(entry_.lTime, written.lTime);
  EXPECT_EQ(entry_.wMode, written.wMode);
  EXPECT_EQ(entry_.lOriginal_Size, written.lOriginal_Size);
  EXPECT_EQ(entry_.lCRC, written.lCRC);
  EXPECT_EQ(entry_.nMethod, written.nMethod);
  EXPECT_EQ(entry_.nFlags, written.nFlags);
  EXPECT_EQ(entry_.bVolume, written.bVolume);
  EXPECT_EQ(entry_.abCheck[1], 2);
}

// The writer's limit matches the reader's: a 255-letter name is refused on both sides, and 254 is
// the longest accepted.
TEST_F(HeaderTest, WriterRefusesWhatNoReaderAccepts) {
  entry_.hOut = -1;
  EXPECT_EQ(cxWriteHeader(&entry_), CX_ERR_BAD_HANDLE);
  entry_.hOut = cxOpenFile("long.arq", CX_OPEN_CREATE | CX_OPEN_WRITE);
  std::string name(255, 'N');
  // szName must have room for 255 letters and the NUL; otherwise snprintf would cut the name to a
  // length that is accepted.
  snprintf(entry_.szName, sizeof entry_.szName, "%s", name.c_str());
  EXPECT_EQ(cxWriteHeader(&entry_), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxTell(entry_.hOut), 0) << "nothing written";
  std::string longest(254, 'N');
  snprintf(entry_.szName, sizeof entry_.szName, "%s", longest.c_str());
  EXPECT_EQ(cxWriteHeader(&entry_), CX_OK);
}

TEST_F(HeaderTest, FirstFindsTheArchiveBehindAPreambleAndNextWalks) {
  // The handle stands at 0, so cxFirst has to search past 1000 bytes to reach the first header.
  std::string preamble(1000, 'p');
  OpenBytes(preamble + ArchiveBytes({Stored("ONE", "1111"), Stored("TWO", "22")}));
  ASSERT_EQ(cxFirst(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "ONE");
  ASSERT_EQ(cxNext(&entry_), CX_OK);
  EXPECT_STREQ(entry_.szName, "TWO");
  EXPECT_EQ(cxNext(&entry_), CX_END_OF_ARCHIVE);
}

TEST_F(HeaderTest, FirstWithoutSignatureReadsAtTheStart) {
  // The handle starts at 5, so a read from there would end at 13. Ending at 8 proves that cxFirst
  // went back to the start.
  OpenBytes("no archive here", 5);
  EXPECT_EQ(cxFirst(&entry_), CX_ERR_BAD_HEADER);
  EXPECT_EQ(cxTell(entry_.hIn), 8) << "read from the start of the file";
}

TEST_F(HeaderTest, BadHandleIsRefused) {
  // The test has opened no file, so neither the positive nor the negative number is a usable
  // handle.
  entry_.hIn = 20;
  EXPECT_EQ(cxReadHeader(&entry_), CX_ERR_BAD_HANDLE);
  entry_.hIn = -1;
  EXPECT_EQ(cxReadHeader(&entry_), CX_ERR_BAD_HANDLE);
}

}  // namespace

// Tests of the signature search: the search limit and block arithmetic, the
// byte that breaks a partial match, signatures across blocks, cancellation,
// the preamble signature, and the ELF rule (search from the end of the image)
// with real executables and with damaged ELF headers.
#include "locate.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "arqbuild.h"
#include "engine_fixture.h"
#include "header.h"

using testing_support::ArchiveBytes;
using testing_support::ReadFile;
using testing_support::Stored;
using testing_support::WriteFile;

namespace {

const std::string kSignature = "\x67\x57\x04\x01";

class LocateTest : public EngineTest {
 protected:
  int32_t Open(const std::string &bytes) {
    WriteFile(scratch_ / "host.bin", bytes);
    int32_t handle = cxOpenFile("host.bin", CX_OPEN_READ);
    EXPECT_GE(handle, 0);
    return handle;
  }
  int32_t Locate(const std::string &bytes) {
    WriteFile(scratch_ / "host.bin", bytes);
    return cx_LocateArchiveData("host.bin", -1);
  }
};

struct PlaceCase {
  int32_t position;  // where the signature begins in a zero-filled host
  int32_t result;
};

class SignaturePlaceTest : public LocateTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(SignaturePlaceTest, LimitCoversThirtyThreeBlocks) {
  const PlaceCase &c = GetParam();
  std::string host(static_cast<size_t>(c.position), '\0');
  EXPECT_EQ(Locate(host + kSignature + std::string(100000, '\0')), c.result) << c.position;
}

INSTANTIATE_TEST_SUITE_P(Positions, SignaturePlaceTest,
                         ::testing::Values(PlaceCase{0, 0}, PlaceCase{6142, 6142},  // across the first two blocks
                                           PlaceCase{202524, 202524}, PlaceCase{202748, 202748},
                                           PlaceCase{202749, CX_ERR_NOT_ARCHIVE}, PlaceCase{300000, CX_ERR_NOT_ARCHIVE}));

TEST_F(LocateTest, BrokenPartialMatchIsNotTriedAgain) {
  EXPECT_EQ(Locate("\x67\x67\x57\x04\x01"), CX_ERR_NOT_ARCHIVE);
  EXPECT_EQ(Locate(std::string("\x00\x67\x57\x04\x01", 5)), 1);
  EXPECT_EQ(Locate("\x67\x57\x67\x57\x04\x01"), CX_ERR_NOT_ARCHIVE);
  // Across a block boundary the count carries over: the host's 67 57 at the
  // end of the first block hides the signature that follows at once.
  std::string host(6142, 'h');
  EXPECT_EQ(Locate(host + "\x67\x57" + kSignature + "...." + kSignature), 6142 + 2 + 4 + 4);
}

TEST_F(LocateTest, OtherSignatureLengthsAndNoLimit) {
  int32_t handle = Open(std::string(300000, 'a') + "XYZ");
  const uint8_t xyz[] = {'X', 'Y', 'Z'};
  EXPECT_EQ(cx_LocateSignature(handle, xyz, 3, 0), 300000);
  EXPECT_EQ(cx_LocateSignature(handle, xyz, 3, CX_SEARCH_LIMIT), -4) << "-1 minus the length";
}

TEST_F(LocateTest, SearchStartsAtTheHandleAndRestoresIt) {
  int32_t handle = Open(kSignature + std::string(50, 'x') + kSignature + "tail");
  ASSERT_EQ(cxLseek(handle, 10, CX_SEEK_SET), 10);
  EXPECT_EQ(cx_LocateSignature(handle, cx_EntrySignature, 4, CX_SEARCH_LIMIT), 54);
  EXPECT_EQ(cxTell(handle), 10);
  ASSERT_EQ(cxLseek(handle, 0, CX_SEEK_END), 62);
  EXPECT_EQ(cx_LocateSignature(handle, cx_EntrySignature, 4, CX_SEARCH_LIMIT), CX_ERR_NOT_ARCHIVE)
      << "a handle at the end reads nothing";
  EXPECT_EQ(cxTell(handle), 62);
  EXPECT_EQ(cx_LocateArchiveData(nullptr, 20), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cx_LocateArchiveData("", -1), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cx_LocateArchiveData("missing.bin", -1), CX_ERR_FILE_NOT_FOUND);
}

int notices = 0;
int16_t CancelFirstSearch(CX_ENTRY *entry, int32_t code, int32_t) {
  if (code == CX_MSG_SEARCHING) {
    ++notices;
    entry->nStatus = CX_STATUS_ABORT;
  }
  return 0;
}

int16_t CountSearches(CX_ENTRY *, int32_t code, int32_t) {
  if (code == CX_MSG_SEARCHING) ++notices;
  return 0;
}

TEST_F(LocateTest, CancelStopsAfterOneBlock) {
  notices = 0;
  cxRegisterFunction(CX_PROC_PROGRESS, CancelFirstSearch);
  int32_t handle = Open(std::string(100000, 'z') + kSignature);
  ASSERT_EQ(cxLseek(handle, 7, CX_SEEK_SET), 7);
  EXPECT_EQ(cx_LocateSignature(handle, cx_EntrySignature, 4, CX_SEARCH_LIMIT), CX_ABORTED);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(cxTell(handle), 7);
}

// Without a notification procedure the answer for an unchanged file is
// remembered; a file written again gives its own answer, also when it keeps
// its size.
TEST_F(LocateTest, RewrittenFileIsSearchedAgain) {
  std::string host(5000, 'h');
  EXPECT_EQ(Locate(host.substr(0, 1000) + kSignature + host.substr(1004)), 1000);
  EXPECT_EQ(Locate(host.substr(0, 1000) + kSignature + host.substr(1004)), 1000);
  EXPECT_EQ(Locate(host.substr(0, 2000) + kSignature + host.substr(2004)), 2000) << "same size, signature moved";
  EXPECT_EQ(Locate(host), CX_ERR_NOT_ARCHIVE);
  EXPECT_EQ(Locate(host + kSignature), 5000) << "grown";
}

// With a notification procedure every search reads the file and notifies.
TEST_F(LocateTest, EverySearchNotifiesTheProcedure) {
  notices = 0;
  cxRegisterFunction(CX_PROC_PROGRESS, CountSearches);
  WriteFile(scratch_ / "host.bin", std::string(20000, 'z') + kSignature);
  EXPECT_EQ(cx_LocateArchiveData("host.bin", -1), 20000);
  int first = notices;
  EXPECT_GT(first, 0);
  EXPECT_EQ(cx_LocateArchiveData("host.bin", -1), 20000);
  EXPECT_EQ(notices, 2 * first);
}

TEST_F(LocateTest, PreambleSignature) {
  std::string host(1000, 'p');
  WriteFile(scratch_ / "pre.bin", host + "\x67\x57\x04\x02" + ArchiveBytes({Stored("A", "a")}));
  EXPECT_EQ(cx_LocateArchivePreamble("pre.bin", -1), 1004);
  WriteFile(scratch_ / "none.bin", host);
  EXPECT_EQ(cx_LocateArchivePreamble("none.bin", -1), CX_ERR_NOT_ARCHIVE);
}

// ---------------------------------------------------------------------------
// ELF hosts
// ---------------------------------------------------------------------------

// A minimal ELF header (class 1 = 32-bit or 2 = 64-bit, data 1 = LE or 2 = BE)
// with one section of the given file area, and padding up to fileSize.
std::string TinyElf(int elfClass, int data, uint64_t sectionOffset, uint64_t sectionSize, size_t fileSize,
                    uint64_t sectionTable) {
  bool wide = elfClass == 2;
  bool big = data == 2;
  std::string bytes(fileSize < 128 ? 128 : fileSize, '\0');  // cut to fileSize at the end
  auto put = [&](size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      int shift = big ? 8 * (width - 1 - i) : 8 * i;
      bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
    }
  };
  memcpy(bytes.data(), "\x7f" "ELF", 4);
  bytes[4] = static_cast<char>(elfClass);
  bytes[5] = static_cast<char>(data);
  size_t entrySize = wide ? 64 : 40;
  if (wide) {
    put(40, sectionTable, 8);
    put(52, 64, 2);
    put(58, entrySize, 2);
    put(60, 1, 2);
  } else {
    put(32, sectionTable, 4);
    put(40, 52, 2);
    put(46, entrySize, 2);
    put(48, 1, 2);
  }
  if (sectionTable + entrySize <= fileSize) {
    size_t s = static_cast<size_t>(sectionTable);
    put(s + 4, 1, 4);  // a section that takes room in the file
    put(s + (wide ? 24 : 16), sectionOffset, wide ? 8 : 4);
    put(s + (wide ? 32 : 20), sectionSize, wide ? 8 : 4);
  }
  bytes.resize(fileSize);
  return bytes;
}

struct ElfCase {
  const char *what;
  int elfClass, data;
  uint64_t sectionOffset, sectionSize;
  size_t fileSize;
  uint64_t sectionTable;
  int32_t imageEnd;
};

void PrintTo(const ElfCase &c, std::ostream *out) { *out << c.what; }

class ElfEndTest : public LocateTest, public ::testing::WithParamInterface<ElfCase> {};

TEST_P(ElfEndTest, ImageEndFromItsHeaders) {
  const ElfCase &c = GetParam();
  int32_t handle = Open(TinyElf(c.elfClass, c.data, c.sectionOffset, c.sectionSize, c.fileSize, c.sectionTable));
  ASSERT_EQ(cxLseek(handle, 3, CX_SEEK_SET), 3);
  EXPECT_EQ(cx_ElfImageEnd(handle), c.imageEnd);
  EXPECT_EQ(cxTell(handle), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ElfEndTest,
    ::testing::Values(ElfCase{"64-bit little-endian", 2, 1, 1000, 4000, 6000, 200, 5000},
                      ElfCase{"32-bit big-endian", 1, 2, 100, 2900, 3500, 3000, 3040},
                      ElfCase{"section beyond the file", 2, 1, 1000, 1u << 30, 6000, 200, 0},
                      ElfCase{"section size that wraps", 2, 1, 1000, UINT64_MAX - 10, 6000, 200, 0},
                      ElfCase{"section table beyond the file", 2, 1, 0, 0, 6000, 1u << 20, 0},
                      ElfCase{"bad class byte", 3, 1, 1000, 10, 6000, 200, 0},
                      ElfCase{"truncated header", 2, 1, 0, 0, 40, 200, 0}));

// A section table larger than one read: every entry counts, also those
// read in the later runs of the table.
TEST_F(LocateTest, LongSectionTableIsReadWhole) {
  constexpr size_t SECTIONS = 100, TABLE = 200, ENTRY = 64;
  std::string bytes = TinyElf(2, 1, 0, 0, 12000, TABLE);
  bytes[60] = static_cast<char>(SECTIONS);  // section count
  for (size_t i = 0; i < SECTIONS; ++i) {
    size_t at = TABLE + i * ENTRY;
    uint64_t offset = 7000 + i * 10, size = i + 1 == SECTIONS ? 4000 : 10;
    bytes[at + 4] = 1;  // takes room in the file
    for (int b = 0; b < 8; ++b) {
      bytes[at + 24 + b] = static_cast<char>(offset >> (8 * b));
      bytes[at + 32 + b] = static_cast<char>(size >> (8 * b));
    }
  }
  int32_t handle = Open(bytes);
  EXPECT_EQ(cx_ElfImageEnd(handle), static_cast<int32_t>(7000 + 99 * 10 + 4000)) << "the last section decides";
}

TEST_F(LocateTest, SignatureInsideTheImageIsNotTheArchive) {
  std::string host = TinyElf(2, 1, 100, 4900, 5000, 200);
  memcpy(host.data() + 1500, kSignature.data(), 4);  // a constant of the program
  std::string archive = ArchiveBytes({Stored("PAYLOAD", "data")});
  EXPECT_EQ(Locate(host + archive), 5000);
  EXPECT_EQ(Locate("NOTELF" + host.substr(6) + archive), 1500) << "other hosts: the first signature wins";
}

// A real executable of several MB whose image holds the signature bytes.
TEST_F(LocateTest, ArchiveBehindARealExecutable) {
  std::string program = ReadFile("/usr/bin/cmake");
  ASSERT_GT(program.size(), 4u << 20) << "a host of several MB";
  // Plant the signature in the image, within the first search window.
  memcpy(program.data() + 150000, kSignature.data(), 4);
  std::string archive = ArchiveBytes({Stored("SETUP.INS", "[setup]"), Stored("PRODUCT.DAT", "bytes")});
  EXPECT_EQ(Locate(program + archive), static_cast<int32_t>(program.size()));

  int32_t handle = Open(program + archive);
  CX_ENTRY entry = {};
  entry.hIn = handle;
  ASSERT_EQ(cxFirst(&entry), CX_OK);
  EXPECT_STREQ(entry.szName, "SETUP.INS");
}

TEST_F(LocateTest, OwnTestProgramAsHost) {
  std::string program = ReadFile("/proc/self/exe");
  ASSERT_NE(program.find(kSignature), std::string::npos) << "the engine's own constant is in the image";
  std::string archive = ArchiveBytes({Stored("A.TXT", "a")});
  EXPECT_EQ(Locate(program + archive), static_cast<int32_t>(program.size()));
}

}  // namespace

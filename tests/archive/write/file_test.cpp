// Tests of entries as units: skipping an entry's data (also one continued on
// the next volume, and sizes that point past the file), copying an entry
// unchanged, the name test of an archive, and appending a file: the header
// written around the data, and an archive cut back after a failed append.
#include "file.h"

#include <gtest/gtest.h>

#include <string>

#include "arqbuild.h"
#include "engine_fixture.h"
#include "header.h"

using testing_support::ArchiveBytes;
using testing_support::EntryBytes;
using testing_support::EntryFields;
using testing_support::ReadFile;
using testing_support::Stored;
using testing_support::WriteFile;

namespace {

class FileTest : public EngineTest {
 protected:
  // Writes below scratch_ but opens the bare name, so it relies on relative names resolving to
  // scratch_. The check is an EXPECT because ASSERT macros need a function returning void; after a
  // failed open the test goes on with a negative handle. A second archive in one test needs its
  // own name, or it overwrites the first.
  int32_t Open(const std::string &bytes, const char *name = "in.arq") {
    WriteFile(scratch_ / name, bytes);
    int32_t handle = cxOpenFile(name, CX_OPEN_READ);
    EXPECT_GE(handle, 0);
    return handle;
  }
};

TEST_F(FileTest, SkipMovesPastTheData) {
  CX_ENTRY entry = {};
  entry.hIn = Open(ArchiveBytes({Stored("A", std::string(5000, 'a')), Stored("B", "b")}));
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  ASSERT_EQ(cxSkipFile(&entry), CX_OK);
  // 42 is the 41-byte header plus the one-letter name, so the skip must end exactly where the
  // header of B begins.
  EXPECT_EQ(cxTell(entry.hIn), 42 + 5000);
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  EXPECT_STREQ(entry.szName, "B");
}

TEST_F(FileTest, HugeSizeFailsTheNextRead) {
  EntryFields huge = Stored("HUGE", "tiny");
  huge.compressedSize = 0xFFFFFFF0u;
  CX_ENTRY entry = {};
  entry.hIn = Open(EntryBytes(huge) + testing_support::EndRecord());
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  // Positions are 64-bit: the skip lands past the end, where no header is.
  EXPECT_EQ(cxSkipFile(&entry), CX_OK);
  // 41 + 4 + 4,294,967,280 is 4,294,967,325. The int64_t operand keeps the sum from wrapping: in
  // 32 bits it would be 29, a position inside the file.
  EXPECT_EQ(cxTell(entry.hIn), int64_t{CX_HEADER_SIZE} + 4 + 0xFFFFFFF0);
  EXPECT_EQ(cxReadHeader(&entry), CX_ERR_BAD_HEADER);
  // The second size, 1 GiB, fits in 32 bits but still points past the end. cxNext skips and reads
  // in one call, so the failure shows up in its own result.
  huge.compressedSize = 1u << 30;
  entry.hIn = Open(EntryBytes(huge) + testing_support::EndRecord(), "mid.arq");
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  EXPECT_EQ(cxNext(&entry), CX_ERR_BAD_HEADER) << "beyond the end of the file";
}

TEST_F(FileTest, ContinuedEntryIsSkippedToTheNextSignatureOnItsVolume) {
  // The last piece of a spanned entry carries flag 0x08 as well: the next
  // header is found by its signature.
  EntryFields last = Stored("B.BIN", std::string(300, 'x'));
  last.flags = 0x0A;
  last.compressedSize = 12000;  // the whole entry; only its last piece is here
  last.needed = 0x30;
  std::string piece = testing_support::EntryBytes(last);
  CX_ENTRY entry = {};
  // The data starts at 46 and 300 bytes of it are here, so the header of C.TXT is at 346. Going by
  // the compressed size would land at 12,046, far beyond it.
  entry.hIn = Open(piece + EntryBytes(Stored("C.TXT", "c")) + testing_support::EndRecord());
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  ASSERT_EQ(cxNext(&entry), CX_OK);
  EXPECT_STREQ(entry.szName, "C.TXT");
}

TEST_F(FileTest, ContinuedEntryOnAFixedDriveCannotAskForAVolume) {
  EntryFields first = Stored("B.BIN", std::string(300, 'x'));
  // The same flags as in the test before, but no header follows the 300 bytes, so the search for a
  // signature finds nothing on this volume.
  first.flags = 0x0A;
  CX_ENTRY entry = {};
  entry.hIn = Open(EntryBytes(first));
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  EXPECT_EQ(cxSkipFile(&entry), CX_ABORTED);
  // 46 is the first byte of the data: the failed skip must not leave the position at the end of
  // its search.
  EXPECT_EQ(cxTell(entry.hIn), 41 + 5) << "the archive stays open where it was";
}

TEST_F(FileTest, CopyRewritesTheHeaderAndCopiesTheData) {
  EntryFields fields = Stored("DIR/DATA.BIN", std::string(10000, 'q'));
  fields.madeBy = 0x20;
  fields.extra = "EXTRA";
  CX_ENTRY entry = {};
  // The trailing word would turn up in out.arq if the copy ran past the entry's compressed size.
  entry.hIn = Open(EntryBytes(fields) + "after");
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  int32_t out = cxOpenFile("out.arq", CX_OPEN_CREATE | CX_OPEN_WRITE);
  int copies = 0;
  // The callback captures nothing, so it reaches the local count through a static pointer, which
  // must be set before the copy starts.
  static int *counter = nullptr;
  counter = &copies;
  cxRegisterFunction(CX_PROC_PROGRESS, [](CX_ENTRY *, int32_t code, int32_t) -> int16_t {
    *counter += code == CX_MSG_COPYING;
    return 0;
  });
  ASSERT_EQ(cxCopyFile(entry.hIn, out, &entry), CX_OK);
  // 10,000 bytes make blocks of 4,096, 4,096 and 1,808.
  EXPECT_EQ(copies, 3) << "one notice per block of 4,096";
  ASSERT_EQ(cxCloseFile(out), CX_OK);
  // The source fields are turned into the expected result, so the comparison below covers each
  // byte of header, name and data.
  fields.madeBy = 0x31;
  fields.extra.clear();
  EXPECT_EQ(ReadFile(scratch_ / "out.arq"), EntryBytes(fields)) << "made-by 0x31, no extra field";
  EXPECT_EQ(cxCopyFile(-1, 3, &entry), CX_ERR_BAD_HANDLE);
}

TEST_F(FileTest, CopyOfATruncatedEntryFails) {
  std::string bytes = EntryBytes(Stored("A", std::string(9000, 'a')));
  CX_ENTRY entry = {};
  // Only the tail of the data is cut off: the header still reads well, and the copy fails when
  // 8,900 of the 9,000 bytes are used up.
  entry.hIn = Open(bytes.substr(0, bytes.size() - 100));
  ASSERT_EQ(cxReadHeader(&entry), CX_OK);
  int32_t out = cxOpenFile("out.arq", CX_OPEN_CREATE | CX_OPEN_WRITE);
  EXPECT_EQ(cxCopyFile(entry.hIn, out, &entry), CX_ERR_READ);
}

TEST_F(FileTest, ScanArchiveFindsNamesAndLeavesThePosition) {
  CX_ENTRY entry = {};
  entry.hIn = Open(std::string(100, 'p') + ArchiveBytes({Stored("DIR/One.txt", "1"), Stored(".profile", "2")}));
  // The archive begins after 100 bytes of other data. The scans run one after another from here,
  // so each must put the position back for the next.
  ASSERT_EQ(cxLseek(entry.hIn, 100, CX_SEEK_SET), 100);
  // A marker: a scan that read headers into the caller's entry would replace this name.
  snprintf(entry.szName, sizeof entry.szName, "%s", "mine");
  EXPECT_EQ(cx_ScanArchive(&entry, "DIR\\One.txt"), CX_OK);
  EXPECT_EQ(cx_ScanArchive(&entry, "C:\\.\\DIR/One.txt"), CX_OK) << "drive, root and ./ do not count";
  EXPECT_EQ(cx_ScanArchive(&entry, "dir\\ONE.TXT"), -1) << "another letter case names another file";
  EXPECT_EQ(cx_ScanArchive(&entry, ".profile"), CX_OK);
  EXPECT_EQ(cx_ScanArchive(&entry, "profile"), -1) << "the leading dot is part of the name";
  EXPECT_EQ(cx_ScanArchive(&entry, "ONE.TXT"), -1);
  EXPECT_EQ(cxTell(entry.hIn), 100);
  EXPECT_STREQ(entry.szName, "mine");
}

// An archive replaced by another of the same name and length is read anew.
TEST_F(FileTest, ScanArchiveForgetsTheNamesOfAnArchiveThatChanged) {
  CX_ENTRY entry = {};
  entry.hIn = Open(ArchiveBytes({Stored("OLD.TXT", "1")}));
  EXPECT_EQ(cx_ScanArchive(&entry, "OLD.TXT"), CX_OK);
  cxCloseFile(entry.hIn);
  // Both names have seven letters and both files one byte of data, so the lengths are equal. The
  // rename puts a different file under the old path; names remembered by path and length alone
  // would still report OLD.TXT.
  WriteFile(scratch_ / "other.arq", ArchiveBytes({Stored("NEW.TXT", "2")}));
  ASSERT_EQ(rename((scratch_ / "other.arq").c_str(), (scratch_ / "in.arq").c_str()), 0);
  entry.hIn = cxOpenFile("in.arq", CX_OPEN_READ);
  ASSERT_GE(entry.hIn, 0);
  EXPECT_EQ(cx_ScanArchive(&entry, "NEW.TXT"), CX_OK);
  EXPECT_EQ(cx_ScanArchive(&entry, "OLD.TXT"), -1);
}

// Adds nothing to FileTest; it only gives the append tests a suite name of their own.
class AppendTest : public FileTest {};

// Text of many different words: compressible, and long enough for progress notices.
std::string Words(size_t count) {
  std::string text;
  // 7919 and 10007 are primes, so the numbers do not repeat within 10,007 words: 0, 7919, 5831 and
  // so on. A line feed follows word 0 and then every thirteenth word.
  for (size_t i = 0; i < count; ++i) text += "word" + std::to_string(i * 7919 % 10007) + (i % 13 ? " " : "\n");
  return text;
}

TEST_F(AppendTest, AppendsHeaderAndData) {
  WriteFile(scratch_ / "src.txt", "hello, archive");
  CX_ENTRY entry = {};
  entry.hIn = cxOpenFile("src.txt", CX_OPEN_READ);
  entry.hOut = cxOpenFile("new.arq", CX_OPEN_CREATE | CX_OPEN_WRITE);
  snprintf(entry.szName, sizeof entry.szName, "%s", "DIR\\SRC.TXT");
  entry.nHost = CX_HOST_OWN;
  entry.nVersion_Needed = CX_VERSION_NEEDED_PLAIN;
  ASSERT_EQ(cxAppendFile(&entry), CX_OK);
  int32_t end = cxTell(entry.hOut);
  // 41 bytes of header, 11 of name and the packed data: the position is left at the end of the
  // entry, ready for another one.
  EXPECT_EQ(end, static_cast<int32_t>(41 + 11 + entry.lCompressed_Size));
  ASSERT_EQ(cxCloseFile(entry.hOut), CX_OK);
  CX_ENTRY read = {};
  read.hIn = cxOpenFile("new.arq", CX_OPEN_READ);
  ASSERT_EQ(cxReadHeader(&read), CX_OK);
  EXPECT_STREQ(read.szName, "DIR\\SRC.TXT");
  EXPECT_EQ(read.lOriginal_Size, 14u);
  // The header stands before the data, but the checksum depends on all of the data. Finding it on
  // disk shows that the header holds the values known after packing.
  EXPECT_EQ(read.lCRC, entry.lCRC) << "the final header";
  EXPECT_EQ(read.wMode & 0x8000, 0x8000);
  EXPECT_EQ(read.nOwner, 0);
}

TEST_F(AppendTest, BadHandles) {
  CX_ENTRY entry = {};
  entry.hIn = -1;
  // This test has opened nothing as 3 either, yet the result expected is the one for hIn: the
  // input handle is reported first.
  entry.hOut = 3;
  EXPECT_EQ(cxAppendFile(&entry), CX_ERR_BAD_HANDLE);
  WriteFile(scratch_ / "src.txt", "x");
  entry.hIn = cxOpenFile("src.txt", CX_OPEN_READ);
  entry.hOut = 7;
  EXPECT_EQ(cxAppendFile(&entry), CX_ERR_GENERAL) << "hOut not open";
}

TEST_F(AppendTest, FailedAppendIsCutBack) {
  WriteFile(scratch_ / "src.txt", Words(40000));
  CX_ENTRY entry = {};
  entry.hIn = cxOpenFile("src.txt", CX_OPEN_READ);
  entry.hOut = cxOpenFile("new.arq", CX_OPEN_CREATE | CX_OPEN_WRITE);
  // Eight bytes in place of an earlier entry, so that cutting back to the start of the append
  // differs from emptying the file.
  ASSERT_EQ(cxWrite(entry.hOut, "PREVIOUS", 8), 8);
  snprintf(entry.szName, sizeof entry.szName, "%s", "SRC.TXT");
  cxRegisterFunction(CX_PROC_PROGRESS, [](CX_ENTRY *e, int32_t code, int32_t value) -> int16_t {
    // The abort travels through nStatus, as the callback returns 0 in any case. Waiting for a
    // value above 0 lets the append get under way first, so there is something to cut back.
    if (code == CX_MSG_ADDING && value > 0) e->nStatus = CX_STATUS_ABORT;
    return 0;
  });
  EXPECT_EQ(cxAppendFile(&entry), CX_ABORTED);
  EXPECT_EQ(cxTell(entry.hOut), 8) << "the next entry follows the last good one";
  ASSERT_EQ(cxCloseFile(entry.hOut), CX_OK);
  // The position alone would not show leftover bytes after it; the content read back after closing
  // does.
  EXPECT_EQ(ReadFile(scratch_ / "new.arq"), "PREVIOUS");
}

}  // namespace

// Tests of the engine's file handle table: open modes, the 20-slot limit,
// bad handles, new files with their permission, reservation and swapping of
// numbers, and the drive queries.
#include "stream.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "support.h"

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Exercises the engine's handle table from outside: a file is opened by flags into the lowest free
// slot, then read, written, sought and closed by that slot's number. A slot is free, open or
// reserved, and each call accepts only the states that suit it. Written bytes wait in the stream's
// buffer, so content on disk is checked after a close or a flush, or before one to show that it is
// still held back. Several tests expect exact slot numbers and so need an empty table at their
// start.
class StreamTest : public EngineTest {};

struct ModeCase {
  int32_t flags;
  bool createsMissing;  // opening a missing file creates it
  bool truncates;       // an existing file is emptied
  bool reads;           // the content can be read back
  bool writes;          // a byte can be written
  bool appends;         // writes land at the end
};

// GoogleTest finds this through the namespace of ModeCase and uses it in failure messages; without
// it the parameter would be shown as raw bytes.
void PrintTo(const ModeCase &c, std::ostream *out) { *out << "flags 0x" << std::hex << c.flags; }

// Joins the engine fixture with the parameter interface, so that a TEST_P body has both scratch_
// and GetParam.
class OpenModeTest : public StreamTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OpenModeTest, BehavesAsItsFlagsSay) {
  const ModeCase &c = GetParam();
  EXPECT_EQ(cxOpenFile("missing", c.flags) >= 0, c.createsMissing);
  // The handle opened above was not kept, so it can only be closed together with all others.
  cx_CloseAllFiles();
  EXPECT_EQ(Exists(scratch_ / "missing"), c.createsMissing);

  WriteFile(scratch_ / "file", "abc");
  int32_t h = cxOpenFile("file", c.flags);
  ASSERT_GE(h, 0);
  char buffer[8] = {};
  // A row that empties the file has nothing to read back even if reading is allowed, hence the
  // second condition.
  EXPECT_EQ(cxRead(h, buffer, 3) == 3, c.reads && !c.truncates);
  EXPECT_EQ(cxPutByte('Z', h) == 'Z', c.writes);
  // The byte may still sit in the stream's buffer, so the file must be closed before its content
  // is read from disk.
  ASSERT_EQ(cxCloseFile(h), CX_OK);
  std::string content = ReadFile(scratch_ / "file");
  // Truncation is asked first because the truncating rows write as well and would otherwise be
  // expected to keep "abc". Appending rows also write; they reach "abcZ" whether or not the read
  // moved the position, while r+ gets there only because the read did.
  if (c.truncates)
    EXPECT_EQ(content, c.writes ? "Z" : "");
  else if (c.appends)
    EXPECT_EQ(content, "abcZ");
  else if (c.writes)
    EXPECT_EQ(content, "abcZ") << "r+ writes after the three bytes read";
  else
    EXPECT_EQ(content, "abc");
}

// The combination decides, not each bit alone: 0x02 creates and empties, but 0x03 does neither.
// Bit 0x04 appends unless 0x08 is set too, which empties the file, and 0x11 behaves as 0x01.
INSTANTIATE_TEST_SUITE_P(Flags, OpenModeTest,
                         ::testing::Values(
                             //        flags creates truncates reads writes appends
                             ModeCase{0x01, false, false, true, false, false},   // r
                             ModeCase{0x03, false, false, true, true, false},    // r+
                             ModeCase{0x02, true, true, false, true, false},     // w
                             ModeCase{0x04, true, false, false, true, true},     // a
                             ModeCase{0x05, true, false, true, true, true},      // a+
                             ModeCase{0x07, true, false, true, true, true},      // a+ (archive of a job)
                             ModeCase{0x0A, true, true, false, true, false},     // w (temporary files)
                             ModeCase{0x0B, true, true, true, true, false},      // w+
                             ModeCase{0x0D, true, true, true, true, false},      // create wins over append
                             ModeCase{0x11, false, false, true, false, false}),  // other bits ignored
                         [](const ::testing::TestParamInfo<ModeCase> &info) {
                           char name[16];
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them to be unique, which the hexadecimal flags give.
                           snprintf(name, sizeof name, "flags_0x%02X", static_cast<unsigned>(info.param.flags));
                           return std::string(name);
                         });

// Positions are 64-bit: an entry of up to 4 GiB - 1 bytes, and an archive of
// up to 4 GiB, can be written, told and sought (a sparse file, no disk used).
TEST_F(StreamTest, PositionsPastTwoAndFourGigabytes) {
  int32_t h = cxOpenFile("sparse", CX_OPEN_CREATE | CX_OPEN_WRITE | CX_OPEN_READ);
  ASSERT_GE(h, 0);
  // The positions are 2147483648, one more than a signed 32-bit number holds, 4294967295, the
  // largest unsigned one, and 5 GiB, which needs more than 32 bits. Each written byte moves the
  // position on by one.
  for (int64_t at : {int64_t{1} << 31, int64_t{0xFFFFFFFF}, int64_t{5} << 30}) {
    EXPECT_EQ(cxLseek(h, at, CX_SEEK_SET), at);
    EXPECT_EQ(cxPutByte('x', h), 'x');
    EXPECT_EQ(cxTell(h), at + 1);
  }
  EXPECT_EQ(cxLseek(h, 0, CX_SEEK_END), (int64_t{5} << 30) + 1);
  // From the end at 5 GiB + 1, going back 3 GiB lands on 2 GiB + 1; the distance itself is also
  // too large for 32 bits.
  EXPECT_EQ(cxLseek(h, -(int64_t{3} << 30), CX_SEEK_CUR), (int64_t{2} << 30) + 1);
  EXPECT_EQ(cxLseek(h, int64_t{0xFFFFFFFF}, CX_SEEK_SET), int64_t{0xFFFFFFFF});
  // Finding the byte here shows that it was really stored at that offset, not merely reported
  // there.
  EXPECT_EQ(cxGetByte(h), 'x');
  ASSERT_EQ(cxCloseFile(h), CX_OK);
  EXPECT_EQ(cx_GetFileSize("sparse"), (int64_t{5} << 30) + 1);
  // The sink counts as far.
  int32_t sink = cx_OpenSink();
  ASSERT_GE(sink, 0);
  std::vector<char> block(1 << 20, 0);
  // 2100 blocks of 1 MiB make 2202009600 bytes, past the signed 32-bit limit of 2147483647.
  for (int i = 0; i < 2100; ++i) ASSERT_EQ(cxWrite(sink, block.data(), static_cast<int32_t>(block.size())), 1 << 20);
  EXPECT_EQ(cxTell(sink), int64_t{2100} << 20);
  EXPECT_TRUE(cx_IsSink(sink));
  cxCloseFile(sink);
}

TEST_F(StreamTest, RefusesNoNameAndNoUsableFlag) {
  EXPECT_EQ(cxOpenFile(nullptr, 1), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxOpenFile("x", 0), CX_ERR_BAD_ARGUMENT);
  // 0x10 contains none of the bits that choose a mode, so it is refused like 0. In the mode table
  // 0x11 passes because it includes 0x01.
  EXPECT_EQ(cxOpenFile("x", 0x10), CX_ERR_BAD_ARGUMENT);
  EXPECT_EQ(cxOpenFile("missing", 1), CX_ERR_GENERAL);
  EXPECT_FALSE(Exists(scratch_ / "x"));
}

// The reason of the last failed open or create is kept for messages; a
// success clears it.
TEST_F(StreamTest, SystemErrorTellsWhyAnOpenFailed) {
  EXPECT_LT(cxOpenFile("missing", CX_OPEN_READ), 0);
  EXPECT_EQ(cxSystemError(), ENOENT);
  mkdir((scratch_ / "dir").c_str(), 0755);
  // Linux lets a directory be opened for reading and fails only at the read, so the open has to
  // notice the directory itself to report EISDIR.
  EXPECT_LT(cxOpenFile("dir", CX_OPEN_READ), 0);
  EXPECT_EQ(cxSystemError(), EISDIR);
  WriteFile(scratch_ / "there", "x");
  int32_t handle = cxOpenFile("there", CX_OPEN_READ);
  EXPECT_GE(handle, 0);
  EXPECT_EQ(cxSystemError(), 0);
  cxCloseFile(handle);
  EXPECT_LT(cx_CreateFile("there", 0644), 0) << "an existing name is never taken";
  EXPECT_EQ(cxSystemError(), EEXIST);
}

// New files for extraction are made with their permission, which the umask
// limits as the kernel makes them; a read-only one is still written through
// its handle. An existing name or a symbolic link is never taken.
TEST_F(StreamTest, CreatedFilesGetTheirPermissionLessTheUmask) {
  // The umask belongs to the whole process, so the old value is kept and put back below. With 022
  // the three permissions pass unchanged, as none of them gives write access to group or others.
  mode_t old = umask(022);
  for (mode_t permission : {0644, 0755, 0444}) {
    // std::to_string writes decimal: octal 0644 becomes "made420". The names only have to differ.
    std::string name = "made" + std::to_string(permission);
    int32_t h = cx_CreateFile(name.c_str(), permission);
    ASSERT_GE(h, 0) << name;
    EXPECT_EQ(cxWrite(h, "data", 4), 4) << name;
    ASSERT_EQ(cxCloseFile(h), CX_OK);
    EXPECT_EQ(ReadFile(scratch_ / name), "data");
    struct stat status;
    ASSERT_EQ(stat((scratch_ / name).c_str(), &status), 0);
    // The mask removes the file type bits, which st_mode holds beside the permission.
    EXPECT_EQ(status.st_mode & 07777, permission) << name;
  }
  umask(077);
  int32_t h = cx_CreateFile("private", 0755);
  // Put back before the assertion, so that a failed create cannot leave the strict umask to later
  // tests. The file was made under 077, which turns 0755 into 0700.
  umask(old);
  ASSERT_GE(h, 0);
  cxCloseFile(h);
  struct stat status;
  ASSERT_EQ(stat((scratch_ / "private").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u) << "never more than the umask allows";

  WriteFile(scratch_ / "taken", "old");
  EXPECT_LT(cx_CreateFile("taken", 0644), 0);
  EXPECT_EQ(ReadFile(scratch_ / "taken"), "old");
  // The link's target does not exist, so a create that followed the link would succeed and make
  // "elsewhere".
  ASSERT_EQ(symlink((scratch_ / "elsewhere").c_str(), (scratch_ / "link").c_str()), 0);
  EXPECT_LT(cx_CreateFile("link", 0644), 0);
  EXPECT_FALSE(Exists(scratch_ / "elsewhere")) << "a symbolic link is not followed";
  EXPECT_EQ(cx_CreateFile(nullptr, 0644), CX_ERR_BAD_ARGUMENT);
}

TEST_F(StreamTest, TwentyHandlesThenNoMore) {
  WriteFile(scratch_ / "f", "x");
  std::vector<int32_t> handles;
  for (int i = 0; i < CX_HANDLE_COUNT; ++i) handles.push_back(cxOpenFile("f", 1));
  for (int i = 0; i < CX_HANDLE_COUNT; ++i) EXPECT_EQ(handles[i], i) << "the lowest free slot is taken";
  EXPECT_EQ(cxOpenFile("f", 1), CX_ERR_NO_HANDLES);
  EXPECT_EQ(cxOpenFile("created", 0x0A), CX_ERR_NO_HANDLES);
  // A gap in the middle shows that the search starts from slot 0 each time and does not go on from
  // the last slot given out.
  ASSERT_EQ(cxCloseFile(7), CX_OK);
  EXPECT_EQ(cxOpenFile("f", 1), 7);
}

TEST_F(StreamTest, BadHandlesTouchNothing) {
  char buffer[4];
  // Valid numbers run from 0 to 19, so -1 and 20 lie just outside. The answer to a bad handle
  // depends on the call: 0 where a byte count is returned, -1 for bytes, positions and end of
  // file, null for the slot's information, and an error code for close and status.
  for (int32_t h : {-1, 20, 5}) {  // 5 is in range but not open
    EXPECT_EQ(cxCloseFile(h), CX_ERR_BAD_HANDLE) << h;
    EXPECT_EQ(cxRead(h, buffer, 4), 0) << h;
    EXPECT_EQ(cxWrite(h, buffer, 4), 0) << h;
    EXPECT_EQ(cxGetByte(h), -1) << h;
    EXPECT_EQ(cxPutByte('a', h), -1) << h;
    EXPECT_EQ(cxLseek(h, 0, CX_SEEK_SET), -1) << h;
    EXPECT_EQ(cxTell(h), -1) << h;
    EXPECT_EQ(cxEof(h), -1) << h;
    EXPECT_EQ(cx_GetOpenFileInfo(h), nullptr) << h;
    struct stat status;
    EXPECT_EQ(cx_fstat(h, &status), CX_ERR_BAD_HANDLE) << h;
  }
  WriteFile(scratch_ / "f", "abc");
  int32_t h = cxOpenFile("f", 3);
  EXPECT_EQ(cxRead(h, nullptr, 3), 0);
  EXPECT_EQ(cxRead(h, buffer, 0), 0);
  EXPECT_EQ(cxTell(h), 0) << "a refused read reads nothing";
  EXPECT_EQ(cxWrite(h, nullptr, 3), 0);
  EXPECT_EQ(cxLseek(h, 0, 3), -1) << "unknown origin";
}

TEST_F(StreamTest, SeekTellEofAndBytes) {
  WriteFile(scratch_ / "f", "hello");
  int32_t h = cxOpenFile("f", 1);
  EXPECT_EQ(cxLseek(h, 0, CX_SEEK_END), 5) << "seeking to the end gives the length";
  EXPECT_EQ(cxLseek(h, -2, CX_SEEK_CUR), 3);
  EXPECT_EQ(cxGetByte(h), 'l');
  EXPECT_EQ(cxGetByte(h), 'o');
  // The last byte has been read, yet the end is not reported until a read finds nothing. A loop
  // that tests cxEof before reading would go round once too often; the -1 from cxGetByte is the
  // reliable sign.
  EXPECT_EQ(cxEof(h), 0);
  EXPECT_EQ(cxGetByte(h), -1);
  EXPECT_NE(cxEof(h), 0);
  EXPECT_EQ(cxLseek(h, 1, CX_SEEK_SET), 1);
  EXPECT_EQ(cxTell(h), 1);
  EXPECT_EQ(cxLseek(h, -10, CX_SEEK_SET), -1);
  unsigned char high[1] = {0xE9};
  WriteFile(scratch_ / "g", std::string(reinterpret_cast<char *>(high), 1));
  int32_t g = cxOpenFile("g", 1);
  EXPECT_EQ(cxGetByte(g), 0xE9) << "bytes above 127 come back unsigned";
}

TEST_F(StreamTest, ReservedSlotsAreSkippedAndProtected) {
  WriteFile(scratch_ / "f", "x");
  // Reserving needs a free slot and releasing needs a reserved one. Opens pass over slot 0 until
  // it is released, after which it is again the lowest free number.
  ASSERT_EQ(cx_LockFileHandle(0), CX_OK);
  EXPECT_EQ(cxOpenFile("f", 1), 1);
  EXPECT_EQ(cxCloseFile(0), CX_ERR_BAD_HANDLE) << "a reserved slot is not open";
  EXPECT_EQ(cx_LockFileHandle(0), CX_ERR_BAD_HANDLE) << "already reserved";
  EXPECT_EQ(cx_LockFileHandle(1), CX_ERR_BAD_HANDLE) << "open slots cannot be reserved";
  EXPECT_EQ(cx_ReleaseFileHandle(1), CX_ERR_BAD_HANDLE) << "an open slot is not reserved";
  EXPECT_EQ(cx_LockFileHandle(20), CX_ERR_BAD_HANDLE);
  EXPECT_EQ(cx_ReleaseFileHandle(-1), CX_ERR_BAD_HANDLE);
  EXPECT_EQ(cx_ReleaseFileHandle(0), CX_OK);
  EXPECT_EQ(cxOpenFile("f", 1), 0);
}

TEST_F(StreamTest, SwapMovesStreamsBetweenNumbers) {
  WriteFile(scratch_ / "three", "3");
  WriteFile(scratch_ / "five", "5");
  // Slots 0 to 2 are reserved so that the first open gets 3; reserving 4 as well sends the second
  // to 5.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(cx_LockFileHandle(i), CX_OK);
  int32_t a = cxOpenFile("three", 1);
  ASSERT_EQ(cx_LockFileHandle(4), CX_OK);
  int32_t b = cxOpenFile("five", 1);
  ASSERT_EQ(a, 3);
  ASSERT_EQ(b, 5);
  // Streams and numbers are exchanged together: the table entries trade places and so do the
  // values of a and b. Each variable still leads to its own file, and the recorded name moves
  // along with the stream.
  ASSERT_EQ(cx_SwapFileHandles(&a, &b), CX_OK);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(cxGetByte(a), '3') << "a still reads the stream first opened as handle 3";
  EXPECT_STREQ(cx_GetOpenFileInfo(5)->pName, "three");
  int32_t same = 5;
  EXPECT_EQ(cx_SwapFileHandles(&a, &same), -1);
  int32_t outside = 20;
  EXPECT_EQ(cx_SwapFileHandles(&a, &outside), CX_ERR_BAD_HANDLE);
  EXPECT_EQ(a, 5);
}

TEST_F(StreamTest, StatusByTheNameAtOpen) {
  WriteFile(scratch_ / "Named", "12345");
  // The file was written as "Named", so the open has to resolve the drive and ignore letter case
  // to find it.
  int32_t h = cxOpenFile("X:\\NAMED", 1);
  struct stat status;
  ASSERT_EQ(cx_fstat(h, &status), 0);
  EXPECT_EQ(status.st_size, 5);
  // The status is that of whatever file carries the name now.
  WriteFile(scratch_ / "Named", "1234567");
  ASSERT_EQ(cx_fstat(h, &status), 0);
  EXPECT_EQ(status.st_size, 7);
  EXPECT_EQ(cx_stat("missing", &status), -1);
  EXPECT_EQ(cx_stat(nullptr, &status), -1);
}

TEST_F(StreamTest, DriveQueries) {
  // The drive number is the letter's distance from A in either case: b gives 1 and z gives 25. A
  // name without a drive takes the current one, and X is 23.
  struct Case {
    const char *name;
    int32_t drive;
  } cases[] = {{"b:\\x", 1}, {"C:", 2}, {"z:file", 25}, {"A:", 0}};
  for (const Case &c : cases) EXPECT_EQ(cx_GetDriveFromFilename(c.name), c.drive) << c.name;
  EXPECT_EQ(cx_GetDriveFromFilename("plain"), 23) << "the current drive: the scratch directory is X:";
  EXPECT_EQ(cx_GetDriveFromFilename(nullptr), 23);
  EXPECT_EQ(cx_IsDriveRemovable(0), 1);
  EXPECT_EQ(cx_IsDriveRemovable(1), 1);
  EXPECT_EQ(cx_IsDriveRemovable(2), 0);
  EXPECT_EQ(cx_IsDriveRemovable(-1), 0);
}

TEST_F(StreamTest, StreamsBufferLargeBlocks) {
  int32_t h = cxOpenFile("out", 0x0A);
  ASSERT_GE(h, 0);
  std::string block(32 * 1024, 'x');
  EXPECT_EQ(cxWrite(h, block.data(), static_cast<int32_t>(block.size())), static_cast<int32_t>(block.size()));
  // The block is still in memory, which shows that the stream's buffer holds at least 32768 bytes.
  EXPECT_EQ(ReadFile(scratch_ / "out").size(), 0u) << "32 KB fit the stream's buffer: nothing is written yet";
  // The buffer travels with its stream when slots change numbers.
  ASSERT_EQ(cx_LockFileHandle(h + 1), CX_OK);
  int32_t moved = h + 1;
  ASSERT_EQ(cx_ReleaseFileHandle(moved), CX_OK);
  int32_t other = cxOpenFile("other", 0x0A);
  ASSERT_EQ(other, moved);
  ASSERT_EQ(cx_SwapFileHandles(&h, &other), CX_OK);
  // h now has the other number but still leads to "out", so "end" must follow the block that was
  // waiting in the buffer before the swap.
  EXPECT_EQ(cxWrite(h, "end", 3), 3);
  EXPECT_EQ(cxCloseFile(h), CX_OK);
  EXPECT_EQ(cxCloseFile(other), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out"), block + "end");
}

TEST_F(StreamTest, FlushWritesBuffersOut) {
  int32_t h = cxOpenFile("out", 0x0A);
  ASSERT_GE(h, 0);
  EXPECT_EQ(cxWrite(h, "data", 4), 4);
  EXPECT_EQ(ReadFile(scratch_ / "out"), "") << "still in the stream's buffer";
  // The call takes no handle and leaves the file open; the bytes reach the disk without a close.
  EXPECT_EQ(cx_FlushFiles(), CX_OK);
  EXPECT_EQ(ReadFile(scratch_ / "out"), "data");
}

}  // namespace

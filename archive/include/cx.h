// cx.h: the public interface of the archive engine.
//
// The engine reads and writes archives of the ".arq" container format: a
// sequence of entries (a header followed by the entry's data, stored or
// compressed with a static-Huffman LZSS method over a 4,096-byte window,
// optionally enciphered) closed by an end record. An archive may lie behind
// other data in a host file, such as a setup executable.
//
// Conventions: plain functions over process-wide state; every failure is a
// returned value and nothing is thrown. Operations that report success or
// failure return a result code (CX_OK or a negative CX_ERR_... value);
// operations that return a count, position or handle return a 32-bit value,
// negative for failure. The engine is not reentrant: one thread at a time,
// one archive job at a time.
//
// Names are DOS-style ("C:\DIR\FILE"; "/" also separates directories) or
// host paths; the platform layer maps drive letters to host directories.
//
// The engine is three libraries: cx_core and cx_read read archives (a
// program that only reads, such as a setup, links cx_read); cx_write adds
// the operations that write them (cxAdd, cxDelete, cxCompressFile, cxIsBinary
// and updating jobs) and brings the other two along.
#ifndef CX_H
#define CX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Marks the operations whose result says what happened: a caller acts on it
// (the compiler warns when it is dropped). Set-up and tear-down (always
// CX_OK), cxRegisterFunction and cxCloseFile (which fail only for an unknown
// identifier or handle), cxTrim (the string it was given) and
// cxFormatDiskette (never available) are not marked.
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ > 201710L)
#define CX_NODISCARD [[nodiscard]]
#else
#define CX_NODISCARD
#endif

// ---------------------------------------------------------------------------
// Result codes. One list produces the constants and cxResultText().
// ---------------------------------------------------------------------------
#define CX_RESULT_CODES(X)                                                              \
  X(CX_OK, 0, "success")                                                                \
  X(CX_ERR_GENERAL, -1, "the operation failed")                                         \
  X(CX_ERR_NO_MEMORY, -3, "out of memory")                                              \
  X(CX_ERR_FILE_NOT_FOUND, -4, "file not found")                                        \
  X(CX_ERR_NOT_ARCHIVE, -5, "not an archive")                                           \
  X(CX_ERR_BAD_HEADER, -6, "damaged entry header")                                      \
  X(CX_ERR_CRC, -7, "CRC error: the data is damaged")                                   \
  X(CX_ERR_BAD_HANDLE, -8, "bad file handle or file cannot be opened")                  \
  X(CX_ERR_VERSION, -9, "the entry needs a newer version of the engine")                \
  X(CX_END_OF_ARCHIVE, -10, "end of archive")                                           \
  X(CX_ERR_BUSY, -11, "an archive job is already open")                                 \
  X(CX_ERR_READ, -12, "read error")                                                     \
  X(CX_ERR_WRITE, -13, "write error")                                                   \
  X(CX_ERR_BAD_ARGUMENT, -14, "bad argument")                                           \
  X(CX_ERR_TEMP_FILE, -15, "a temporary file could not be created")                     \
  X(CX_ERR_NO_HANDLES, -17, "too many open files")                                      \
  X(CX_ERR_CRITICAL, -18, "critical device error")                                      \
  X(CX_ERR_DISKETTE_SIZE, -20, "the diskette is too small")                             \
  X(CX_ERR_NOT_READY, -24, "the drive is not ready")                                    \
  X(CX_ERR_PASSWORD, -29, "wrong password")                                             \
  X(CX_ABORTED, -30, "cancelled")                                                       \
  X(CX_ERR_WRITE_INCOMPLETE, -31, "the drive is full: the entry could not be written")  \
  X(CX_ERR_NOT_SUPPORTED, -32, "not supported")                                         \
  X(CX_ERR_NO_SPACE, -33, "not enough free space on the target drive")                 \
  X(CX_ERR_TOO_LARGE, -34, "too large for the archive format: files and archives must stay below 4 GiB")

enum {
#define CX_RESULT_ENUM(name, value, text) name = value,
  CX_RESULT_CODES(CX_RESULT_ENUM)
#undef CX_RESULT_ENUM
};

// The text of a result code, for messages; "unknown error" for any other value.
CX_NODISCARD const char *cxResultText(int code);
// The system's error number (errno) of the engine's last attempt to open or
// create a file: 0 when it succeeded. For messages that give the real reason
// of CX_ERR_BAD_HANDLE and CX_ERR_TEMP_FILE.
CX_NODISCARD int32_t cxSystemError(void);

// ---------------------------------------------------------------------------
// Entry status word (CX_ENTRY.nStatus): how a notification procedure stops work.
// ---------------------------------------------------------------------------
enum {
  CX_STATUS_NONE = 0,     // nothing pending
  CX_STATUS_FAILED = 1,   // the driver could not add a file
  CX_STATUS_ABORT = 30,   // stop requested (set by the notification procedure)
  CX_STATUS_STOPPED = 31  // the driver stopped a run on another non-zero status
};

// ---------------------------------------------------------------------------
// Notification codes: the second argument of the notification procedure.
// Failure notices pass the (negative) result code instead.
// ---------------------------------------------------------------------------
enum {
  CX_MSG_DISK_PROBLEM = 0,     // volume file cannot be created; value CX_ERR_TEMP_FILE or CX_ERR_NOT_READY
  CX_MSG_ADDING = 1,           // compression start and progress; value bytes read so far
  CX_MSG_DELETING = 2,         // an entry is left out of the new archive; non-zero result keeps it
  CX_MSG_EXPANDING = 3,        // expansion progress; value bytes written so far
  CX_MSG_REPLACING = 4,        // compression start for a file that replaces an entry
  CX_MSG_UNSTORING = 5,        // expansion of a stored entry begins
  CX_MSG_ADDED = 6,            // compression finished
  CX_MSG_EXPANDED = 7,         // expansion finished
  CX_MSG_UNKNOWN_METHOD = 8,   // an entry of unknown method was skipped
  CX_MSG_SCANNING = 11,        // directory scan progress; value directories so far
  CX_MSG_SCANNED = 12,         // directory scan finished; value directories
  CX_MSG_TEMP_PATH = 13,       // a temporary directory is in use; szName holds it
  CX_MSG_ABORTED = 30,         // an operation stopped on CX_STATUS_ABORT
  CX_MSG_STOPPED = 31,         // a run ended with CX_STATUS_STOPPED
  CX_MSG_NEW_VOLUME = 39,      // spanning: the writer needs a fresh diskette
  CX_MSG_NEXT_VOLUME = 40,     // spanning: the reader needs diskette number value (from 1)
  CX_MSG_FORMAT_VOLUME = 41,   // spanning: value = drive (low 16 bits) | diskette type << 16
  CX_MSG_PASSWORD_NEEDED = 42, // an encrypted entry failed the password check
  CX_MSG_COPYING = 43,         // raw copying; value bytes copied so far
  CX_MSG_EXTRACTING = 44,      // an entry is about to be extracted; szName = target; non-zero result skips
  CX_MSG_SPAN_TEMP = 45,       // a spanned entry is gathered in the file szName (may be changed)
  CX_MSG_RUN_START = 46,       // cxProcessArchive begins
  CX_MSG_RUN_END = 47,         // cxProcessArchive ends; value = the code that ended the walk
  CX_MSG_READ_ONLY = 48,       // the target exists and is read-only; value 0 first, 1 when skipped
  CX_MSG_RENAME_FAILED = 49,   // the expanded file could not be given the target name
  CX_MSG_SEARCHING = 50,       // signature search, after each block read
  CX_MSG_OPENED = 51,          // cxOpenArchive succeeded
  CX_MSG_CLOSED = 52,          // cxCloseArchive finished
  CX_MSG_PATTERN_ADDED = 53,   // all files of one add pattern handled; value files added
  // cxOpenArchive of an updating job waits for another process that is
  // changing the archive (szName names it): value 0 once, then 1 about every
  // 100 ms while it waits; CX_STATUS_ABORT ends the wait (CX_ABORTED).
  CX_MSG_ARCHIVE_BUSY = 54
};

// Identifiers of cxRegisterFunction.
enum {
  CX_PROC_PROGRESS = 100,  // the notification procedure
  CX_PROC_CONFIRM = 101    // the overwrite confirmation procedure
};

// Mode flags of cxOpenArchive.
enum {
  CX_MODE_SUBDIRS = 0x01,      // directory parts of names take part in adding, matching, extracting
  CX_MODE_BUFFERED = 0x02,     // recorded only
  CX_MODE_STORE = 0x04,        // files added by the job are stored without compressing
  CX_MODE_TRANSLATE = 0x08,    // text entries pass through the translation filter
  CX_MODE_READ_ONLY = 0x10,    // read only: no temporary archive, no add or delete
  // Names are taken exactly as given: an existing host file or directory is
  // never found under a name in another letter case, and cxFindEntry takes
  // only the entry stored under the name itself (letter case counts, a bare
  // name takes no entry below a folder).
  CX_MODE_EXACT_NAMES = 0x20,
  // An entry whose expansion fails (damaged, no room, cannot be written) is
  // passed over after its failure is notified: the walk goes on with the
  // next entry, and cxProcessArchive then returns CX_ERR_GENERAL. Without
  // it the run stops at the first such entry.
  CX_MODE_GO_ON = 0x40,
  // Extraction requests only test: each entry is expanded into a sink that
  // counts and drops the bytes, so that its CRC and password are checked and
  // no file or directory is made (no free space is needed, no target asked about).
  CX_MODE_TEST = 0x80
};

// Open-mode flags of cxOpenFile.
enum {
  CX_OPEN_READ = 0x01,
  CX_OPEN_WRITE = 0x02,
  CX_OPEN_APPEND = 0x04,
  CX_OPEN_CREATE = 0x08
};

// Entry header flags (CX_ENTRY.nFlags).
enum {
  CX_FLAG_TEXT = 0x01,
  CX_FLAG_BINARY = 0x02,
  CX_FLAG_ENCRYPTED = 0x04,
  CX_FLAG_CONTINUED = 0x08  // the data runs on to the next volume
};

// Entry methods (CX_ENTRY.nMethod).
enum { CX_METHOD_STORED = 1, CX_METHOD_COMPRESSED = 2 };

// Room for a name or path, terminating NUL included. Stored names are at most
// CX_STORED_NAME_MAX bytes; a target path may use the whole buffer.
#define CX_PATH_SIZE 4096
#define CX_STORED_NAME_MAX 254

// One archive entry in memory; the first argument of every notification.
// Owners allocate it zero-filled.
typedef struct CX_ENTRY {
  int32_t hIn;               // engine handle read from (archive, or source file when adding)
  int32_t hOut;              // engine handle written to; -1 when none
  int32_t nVersion_Made_By;  // header byte 4
  int32_t nVersion_Needed;   // header byte 5
  int32_t nName_Length;      // length of szName as stored; 0 for the end record
  uint32_t lTime;            // modification time, POSIX seconds (UTC)
  uint16_t wMode;            // mode word: 0x8000 file, 0x0100 read, 0x0080 write, 0x0040 execute
  int32_t nOwner;            // owner id (16-bit value)
  int32_t nGroup;            // group id (16-bit value)
  uint32_t lCompressed_Size; // bytes of data behind the header
  uint32_t lOriginal_Size;   // bytes once expanded
  uint32_t lCRC;             // CRC-32 of the stored bytes
  int32_t nMethod;           // CX_METHOD_...
  int32_t nHost;             // host system: 17 for entries the engine adds; 3 keeps letter case
  int32_t nFlags;            // CX_FLAG_...
  int32_t nReserved;         // header byte 33+N
  int32_t nExtra_Length;     // length of the extra field (skipped when read)
  void *pExtra;              // never filled by the reader
  uint8_t bVolume;           // volume on which the header was written
  uint8_t abCheck[2];        // enciphered check bytes
  uint8_t abReserved[2];     // header bytes 37+N, 38+N
  int16_t nStatus;           // CX_STATUS_...
  char szName[CX_PATH_SIZE]; // name in local form; during extraction the target path
} CX_ENTRY;

// Notification procedure (identifier 100): (entry, code, value). Its result
// matters only for CX_MSG_EXTRACTING (non-zero skips the entry) and
// CX_MSG_DELETING (non-zero keeps the entry). To cancel, set entry->nStatus
// to CX_STATUS_ABORT.
// Confirmation procedure (identifier 101): (entry, 0, 0) with szName the full
// path of an existing writable target; 0 keeps the target, non-zero overwrites.
typedef int16_t (*CX_PROC)(CX_ENTRY *entry, int32_t code, int32_t value);

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------
// Builds the CRC-32 table, clears the volume counters and forgets the password.
// Always CX_OK.
int16_t cxInit(void);
// Releases the CRC-32 table, the password, the decoder's buffer and what is
// remembered of the last archive walked (where its data and entries begin).
// Always CX_OK.
int16_t cxCleanup(void);
// Registers (or with NULL removes) a procedure: CX_PROC_PROGRESS or
// CX_PROC_CONFIRM. CX_OK; CX_ERR_BAD_ARGUMENT for another identifier.
int16_t cxRegisterFunction(int32_t identifier, CX_PROC procedure);
// Sets the password for enciphering and deciphering entries (an empty one
// enciphers nothing). CX_OK; CX_ERR_BAD_ARGUMENT for NULL; CX_ERR_NO_MEMORY.
CX_NODISCARD int16_t cxSetPassword(const char *password);
// Sets the directory for temporary files of the next job, after probing it.
// CX_OK; CX_ERR_BUSY (one is set), CX_ERR_BAD_ARGUMENT, CX_ERR_NO_MEMORY,
// CX_ERR_BAD_HANDLE (no file can be created there).
CX_NODISCARD int16_t cxTempPath(const char *directory);

// ---------------------------------------------------------------------------
// Archive jobs: cxOpenArchive, requests, one cxProcessArchive, cxCloseArchive.
// ---------------------------------------------------------------------------
// Opens a job on an archive (or a host file carrying one) with CX_MODE_ flags.
// CX_OK; CX_ERR_BAD_ARGUMENT, CX_ERR_BUSY, CX_ERR_NO_MEMORY, CX_ERR_NOT_ARCHIVE,
// CX_ERR_BAD_HANDLE, CX_ERR_TEMP_FILE, or the failure of the preamble copy;
// CX_ERR_NOT_SUPPORTED for a job that is not read-only in a program built
// without the engine's writing side (cx_write).
CX_NODISCARD int16_t cxOpenArchive(const char *name, int32_t mode);
// Queues the extraction of entries matching pattern into destination.
// CX_OK; CX_ERR_BAD_ARGUMENT, CX_ERR_NOT_ARCHIVE (no job), CX_ERR_NO_MEMORY.
CX_NODISCARD int16_t cxExtract(const char *pattern, const char *destination);
// Queues adding the files matching pattern. Same results as cxExtract.
// Writing side (cx_write).
CX_NODISCARD int16_t cxAdd(const char *pattern);
// Queues adding the files matching pattern, a name or pattern relative to
// directory; with CX_MODE_SUBDIRS each file is stored under its path below
// directory (the pattern's own text for a name), wherever the current
// directory is. Entries are matched and replaced by the pattern as given.
// CX_OK; CX_ERR_BAD_ARGUMENT (also for an empty directory),
// CX_ERR_NOT_ARCHIVE, CX_ERR_NO_MEMORY.
CX_NODISCARD int16_t cxAddFrom(const char *pattern, const char *directory);
// Queues deleting the entries matching pattern. Same results as cxExtract.
// Writing side (cx_write).
CX_NODISCARD int16_t cxDelete(const char *pattern);
// Carries out the work list in one run. CX_OK when the walk ended (how it
// ended is passed as the value of CX_MSG_RUN_END); CX_ERR_NOT_ARCHIVE,
// CX_ERR_BAD_HANDLE, CX_ERR_TEMP_FILE, CX_ERR_NO_MEMORY, CX_ERR_GENERAL (an
// entry could not be expanded; the run stopped there).
CX_NODISCARD int16_t cxProcessArchive(void);
// Ends the job, putting a new archive in place when the run wrote one.
// CX_OK; CX_ERR_NO_MEMORY; CX_ERR_GENERAL (the run lost entries: the old
// archive is kept); the failure of copying the new archive into place.
CX_NODISCARD int16_t cxCloseArchive(void);
// CX_OK when the named file holds an archive; CX_ERR_BAD_ARGUMENT,
// CX_ERR_NO_MEMORY, CX_ERR_FILE_NOT_FOUND, CX_ERR_BAD_HANDLE, CX_ERR_NOT_ARCHIVE.
CX_NODISCARD int16_t cxIsArchive(const char *name);
// Where the archive data begins in the named file: the position of its first
// entry header (0 for a file named ".arq"), so that the bytes before it are
// the host program a setup file carries. The failures of cxIsArchive.
CX_NODISCARD int32_t cxArchiveStart(const char *name);

// ---------------------------------------------------------------------------
// Reading entry by entry. Instead of one cxProcessArchive, a read-only job
// may be asked for one entry after another while it stays open: a caller
// that asks for the entries in the order they are stored reads the archive
// once, forward, and each entry's bytes go where the caller wants them.
// ---------------------------------------------------------------------------
// Output procedure of cxExpandEntry: (context, bytes, count) receives the
// entry's original bytes in order, in pieces of at most 256 KB. A non-zero
// result stops the expansion with CX_ERR_WRITE.
typedef int16_t (*CX_OUTPUT_PROC)(void *context, const uint8_t *bytes, uint32_t count);

// In an open read-only job that has not run, reads the header of the entry
// stored under name (no wildcards; letter case ignored, "\" and "/" alike;
// a leading drive, root and "./" steps are skipped as requests skip them)
// into entry, with entry->hIn at its data. It reads forward from the header
// behind the entry found last (the first header on the first call), then
// looks at the place where an earlier walk of the same, unchanged file saw
// that name, then walks from the first entry; entries passed over are not
// read. Reading forward, a name without a folder also takes the first entry
// stored below a folder with that base name (an archive stored in the order
// a setup script asks holds there the entry the script means). In a job
// opened with CX_MODE_EXACT_NAMES only the entry stored under the name
// itself is taken: letter case counts, a bare name is no base name, and
// "*", "?" and "[" are characters of the name.
// CX_OK; CX_ERR_FILE_NOT_FOUND (no entry has that name); the code of the
// damage (CX_ERR_BAD_HEADER, CX_ERR_VERSION) when the walk met it before the
// end record without finding the name; CX_ERR_BAD_ARGUMENT (NULL, or a
// wildcard outside a job of exact names); CX_ERR_NOT_ARCHIVE (no read-only
// job open, or it has run);
// CX_ABORTED (the search for the archive data was cancelled).
CX_NODISCARD int16_t cxFindEntry(const char *name, CX_ENTRY *entry);
// Expands the entry that cxFindEntry has just found, handing its original
// bytes to output: deciphered when enciphered (cxSetPassword; a password
// that does not fit is notified with CX_MSG_PASSWORD_NEEDED, so that the
// notification procedure may set another, as extraction does), the CRC of
// the stored bytes checked at the end, CX_MSG_EXPANDING notified as
// cxExpandFile does. No file is written and no free space is measured: where
// the bytes go is the caller's business. Text entries are not translated.
// CX_OK; CX_ERR_CRC (damaged: the bytes handed out are not the entry's);
// CX_ERR_WRITE (output refused them); CX_ERR_PASSWORD; CX_ERR_NOT_SUPPORTED
// (an unknown method, or an entry continued on another volume); CX_ABORTED;
// CX_ERR_NO_MEMORY; CX_ERR_BAD_HANDLE (entry->hIn is no open handle);
// CX_ERR_BAD_ARGUMENT (NULL entry or output).
CX_NODISCARD int16_t cxExpandEntry(CX_ENTRY *entry, CX_OUTPUT_PROC output, void *context);

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------
// Reads the first header at or after the position of entry->hIn.
CX_NODISCARD int16_t cxFirst(CX_ENTRY *entry);
// Skips the current entry's data and reads the next header.
CX_NODISCARD int16_t cxNext(CX_ENTRY *entry);
// Reads one header at the position of entry->hIn. CX_OK, CX_END_OF_ARCHIVE,
// CX_ERR_BAD_HANDLE, CX_ERR_NOT_ARCHIVE, CX_ERR_BAD_HEADER, CX_ERR_VERSION.
CX_NODISCARD int16_t cxReadHeader(CX_ENTRY *entry);
// Writes the entry's header at the position of entry->hOut.
CX_NODISCARD int16_t cxWriteHeader(CX_ENTRY *entry);
// Writes the entry's header over the one of the same length written earlier
// at position of entry->hOut, and leaves the position where it is (behind the
// entry's data): CX_OK; CX_ERR_WRITE when the bytes did not all reach the file.
CX_NODISCARD int16_t cxWriteHeaderAt(CX_ENTRY *entry, int64_t position);
// Moves entry->hIn behind the data of the entry whose header was just read.
CX_NODISCARD int16_t cxSkipFile(CX_ENTRY *entry);
// Expands the entry at entry->hIn into entry->hOut (see expand module).
CX_NODISCARD int16_t cxExpandFile(CX_ENTRY *entry);
// The permission bits an extracted file of the entry is made with, before the
// umask: 0755 when its mode word has the execute bit, else 0644, without the
// write bits when it lacks the write bit.
CX_NODISCARD uint32_t cxEntryPermission(const CX_ENTRY *entry);
// Compresses (or stores) entry->hIn into entry->hOut (see compress module).
// Writing side (cx_write).
CX_NODISCARD int16_t cxCompressFile(CX_ENTRY *entry);

// ---------------------------------------------------------------------------
// Compression on several threads. An entry's data is compressed in segments
// of 1 MiB of input, each with the 4 KB before it as the window's start, and
// the segments' blocks are joined into one stream that every reader of the
// format decodes; the cut does not depend on the number of threads, so one
// thread and many write the same archive.
// ---------------------------------------------------------------------------
// Sets the number of threads that compress: 0 one per online processor (the
// start value), 1 none beside the caller's. Takes effect at the next entry.
// CX_OK; CX_ERR_BAD_ARGUMENT for a negative count.
CX_NODISCARD int16_t cxSetThreads(int32_t threads);
// Names a file (a path the process can open) that cxCompressFile will be
// given next, after those named before it: while earlier entries are
// written, worker threads read and compress it. A file compressed without
// having been named, or that has changed since, is compressed as usual;
// names passed over are forgotten. NULL forgets every name not yet used.
// Memory stays bounded: a fixed number of segments are held at a time.
// CX_OK; CX_ERR_NO_MEMORY.
CX_NODISCARD int16_t cxCompressAhead(const char *name);

// ---------------------------------------------------------------------------
// Engine file handles: 0 to 19, buffered binary streams.
// ---------------------------------------------------------------------------
// A new handle; CX_ERR_BAD_ARGUMENT (NULL name or no usable flag),
// CX_ERR_GENERAL (the file cannot be opened), CX_ERR_NO_HANDLES, CX_ERR_NO_MEMORY.
CX_NODISCARD int32_t cxOpenFile(const char *name, int32_t flags);
// CX_OK; CX_ERR_BAD_HANDLE.
int16_t cxCloseFile(int32_t handle);
// Bytes read (0 at the end, for a bad handle, a NULL buffer or length 0).
CX_NODISCARD int32_t cxRead(int32_t handle, void *buffer, int32_t length);
// Bytes written (0 for a bad handle, a NULL buffer or length 0).
CX_NODISCARD int32_t cxWrite(int32_t handle, const void *buffer, int32_t length);
// The next byte 0..255; -1 at the end, on error or for a bad handle.
CX_NODISCARD int32_t cxGetByte(int32_t handle);
// The byte written 0..255; -1 on error or for a bad handle.
CX_NODISCARD int32_t cxPutByte(int32_t byte, int32_t handle);
// Origins of cxLseek.
enum {
  CX_SEEK_SET = 0,  // from the start of the file
  CX_SEEK_CUR = 1,  // from the current position
  CX_SEEK_END = 2   // from the end of the file
};
// New position from the start (origin CX_SEEK_...); -1 on failure. Positions
// are 64-bit: entries of up to 4 GiB - 1 bytes and archives up to 4 GiB.
CX_NODISCARD int64_t cxLseek(int32_t handle, int64_t offset, int32_t origin);
// Current position; -1 for a bad handle.
CX_NODISCARD int64_t cxTell(int32_t handle);
// Non-zero once a read met the end; -1 for a bad handle.
CX_NODISCARD int32_t cxEof(int32_t handle);

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------
// Standard CRC-32 of a buffer (0 for length 0 or negative). Needs cxInit.
CX_NODISCARD uint32_t cxBufCRC32(const void *buffer, int32_t length);
// The standard CRC-32 of the bytes behind crc (the CRC-32 of the bytes before
// them, 0 for none) followed by buffer: cxUpdateCRC32(0, b, n) equals
// cxBufCRC32(b, n). crc unchanged for length 0 or negative. Needs cxInit.
CX_NODISCARD uint32_t cxUpdateCRC32(uint32_t crc, const void *buffer, int32_t length);
// 0 binary, -1 text; CX_ERR_BAD_HANDLE (missing or empty), CX_ERR_READ.
// Writing side (cx_write).
CX_NODISCARD int16_t cxIsBinary(const char *name);
// 1 when the name is a directory (a bare drive "C:" counts), else 0.
CX_NODISCARD int16_t cxIsDirectory(const char *name);
// 1 when the file exists, else 0.
CX_NODISCARD int16_t cxFileExists(const char *name);
// 0 when the character belongs to the bracket expression at pattern ("[..."), 1 when not.
CX_NODISCARD int16_t cxBracketCompare(const char *pattern, int character);
// 0 when the name matches the pattern as a request's pattern does: by the
// wildcard rules ("*", "+", "?", "[...]", letter case ignored) when the
// pattern holds "*", "?" or "[", else when both are equal without regard to
// letter case. -1 when not, and for NULL.
CX_NODISCARD int16_t cxMatch(const char *pattern, const char *name);
// Removes trailing blanks in place; returns the string (NULL for NULL).
char *cxTrim(char *text);
// The value in decimal with "," between groups of three digits. The text
// lives in one buffer that the next call overwrites.
CX_NODISCARD const char *cxFormatLong(int32_t value);
// Compressed size as a percentage of the original size (100 for an empty entry).
CX_NODISCARD uint32_t cxRatio(const CX_ENTRY *entry);
// The next spinner character: "\", "|", "/", "-", ...
CX_NODISCARD int32_t cxTwirl(void);
// Formatting a diskette is not available: always CX_ERR_NOT_SUPPORTED.
int16_t cxFormatDiskette(int32_t drive, int32_t type, int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif  // CX_H

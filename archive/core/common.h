// common (internal): the engine's process-wide state, in one struct of named
// parts, with the reset that every test fixture uses, the notification
// helper and the early-return helpers that keep every failure path alike.
// Not part of the public interface.
#ifndef CX_COMMON_H
#define CX_COMMON_H

#include <stdlib.h>

#include <memory>
#include <new>
#include <sys/stat.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "crypt.h"
#include "cx.h"
#include "index.h"
#include "locate.h"
#include "stream.h"
#include "subdir.h"

// Engine version, fixed at build time; stored as (major << 4) | minor = 0x31.
constexpr int32_t cx_nVersion_Major = 3;
constexpr int32_t cx_nVersion_Minor = 1;
constexpr int32_t CX_VERSION_BYTE = (cx_nVersion_Major << 4) | cx_nVersion_Minor;

// Internal open-mode flag of cxOpenFile: create a new file only, never an
// existing name or a symbolic link, readable by the owner alone. Every
// temporary file of the engine is opened with it.
constexpr int32_t CX_OPEN_EXCLUSIVE = 0x100;

struct CX_WORK_NODE;
typedef int16_t (*CX_TRANSLATION_PROC)(int32_t byte, int32_t handle, CX_ENTRY *entry);

// ---------------------------------------------------------------------------
// The engine's process-wide state, in cx_State, by part (the tables and
// buffers of the codec's inner routines are their modules' own). Each part
// holds its values at process start as its members' initial values, so a
// part is reset by assigning it a fresh value (after what it owns has been
// released). The variables that have a name of their own (cx_hArc, ...) are
// reached by that name: each is a reference to its member below.
// ---------------------------------------------------------------------------

// Settings that outlive a job: name handling, text translation, the password.
struct CX_SETTINGS {
  // Extracted names keep their stored case on this platform, so upper-casing
  // is off at build time; comparisons of names ignore case.
  int16_t cx_bConvert_Filename = 1;      // names are turned between stored and local form
  int16_t cx_bConvert_To_Uppercase = 0;  // build value 0 here
  int16_t cx_bEnable_Translation = 0;    // set by each open, kept after close until the next
  char *cx_szPassword = nullptr;         // owned; NULL = no password
};

// The application's procedures (cxRegisterFunction).
struct CX_PROCEDURES {
  CX_PROC cx_Progress_Proc = nullptr;  // notifications
  CX_PROC cx_Confirm_Proc = nullptr;   // overwrite confirmation
};

// The one archive job, from cxOpenArchive to cxCloseArchive.
struct CX_JOB {
  int32_t cx_hArc = -1;
  int32_t cx_hTmp = -1;
  int16_t cx_bArchive_Open = 0;
  int16_t cx_bArchive_Is_Read_Only = 0;
  int16_t cx_bInclude_Subdirectories = 0;
  int16_t cx_bUse_Buffered_IO = 0;
  int16_t cx_bTemporary_File_Used = 0;
  int16_t cx_bArchive_Has_Changed = 0;
  int16_t cx_bStore_Only = 0;           // mode 0x04: files are stored, not compressed
  int16_t cx_bGo_On = 0;                // mode 0x40: a failed entry is passed over
  int16_t cx_bTest_Only = 0;            // mode 0x80: entries are expanded into a sink
  int16_t cx_bExact_Names = 0;          // mode 0x20: cxFindEntry takes the stored name exactly
  char *cx_pArq_Filename = nullptr;         // owned
  char *cx_pTemporary_Filename = nullptr;   // owned
  char *cx_pTemporary_File_Path = nullptr;  // owned; set by cxTempPath
  CX_WORK_NODE *cx_List_Head = nullptr;     // owned by the job layer (read/archive.cpp)
  CX_WORK_NODE *cx_List_Tail = nullptr;     // the last node while cx_List_Head is set, so appending takes no walk
  // Where cxFindEntry reads next: the header behind the entry it found last;
  // -1 in a job that has not been asked yet (the archive data is found first).
  int64_t cx_lEntry_Cursor = -1;
  int32_t cx_lEntry_Start = 0;  // the first header, once the cursor is set
  // Set by the processing run when a rewriting run lost old entries (it
  // stopped early, its walk ended before the end record, or an entry could
  // not be copied): cxCloseArchive then keeps the old archive.
  int16_t cx_bRun_Lost_Entries = 0;
  int16_t cx_bArchive_Made_By_Job = 0;  // the archive file did not exist before the open
  // The descriptor that holds an updating job's exclusive lock on the
  // archive file, from before the archive is read to the end of the close.
  int32_t cx_nUpdate_Lock = -1;
};

// The entry being coded: the handles the bit stream reads and writes, its
// running CRC and byte counters, encipherment, and where its bytes go.
struct CX_CODEC {
  int32_t cx_hIn = -1;
  int32_t cx_hOut = -1;
  uint32_t cx_lCRC = 0;
  uint32_t cx_lCompressed_Size = 0;
  uint32_t cx_lOriginal_Size = 0;
  int16_t cx_bEncrypt = 0;
  CX_KEYS cx_Encryption_Key = {};
  CX_TRANSLATION_PROC cx_Translation_Proc = nullptr;  // chosen again for every entry
  // Where expanded bytes go instead of cx_hOut while cxExpandEntry runs (NULL otherwise).
  CX_OUTPUT_PROC cx_Output_Proc = nullptr;
  void *cx_pOutput_Context = nullptr;
};

// Spanning: the current volume and the room of its diskette.
struct CX_VOLUME {
  int32_t cx_nDisk_Number = 0;
  int32_t cx_lBytesInitiallyAvailableOnDiskette = 0;
};

// The handle table (stream), and the system's reason when a file could not
// be opened or made (cxSystemError).
struct CX_FILES {
  CX_FILE_SLOT cx_File[CX_HANDLE_COUNT] = {};
  int32_t cx_nSystem_Error = 0;  // errno of the last open or create of a file, 0 when it succeeded
};

// The archive whose names cx_ScanArchive (file) collected last, and those
// names: an add request tests every file against them, so the archive is
// walked once, not once per file. They are collected afresh when the
// archive file is another one or has changed since (a file replaced under
// the same name and length included).
struct CX_SCANNED_NAMES {
  struct Identity {
    struct stat status = {};
    int32_t handle = -1;
    int32_t start = -1;  // the position the walk starts from
    bool operator==(const Identity &other) const {
      return handle == other.handle && start == other.start && cx_SameFileState(status, other.status);
    }
  };
  Identity identity;
  std::unordered_set<std::string> names;  // cx_StoredNameKey of each entry name
};

// What earlier walks and searches found out, kept while the files are the
// same: the places of entries (index), the start of the archive data
// (locate) and the names of the archive that adding tests against (file).
struct CX_MEMORY {
  CX_REMEMBERED_PLACES places;
  CX_REMEMBERED_SEARCH lastSearch;
  CX_SCANNED_NAMES scanned;
};

// Numbering and text of the helpers: temporary names (tempnam), the text of
// cxFormatLong and the spinner of cxTwirl (misc).
struct CX_COUNTERS {
  uint32_t nTemporary_Number = 0;
  char szFormatted[20] = {};
  uint32_t nTwirl_Position = 0;
};

struct CX_STATE {
  CX_SETTINGS settings;
  CX_PROCEDURES procedures;
  CX_JOB job;
  CX_CODEC codec;
  CX_VOLUME volume;
  CX_FILES files;
  CX_DIRECTORY_LIST directories;
  CX_MEMORY memory;
  CX_COUNTERS counters;
};
extern CX_STATE cx_State;

// Puts the whole state back to its value at process start: closes every
// file, ends every directory search, releases what the parts own (not the
// work list's nodes, which the job layer frees at close) and assigns a fresh
// value. For tests; cxInit does only what it documents.
void cx_ResetState(void);

// Frees an owned string and sets the pointer to NULL.
void cx_Release(char **owned);

// The holder of what the engine's functions allocate with malloc (the names
// of cx_tempnam and cx_GetFullPath, strdup's copies): freed when it goes.
struct CX_FREE {
  void operator()(void *memory) const { free(memory); }
};
using CX_OWNED_STRING = std::unique_ptr<char, CX_FREE>;

// Calls the notification procedure when one is registered. Its result is
// not used: only the answers to CX_MSG_EXTRACTING and CX_MSG_DELETING count,
// asked by cx_Ask.
void cx_Notify(CX_ENTRY *entry, int32_t code, int32_t value);
// Calls the notification procedure and gives its answer (0 without one).
[[nodiscard]] int16_t cx_Ask(CX_ENTRY *entry, int32_t code, int32_t value);

// A zero-filled entry record, or NULL when memory runs out.
[[nodiscard]] std::unique_ptr<CX_ENTRY> cx_NewEntry(void);

// Early return: CX_TRY passes on a negative result.
#define CX_TRY(expression)                         \
  do {                                             \
    int cx_try_result_ = (expression);             \
    if (cx_try_result_ < 0) return cx_try_result_; \
  } while (0)

#endif  // CX_COMMON_H

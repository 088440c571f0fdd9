// common (internal): the engine's process-wide state, declared in one place,
// with the reset that cxInit and every test fixture use, the notification
// helper and the early-return helpers that keep every failure path alike.
// Not part of the public interface.
#ifndef CX_COMMON_H
#define CX_COMMON_H

#include <memory>
#include <new>

#include "cx.h"

// Engine version, fixed at build time; stored as (major << 4) | minor = 0x31.
constexpr int32_t cx_nVersion_Major = 3;
constexpr int32_t cx_nVersion_Minor = 1;
constexpr int32_t CX_VERSION_BYTE = (cx_nVersion_Major << 4) | cx_nVersion_Minor;

// Internal open-mode flag of cxOpenFile: create a new file only, never an
// existing name or a symbolic link, readable by the owner alone. Every
// temporary file of the engine is opened with it.
constexpr int32_t CX_OPEN_EXCLUSIVE = 0x100;

// Name handling. Extracted names keep their stored case on this platform, so
// upper-casing is off at build time; comparisons of names ignore case.
extern int16_t cx_bConvert_Filename;      // names are turned between stored and local form
extern int16_t cx_bConvert_To_Uppercase;  // build value 0 here

// Codec handles and counters of the entry being coded.
extern int32_t cx_hIn;
extern int32_t cx_hOut;
extern uint32_t cx_lCRC;
extern uint32_t cx_lCompressed_Size;
extern uint32_t cx_lOriginal_Size;
// Where expanded bytes go instead of cx_hOut while cxExpandEntry runs (NULL otherwise).
extern CX_OUTPUT_PROC cx_Output_Proc;
extern void *cx_pOutput_Context;

// The one archive job.
extern int32_t cx_hArc;
extern int32_t cx_hTmp;
extern int16_t cx_bArchive_Open;
extern int16_t cx_bArchive_Is_Read_Only;
extern int16_t cx_bInclude_Subdirectories;
extern int16_t cx_bUse_Buffered_IO;
extern int16_t cx_bEnable_Translation;   // kept after close until the next open
extern int16_t cx_bTemporary_File_Used;
extern int16_t cx_bArchive_Has_Changed;
extern int16_t cx_bStore_Only;           // mode 0x04: files are stored, not compressed
extern char *cx_pArq_Filename;           // owned
extern char *cx_pTemporary_Filename;     // owned
extern char *cx_pTemporary_File_Path;    // owned; set by cxTempPath
// Where cxFindEntry reads next: the header behind the entry it found last;
// -1 in a job that has not been asked yet (the archive data is found first).
extern int32_t cx_lEntry_Cursor;
extern int32_t cx_lEntry_Start;  // the first header, once the cursor is set
struct CX_WORK_NODE;
extern CX_WORK_NODE *cx_List_Head;

// Password and encipherment.
extern char *cx_szPassword;  // owned; NULL = no password
extern int16_t cx_bEncrypt;

// Spanning.
extern int32_t cx_nDisk_Number;
extern int32_t cx_lBytesInitiallyAvailableOnDiskette;
extern int32_t cx_Critical_Error;

// The application's procedures and the per-entry translation filter.
extern CX_PROC cx_Progress_Proc;
extern CX_PROC cx_Confirm_Proc;
typedef int16_t (*CX_TRANSLATION_PROC)(int32_t byte, int32_t handle, CX_ENTRY *entry);
extern CX_TRANSLATION_PROC cx_Translation_Proc;

// Puts every variable above back to its value at process start, releasing
// what it owns. For tests; cxInit does only what it documents.
void cx_ResetState(void);

// Frees an owned string and sets the pointer to NULL.
void cx_Release(char **owned);

// Calls the notification procedure when one is registered; 0 otherwise.
int16_t cx_Notify(CX_ENTRY *entry, int32_t code, int32_t value);

// A zero-filled entry record, or NULL when memory runs out.
std::unique_ptr<CX_ENTRY> cx_NewEntry(void);

// Early returns: CX_TRY passes on a negative result, CX_FAIL_IF returns a code.
#define CX_TRY(expression)                         \
  do {                                             \
    int cx_try_result_ = (expression);             \
    if (cx_try_result_ < 0) return cx_try_result_; \
  } while (0)
#define CX_FAIL_IF(condition, code) \
  do {                              \
    if (condition) return (code);   \
  } while (0)

#endif  // CX_COMMON_H

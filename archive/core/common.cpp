// common: the engine's process-wide state with its initial values, the text
// of every result code, and the notification helper.
#include "common.h"

#include <stdlib.h>

#include "index.h"
#include "locate.h"

int16_t cx_bConvert_Filename = 1;
int16_t cx_bConvert_To_Uppercase = 0;

int32_t cx_hIn = -1;
int32_t cx_hOut = -1;
uint32_t cx_lCRC = 0;
uint32_t cx_lCompressed_Size = 0;
uint32_t cx_lOriginal_Size = 0;
CX_OUTPUT_PROC cx_Output_Proc = nullptr;
void *cx_pOutput_Context = nullptr;

int32_t cx_hArc = -1;
int32_t cx_hTmp = -1;
int16_t cx_bArchive_Open = 0;
int16_t cx_bArchive_Is_Read_Only = 0;
int16_t cx_bInclude_Subdirectories = 0;
int16_t cx_bUse_Buffered_IO = 0;
int16_t cx_bEnable_Translation = 0;
int16_t cx_bTemporary_File_Used = 0;
int16_t cx_bArchive_Has_Changed = 0;
int16_t cx_bStore_Only = 0;
char *cx_pArq_Filename = nullptr;
char *cx_pTemporary_Filename = nullptr;
char *cx_pTemporary_File_Path = nullptr;
int32_t cx_lEntry_Cursor = -1;
int32_t cx_lEntry_Start = 0;
CX_WORK_NODE *cx_List_Head = nullptr;

char *cx_szPassword = nullptr;
int16_t cx_bEncrypt = 0;

int32_t cx_nDisk_Number = 0;
int32_t cx_lBytesInitiallyAvailableOnDiskette = 0;
int32_t cx_Critical_Error = 0;

CX_PROC cx_Progress_Proc = nullptr;
CX_PROC cx_Confirm_Proc = nullptr;
CX_TRANSLATION_PROC cx_Translation_Proc = nullptr;

void cx_ResetState(void) {
  cx_bConvert_Filename = 1;
  cx_bConvert_To_Uppercase = 0;
  cx_hIn = cx_hOut = -1;
  cx_lCRC = cx_lCompressed_Size = cx_lOriginal_Size = 0;
  cx_Output_Proc = nullptr;
  cx_pOutput_Context = nullptr;
  cx_hArc = cx_hTmp = -1;
  cx_bArchive_Open = cx_bArchive_Is_Read_Only = cx_bInclude_Subdirectories = 0;
  cx_bUse_Buffered_IO = cx_bEnable_Translation = cx_bTemporary_File_Used = 0;
  cx_bArchive_Has_Changed = 0;
  cx_bStore_Only = 0;
  cx_Release(&cx_pArq_Filename);
  cx_Release(&cx_pTemporary_Filename);
  cx_Release(&cx_pTemporary_File_Path);
  cx_lEntry_Cursor = -1;
  cx_lEntry_Start = 0;
  cx_List_Head = nullptr;  // the work list's owner (archive) frees its nodes
  cx_Release(&cx_szPassword);  // crypt wipes it on the normal paths
  cx_bEncrypt = 0;
  cx_nDisk_Number = 0;
  cx_lBytesInitiallyAvailableOnDiskette = 0;
  cx_Critical_Error = 0;
  cx_Progress_Proc = nullptr;
  cx_Confirm_Proc = nullptr;
  cx_Translation_Proc = nullptr;
  cx_IndexForget();
  cx_ForgetLastSearch();
}

void cx_Release(char **owned) {
  free(*owned);
  *owned = nullptr;
}

int16_t cx_Notify(CX_ENTRY *entry, int32_t code, int32_t value) {
  return cx_Progress_Proc != nullptr ? cx_Progress_Proc(entry, code, value) : 0;
}

std::unique_ptr<CX_ENTRY> cx_NewEntry(void) { return std::unique_ptr<CX_ENTRY>(new (std::nothrow) CX_ENTRY()); }

const char *cxResultText(int code) {
  switch (code) {
#define CX_RESULT_TEXT(name, value, text) \
  case value: return text;
    CX_RESULT_CODES(CX_RESULT_TEXT)
#undef CX_RESULT_TEXT
    default: return "unknown error";
  }
}

// common: the engine's process-wide state, its reset, the text of every
// result code, and the notification helper.
#include "common.h"

#include <stdlib.h>

CX_STATE cx_State;

void cx_ResetState(void) {
  // Everything reached through the state's pointers and handles is released before the assignment
  // at the end, which would otherwise overwrite the only record of it.
  cx_CloseAllFiles();
  cx_FreeDirList();
  cx_ForgetPassword();
  cx_Release(&cx_State.job.cx_pArq_Filename);
  cx_Release(&cx_State.job.cx_pTemporary_Filename);
  cx_Release(&cx_State.job.cx_pTemporary_File_Path);
  cx_State = CX_STATE{};
}

void cx_Release(char **owned) {
  // free accepts NULL, so a name that was never set can be released, and clearing the pointer
  // makes a second release harmless.
  free(*owned);
  *owned = nullptr;
}

void cx_Notify(CX_ENTRY *entry, int32_t code, int32_t value) {
  if (cx_State.procedures.cx_Progress_Proc != nullptr)
    (void)cx_State.procedures.cx_Progress_Proc(entry, code, value);  // only cx_Ask's answer counts
}

int16_t cx_Ask(CX_ENTRY *entry, int32_t code, int32_t value) {
  return cx_State.procedures.cx_Progress_Proc != nullptr ? cx_State.procedures.cx_Progress_Proc(entry, code, value) : 0;
}

std::unique_ptr<CX_ENTRY> cx_NewEntry(void) { return std::unique_ptr<CX_ENTRY>(new (std::nothrow) CX_ENTRY()); }

const char *cxResultText(int code) {
  switch (code) {
#define CX_RESULT_TEXT(name, value, text) \
  case value: return text;
    // The list expands to one case per result code, so two codes sharing a value would not
    // compile.
    CX_RESULT_CODES(CX_RESULT_TEXT)
#undef CX_RESULT_TEXT
    default: return "unknown error";
  }
}

int32_t cxSystemError(void) { return cx_State.files.cx_nSystem_Error; }

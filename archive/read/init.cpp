// init: setting the engine up (cxInit) and tearing it down (cxCleanup).
#include <stdlib.h>

#include "archive.h"
#include "common.h"
#include "crc.h"
#include "crypt.h"
#include "expand.h"
#include "index.h"
#include "locate.h"

// Allocates no decoder memory: huf_decode_start makes the C table on first use, and cxCleanup
// frees it.
int16_t cxInit(void) {
  cx_InitializeCRCTable();
  cx_State.volume = CX_VOLUME{};
  cx_ForgetPassword();
  cx_State.codec.cx_bEncrypt = 0;
  return CX_OK;
}

int16_t cxCleanup(void) {
  cx_ReleaseCRCTable();
  cx_ForgetPassword();
  // Nulls the table and output pointers it frees, so the next huf_decode_start allocates c_table
  // anew.
  huf_decode_end(&cx_Decoder);
  if (cx_WritingSide() != nullptr) cx_WritingSide()->stopCompression();
  cx_IndexForget();
  cx_ForgetLastSearch();
  return CX_OK;
}

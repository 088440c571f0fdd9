// init: setting the engine up (cxInit) and tearing it down (cxCleanup).
#include <stdlib.h>

#include "common.h"
#include "crc.h"

int16_t cxInit(void) {
  cx_InitializeCRCTable();
  cx_nDisk_Number = 0;
  cx_lBytesInitiallyAvailableOnDiskette = 0;
  free(cx_szPassword);
  cx_szPassword = nullptr;
  cx_bEncrypt = 0;
  return CX_OK;
}

int16_t cxCleanup(void) {
  cx_ReleaseCRCTable();
  free(cx_szPassword);
  cx_szPassword = nullptr;
  return CX_OK;
}

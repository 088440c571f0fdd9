// expand (internal): the copy of a stored entry. cxExpandFile, which expands
// one entry of any method, is in cx.h.
#ifndef CX_EXPAND_H
#define CX_EXPAND_H

#include "cx.h"
#include "hufdecod.h"

// The decoder of compressed entries, with its tables and buffers kept from
// entry to entry (released by cxCleanup).
extern CX_DECODER cx_Decoder;

// Copies the entry's lOriginal_Size stored bytes from cx_hIn to cx_hOut,
// deciphering them when cx_bEncrypt is set, with cx_lCRC over the bytes as
// read (complemented at the end). A read that falls short ends the copy (the
// CRC comparison then reports it). Notifies CX_MSG_EXPANDING after every
// eighth buffer. CX_OK; CX_ABORTED; CX_ERR_NO_MEMORY (notified);
// CX_ERR_WRITE when a write fell short.
int16_t cx_Unstore(CX_ENTRY *entry);

#endif  // CX_EXPAND_H

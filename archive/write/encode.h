// encode (internal): compressing one entry with the match finder and the
// block encoder, and storing one entry as it is. cxCompressFile (compress)
// chooses between them.
#ifndef CX_ENCODE_H
#define CX_ENCODE_H

#include "cx.h"

// Compresses from cx_hIn to cx_hOut (set by the caller, with cx_bEncrypt and
// the keys decided and cx_bUncompressable clear). Sets lCompressed_Size,
// lCRC and, unless the data proved incompressible (cx_bUncompressable set,
// the caller then stores the entry), lOriginal_Size to the bytes read.
// Notifies CX_MSG_ADDING every 2,048 symbols. CX_OK; CX_ERR_NO_MEMORY
// (nothing written); CX_ABORTED.
int16_t encode(CX_ENTRY *entry);

// Writes lOriginal_Size bytes of cx_hIn to cx_hOut as they are (enciphered
// when a password is set), with lCompressed_Size = lOriginal_Size, lCRC and
// the check bytes. A source that ends early is stored as far as it goes,
// with both sizes saying so. Notifies CX_MSG_ADDING every second buffer.
// CX_OK, also after a cancel (nStatus tells); CX_ERR_NO_MEMORY (notified).
int16_t cx_Store(CX_ENTRY *entry);

#endif  // CX_ENCODE_H

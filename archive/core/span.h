// span (internal): archives spanned over diskettes in drive A: or B:. Each
// volume is one file with the archive's name on its own diskette; an entry
// that does not fit is split, and the next volume begins with the same
// entry's header again (the continuation header, with its volume number).
// cxFormatDiskette is in cx.h.
#ifndef CX_SPAN_H
#define CX_SPAN_H

#include "cx.h"

// A fresh diskette must have more free bytes than this to take a volume.
constexpr int32_t CX_MIN_VOLUME_ROOM = 4096;

// The diskette type of a capacity (3 1.44 MB, 1 1.2 MB, 2 720 KB, 0 360 KB),
// or CX_ERR_DISKETTE_SIZE below 362,000 bytes.
[[nodiscard]] int32_t cx_DisketteType(int64_t capacity);
// Total bytes of the medium in a drive (0 = A:), or -1.
[[nodiscard]] int64_t cx_DiskCapacity(int32_t drive);
// 1 when a medium can be queried in the drive.
[[nodiscard]] int16_t cx_IsFloppyReady(int32_t drive);

// Writing: closes the full volume (the temporary archive entry->hOut gets the
// archive's name), asks for a fresh diskette through CX_MSG_NEW_VOLUME, opens
// the next volume under the same handle numbers and writes the entry's
// continuation header there. 0; CX_ABORTED, CX_ERR_DISKETTE_SIZE,
// CX_ERR_BAD_HANDLE, CX_ERR_WRITE_INCOMPLETE (the full volume could not be
// written out), CX_ERR_NOT_SUPPORTED (notified: the diskette holds the old
// archive that an update would replace before copying its entries); -1
// when hOut is not open or not on a removable drive.
[[nodiscard]] int16_t cx_SpanDiskWrite(CX_ENTRY *entry);
// Reading: asks through CX_MSG_NEXT_VOLUME for the diskette after volume
// cx_nDisk_Number and opens it under entry->hIn's number, just behind its
// first header. 0; CX_ABORTED; -1 when hIn is not open or not on a
// removable drive (then nothing is closed).
[[nodiscard]] int16_t cx_SpanDiskRead(CX_ENTRY *entry);

#endif  // CX_SPAN_H

// index (internal): where the entries of an archive file begin, remembered
// from earlier walks over the same, unchanged file, so that a run for one
// name goes straight to that entry's header instead of walking to it from
// the first one. What the walk does and reads is what a walk from the start
// would do: a remembered header is used only after its name has been read
// there again, and a place is remembered only when a walk reached it by
// passing over every entry before it. The data of an entry is always read
// afresh from the archive.
#ifndef CX_INDEX_H
#define CX_INDEX_H

#include "cx.h"

// Begins a walk of the archive behind handle, whose data begins at start.
// What is remembered is kept when the open file is the one of the earlier
// walks (same device, inode, size, modification and change time, and the
// same start), else it is forgotten. Only a walk for one name (note set)
// adds places: runs over many entries would only grow the index. True when
// places of this file were kept.
bool cx_IndexBeginWalk(int32_t handle, int32_t start, bool note);
// Where a walk for one name may begin instead of the start: the remembered
// header of the first entry whose name equals name without regard to letter
// case, as a request without wildcards matches (only base names compared
// when baseNames is set), or else of the last entry remembered (no entry
// before it has that name). The header there is read again and must still
// have the remembered name; otherwise everything is forgotten. The
// position, where the handle then stands, or -1 when there is none (the
// handle's position is then the same as before).
int32_t cx_IndexFind(int32_t handle, const char *name, bool baseNames);
// The walk has read the header of entry at position, and the handle stands
// at its data: remembered when the walk got there from the start (or from
// a place cx_IndexFind gave) by passing over each entry before it.
void cx_IndexNote(int32_t position, const CX_ENTRY *entry);
// Forgets every remembered place (cxCleanup and the state reset).
void cx_IndexForget(void);

#endif  // CX_INDEX_H

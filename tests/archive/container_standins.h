// Stand-ins for the container's operations that the expansion calls, for the
// codec's tests until the container's modules (header, file, span) are in the
// engine. They are weak: once the engine has the real ones, the linker takes
// those. Only non-spanned entries are expanded with them.
#ifndef TESTS_CONTAINER_STANDINS_H
#define TESTS_CONTAINER_STANDINS_H

#include "cx.h"
#include "span.h"

// Moves hIn behind the data of an entry that does not run on to another volume.
__attribute__((weak)) int16_t cxSkipFile(CX_ENTRY *entry) {
  return cxLseek(entry->hIn, static_cast<int32_t>(entry->lCompressed_Size), 1) < 0 ? CX_ERR_GENERAL : CX_OK;
}
// No volume change is possible without the container.
__attribute__((weak)) int16_t cx_SpanDiskRead(CX_ENTRY *) { return -1; }
__attribute__((weak)) int16_t cxFirst(CX_ENTRY *) { return CX_ERR_NOT_ARCHIVE; }
__attribute__((weak)) int16_t cxReadHeader(CX_ENTRY *) { return CX_ERR_NOT_ARCHIVE; }

#endif  // TESTS_CONTAINER_STANDINS_H

// readonly: the setup program only reads the archive it carries. The engine's
// processing run also holds the path that adds files, which calls the encoder;
// the setup opens every job read-only and queues no add request, so that path
// is never taken and the encoder is left out of the setup executable. This
// definition stands in for it (weak: a program that links the encoder gets
// the real one).
#include "cx.h"

extern "C" __attribute__((weak)) int16_t cxCompressFile(CX_ENTRY *) { return CX_ERR_NOT_SUPPORTED; }

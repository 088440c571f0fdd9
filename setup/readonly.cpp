// readonly: the setup program only reads the archive it carries. The engine's
// processing run also holds the path that adds files, which calls the encoder;
// the setup opens every job read-only and queues no add request, so that path
// is never taken and the encoder is left out of the setup executable. This
// definition stands in for it; the executable's objects come before the
// engine's library on the link line, so the encoder's objects are never
// pulled in, and if anything else ever pulled them in, the two definitions
// would clash and the link would fail.
#include "cx.h"

extern "C" int16_t cxCompressFile(CX_ENTRY *) { return CX_ERR_NOT_SUPPORTED; }

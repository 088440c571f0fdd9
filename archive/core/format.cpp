// format: formatting a diskette, which this engine does not do; spanning
// offers the request to the application instead.
#include "common.h"

int16_t cxFormatDiskette(int32_t /*drive*/, int32_t /*type*/, int32_t /*reserved*/) { return CX_ERR_NOT_SUPPORTED; }

// info.h: --info, a description of a setup file for people and scripts.
#ifndef SETUP_INFO_H
#define SETUP_INFO_H

#include <stdio.h>

#include "setup/trailer.h"

// Prints, one "field: value" line each: product, version, payload (bytes),
// digest, signed (with the key fingerprint) and, with a key asked for,
// signature. Returns 0, or 2 (after a line on stderr) when the file is
// damaged, cannot be read, or is not signed with the key asked for.
[[nodiscard]] int QsPrintInfo(const char *path, const QsPublicKey *key, FILE *out);

#endif  // SETUP_INFO_H

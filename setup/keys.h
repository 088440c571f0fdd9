// keys.h: Ed25519 key files for signing setup files. A key pair is two text
// files of one line each:
//   FILE      "veltrane-ed25519-secret-key " and 128 hexadecimal digits (mode 0600)
//   FILE.pub  "veltrane-ed25519-public-key " and 64 hexadecimal digits
// The secret key is never printed; its bytes are wiped from memory after use.
#ifndef SETUP_KEYS_H
#define SETUP_KEYS_H

#include <string>

#include "setup/trailer.h"

// Makes a new key pair and writes FILE (0600) and FILE.pub; an existing file
// of either name is never replaced. False with error set when nothing usable
// was written (a half-written pair is removed).
[[nodiscard]] bool QsMakeKeyPair(const std::string &secretPath, QsPublicKey *publicKey, std::string *error);
// Reads a public key file.
[[nodiscard]] bool QsReadPublicKeyFile(const std::string &path, QsPublicKey *publicKey, std::string *error);
// Signs a trailer with the secret key in secretPath: sets its public key,
// its signed flag and its signature.
[[nodiscard]] bool QsSignTrailer(const std::string &secretPath, QsTrailer *trailer, std::string *error);

#endif  // SETUP_KEYS_H

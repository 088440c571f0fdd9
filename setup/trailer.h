// trailer.h: the trailer at the end of every setup file: a SHA-256 digest of
// all bytes before it (the setup program and the archive it carries), the
// archive's length and, when the file is signed, an Ed25519 signature. mksetup
// writes it; the setup checks it at start-up before it reads anything else.
//
// Layout (152 bytes, the file's last; numbers little-endian):
//   offset size
//      0     8  magic "VLTRAIL" and the format version, 1
//      8    32  SHA-256 of every byte of the file before the trailer
//     40     8  payload length: the archive's bytes, which end where the trailer begins
//     48     4  flags: bit 0 set when signed; every other bit is 0
//     52     4  zero
//     56    32  the signer's Ed25519 public key; zero when unsigned
//     88    64  Ed25519 signature of bytes 0 to 87; zero when unsigned
// Bytes appended after the trailer leave no trailer at the end: the file
// counts as damaged, as it does when any byte before the trailer changed.
#ifndef SETUP_TRAILER_H
#define SETUP_TRAILER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <array>
#include <string>

constexpr size_t QS_TRAILER_SIZE = 152;
constexpr size_t QS_TRAILER_SIGNED_PART = 88;  // the bytes the signature covers
constexpr size_t QS_DIGEST_SIZE = 32;
constexpr size_t QS_PUBLIC_KEY_SIZE = 32;
constexpr size_t QS_SIGNATURE_SIZE = 64;

using QsDigest = std::array<uint8_t, QS_DIGEST_SIZE>;
using QsPublicKey = std::array<uint8_t, QS_PUBLIC_KEY_SIZE>;
using QsSignature = std::array<uint8_t, QS_SIGNATURE_SIZE>;

struct QsTrailer {
  QsDigest digest{};
  uint64_t payloadLength = 0;
  bool isSigned = false;
  QsPublicKey publicKey{};  // zero when unsigned
  QsSignature signature{};  // zero when unsigned
};

// The outcome of checking a setup file, worst first.
enum QsTrust {
  QS_TRUST_OK,           // digest matches; a signature there verifies (with the key asked for, if any)
  QS_TRUST_UNREADABLE,   // the file cannot be opened or read
  QS_TRUST_DAMAGED,      // no valid trailer at the end, a payload longer than the file, or another digest
  QS_TRUST_BAD_SIGNATURE,  // signed, but the signature does not verify
  QS_TRUST_UNSIGNED,     // a key was asked for and the file is not signed
  QS_TRUST_OTHER_KEY,    // a key was asked for and the file is signed with another one
};

// The trailer's bytes.
[[nodiscard]] std::string QsEncodeTrailer(const QsTrailer &trailer);
// Reads a trailer from exactly QS_TRAILER_SIZE bytes: false when the magic,
// the flags or a field that must be zero is wrong, or the payload length is 0.
[[nodiscard]] bool QsDecodeTrailer(const uint8_t *bytes, size_t size, QsTrailer *trailer);

// Appends the trailer to the open file fd: the digest of all its bytes, the
// payload length given (the archive's bytes at the file's end) and, with a
// secret key file named, the signature. False with error set on failure.
[[nodiscard]] bool QsAppendTrailer(int fd, uint64_t payloadLength, const std::string &secretKeyPath,
                                   std::string *error);

// SHA-256 of the first length bytes of the open file fd; false when they
// cannot all be read. The file position is not used.
[[nodiscard]] bool QsDigestOfFile(int fd, uint64_t length, QsDigest *digest);
// SHA-256 of a byte string.
[[nodiscard]] QsDigest QsDigestOfBytes(const void *bytes, size_t size);

// Checks the setup file at path: the trailer, the digest, the signature
// when there is one and, with a key given, that it is signed with that key.
// trailer receives what was read (for --info) when the trailer is valid.
[[nodiscard]] QsTrust QsCheckSetupFile(const char *path, const QsPublicKey *key, QsTrailer *trailer = nullptr);
// Whether the signature of a trailer verifies with its own public key.
[[nodiscard]] bool QsSignatureVerifies(const QsTrailer &trailer);

// Lower-case hexadecimal of bytes.
[[nodiscard]] std::string QsHex(const uint8_t *bytes, size_t size);
// The fingerprint shown for a public key: SHA-256 of the key, in hexadecimal.
[[nodiscard]] std::string QsKeyFingerprint(const QsPublicKey &key);
// One line for a check's outcome, for messages ("the digest does not match", ...).
[[nodiscard]] const char *QsTrustText(QsTrust trust);

#endif  // SETUP_TRAILER_H

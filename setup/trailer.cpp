// trailer: writes and reads the digest trailer of a setup file and checks a
// file against it. The trailer's bytes come from the file and are untrusted:
// every field is checked before it is used, and the payload length must fit
// inside the file. SHA-256 is libcrypto's (it uses the processor's SHA
// instructions where there are some), Ed25519 is libsodium's; both are linked
// in statically.
#include "setup/trailer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <vector>

// The one-shot SHA-256 calls are what a static setup program can carry
// without libcrypto's provider machinery.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <sodium.h>

#include "setup/keys.h"

namespace {

// Builds the trailer at the end of a setup file and checks it again at start-up. Writing digests
// the whole file, signs if a key file is named, encodes and writes at the old end. Checking runs
// the other way: it reads the last 152 bytes, decodes them, compares the digest and only then
// looks at the signature. QsEncodeTrailer serves both ways, since a signature is verified over the
// encoded first 88 bytes, so a change to the encoding also changes what signatures cover.
constexpr char MAGIC[8] = {'V', 'L', 'T', 'R', 'A', 'I', 'L', 1};
// Each offset is the one before plus that field's size: 8 + 32 = 40, + 8 = 48, + 4 = 52, + 4 = 56,
// + 32 = 88. The assertions below tie the end to 88 + 64 = 152.
constexpr size_t DIGEST_OFFSET = 8, LENGTH_OFFSET = 40, FLAGS_OFFSET = 48, ZERO_OFFSET = 52, KEY_OFFSET = 56,
                 SIGNATURE_OFFSET = 88;
constexpr uint32_t FLAG_SIGNED = 1;
static_assert(SIGNATURE_OFFSET == QS_TRAILER_SIGNED_PART);
static_assert(SIGNATURE_OFFSET + QS_SIGNATURE_SIZE == QS_TRAILER_SIZE);
constexpr size_t READ_BLOCK = 1 << 20;  // large reads keep the digest near the hash's own speed

// Overwrites bytes in place, lowest first, so the string must already reach offset + bytes. With 4
// bytes, 0x0102 becomes 02 01 00 00.
void PutLittle(std::string *out, size_t offset, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) (*out)[offset + i] = static_cast<char>(value >> (8 * i));
}

uint64_t GetLittle(const uint8_t *in, int bytes) {
  uint64_t value = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one: 02 01 00 00 gives
  // 0, 0, 1, then 0x0102.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

template <size_t N>
bool AllZero(const std::array<uint8_t, N> &bytes) {
  for (uint8_t byte : bytes)
    if (byte != 0) return false;
  return true;
}

// Owns the descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadAt(int fd, uint8_t *into, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t got = pread(fd, into, size, static_cast<off_t>(offset));
    // pread may give fewer bytes than asked, hence the loop. A result of 0 means the file ended
    // before size bytes were read, which counts as failure.
    if (got <= 0) return false;
    into += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

std::string QsEncodeTrailer(const QsTrailer &trailer) {
  // Starting from zeros fills the field at 52 and, for an unsigned trailer, the key and signature,
  // which QsDecodeTrailer requires to be zero.
  std::string out(QS_TRAILER_SIZE, '\0');
  memcpy(out.data(), MAGIC, sizeof MAGIC);
  memcpy(out.data() + DIGEST_OFFSET, trailer.digest.data(), QS_DIGEST_SIZE);
  PutLittle(&out, LENGTH_OFFSET, trailer.payloadLength, 8);
  PutLittle(&out, FLAGS_OFFSET, trailer.isSigned ? FLAG_SIGNED : 0, 4);
  if (trailer.isSigned) {
    memcpy(out.data() + KEY_OFFSET, trailer.publicKey.data(), QS_PUBLIC_KEY_SIZE);
    memcpy(out.data() + SIGNATURE_OFFSET, trailer.signature.data(), QS_SIGNATURE_SIZE);
  }
  return out;
}

bool QsDecodeTrailer(const uint8_t *bytes, size_t size, QsTrailer *trailer) {
  if (size != QS_TRAILER_SIZE || memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return false;
  uint64_t flags = GetLittle(bytes + FLAGS_OFFSET, 4);
  // Any flag bit but the lowest is refused: flags of 3 leave 2 after the mask.
  if ((flags & ~uint64_t{FLAG_SIGNED}) != 0 || GetLittle(bytes + ZERO_OFFSET, 4) != 0) return false;
  // Decoded into a local, so the caller's trailer stays untouched when a later check fails.
  QsTrailer read;
  memcpy(read.digest.data(), bytes + DIGEST_OFFSET, QS_DIGEST_SIZE);
  read.payloadLength = GetLittle(bytes + LENGTH_OFFSET, 8);
  read.isSigned = (flags & FLAG_SIGNED) != 0;
  memcpy(read.publicKey.data(), bytes + KEY_OFFSET, QS_PUBLIC_KEY_SIZE);
  memcpy(read.signature.data(), bytes + SIGNATURE_OFFSET, QS_SIGNATURE_SIZE);
  if (read.payloadLength == 0) return false;
  // An unsigned trailer carries no key and no signature: nothing unchecked rides along.
  if (!read.isSigned && (!AllZero(read.publicKey) || !AllZero(read.signature))) return false;
  *trailer = read;
  return true;
}

bool QsDigestOfFile(int fd, uint64_t length, QsDigest *digest) {
  SHA256_CTX context;
  SHA256_Init(&context);
  std::vector<uint8_t> block(READ_BLOCK);
  for (uint64_t offset = 0; offset < length;) {
    // The minimum is taken in 64 bits before the cast, so a large length is not cut. A length of
    // 2.5 MiB is read as 1, 1 and 0.5 MiB.
    size_t want = static_cast<size_t>(std::min<uint64_t>(READ_BLOCK, length - offset));
    if (!ReadAt(fd, block.data(), want, offset)) return false;
    SHA256_Update(&context, block.data(), want);
    offset += want;
  }
  SHA256_Final(digest->data(), &context);
  return true;
}

QsDigest QsDigestOfBytes(const void *bytes, size_t size) {
  QsDigest digest;
  SHA256(static_cast<const unsigned char *>(bytes), size, digest.data());
  return digest;
}

bool QsAppendTrailer(int fd, uint64_t payloadLength, const std::string &secretKeyPath, std::string *error) {
  struct stat status;
  QsTrailer trailer;
  trailer.payloadLength = payloadLength;
  if (fstat(fd, &status) != 0 || !QsDigestOfFile(fd, static_cast<uint64_t>(status.st_size), &trailer.digest)) {
    *error = std::string("cannot read the file back: ") + strerror(errno);
    return false;
  }
  // Signing comes after the digest and payload length are set, because both lie within the 88
  // signed bytes.
  if (!secretKeyPath.empty() && !QsSignTrailer(secretKeyPath, &trailer, error)) return false;
  std::string bytes = QsEncodeTrailer(trailer);
  // Written at the size taken before hashing, so the trailer starts right where the digested bytes
  // end. A short write counts as failure.
  if (pwrite(fd, bytes.data(), bytes.size(), status.st_size) == static_cast<ssize_t>(bytes.size())) return true;
  *error = std::string("cannot write the trailer: ") + strerror(errno);
  return false;
}

bool QsSignatureVerifies(const QsTrailer &trailer) {
  // sodium_init gives 1 when the library is already initialized, so only a negative result is a
  // failure.
  if (!trailer.isSigned || sodium_init() < 0) return false;
  // Encoding a decoded trailer again gives the bytes that were read, since decoding accepts just
  // one magic, the known flag and a zero field.
  std::string signedPart = QsEncodeTrailer(trailer).substr(0, QS_TRAILER_SIGNED_PART);
  return crypto_sign_verify_detached(trailer.signature.data(), reinterpret_cast<const uint8_t *>(signedPart.data()),
                                     signedPart.size(), trailer.publicKey.data()) == 0;
}

QsTrust QsCheckSetupFile(const char *path, const QsPublicKey *key, QsTrailer *trailer) {
  FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0) return QS_TRUST_UNREADABLE;
  uint64_t size = static_cast<uint64_t>(status.st_size);
  // The size is tested before the subtraction below, which would wrap around for a file shorter
  // than a trailer.
  if (!S_ISREG(status.st_mode) || size < QS_TRAILER_SIZE) return QS_TRUST_DAMAGED;
  uint64_t covered = size - QS_TRAILER_SIZE;
  uint8_t bytes[QS_TRAILER_SIZE];
  if (!ReadAt(file.get(), bytes, sizeof bytes, covered)) return QS_TRUST_UNREADABLE;
  QsTrailer read;
  // For a file of 1152 bytes, covered is 1000 and a payload length of 1001 is refused. A file that
  // is nothing but a trailer fails too, as covered is 0 and the length is at least 1.
  if (!QsDecodeTrailer(bytes, sizeof bytes, &read) || read.payloadLength > covered) return QS_TRUST_DAMAGED;
  QsDigest digest;
  if (!QsDigestOfFile(file.get(), covered, &digest)) return QS_TRUST_UNREADABLE;
  if (digest != read.digest) return QS_TRUST_DAMAGED;
  // Handed out before the signature and key checks, so the caller also has it when the result is a
  // bad signature, unsigned or another key.
  if (trailer != nullptr) *trailer = read;
  // A signature that is present must verify even when no key was asked for. The key comparison
  // further down relies on this: a matching public key alone would not show who signed.
  if (read.isSigned && !QsSignatureVerifies(read)) return QS_TRUST_BAD_SIGNATURE;
  if (key == nullptr) return QS_TRUST_OK;
  if (!read.isSigned) return QS_TRUST_UNSIGNED;
  return read.publicKey == *key ? QS_TRUST_OK : QS_TRUST_OTHER_KEY;
}

std::string QsHex(const uint8_t *bytes, size_t size) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    // High half first: 0xa5 gives 10 and 5, so "a5".
    text += DIGITS[bytes[i] >> 4];
    text += DIGITS[bytes[i] & 15];
  }
  return text;
}

std::string QsKeyFingerprint(const QsPublicKey &key) {
  // The 32-byte digest becomes 64 hexadecimal characters.
  QsDigest digest = QsDigestOfBytes(key.data(), key.size());
  return QsHex(digest.data(), digest.size());
}

const char *QsTrustText(QsTrust trust) {
  switch (trust) {
    case QS_TRUST_OK: return "intact";
    case QS_TRUST_UNREADABLE: return "the file cannot be read";
    case QS_TRUST_DAMAGED: return "damaged: its digest does not match";
    case QS_TRUST_BAD_SIGNATURE: return "damaged: its signature does not verify";
    case QS_TRUST_UNSIGNED: return "not signed, and a signature was asked for";
    case QS_TRUST_OTHER_KEY: return "signed with another key than the one asked for";
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above.
  return "unknown";
}

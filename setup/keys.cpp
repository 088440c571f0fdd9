// keys: makes, reads and uses the Ed25519 key files that sign setup files
// (libsodium). A key file is read with a bound on its size and must hold
// exactly its one line; a secret key whose public half does not follow from
// its seed is refused. New files are written under a temporary name and
// linked into place, which fails rather than replace an existing key.
#include "setup/keys.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

namespace {

constexpr char SECRET_PREFIX[] = "veltrane-ed25519-secret-key ";
constexpr char PUBLIC_PREFIX[] = "veltrane-ed25519-public-key ";
constexpr size_t KEY_FILE_LIMIT = 512;  // a key line is under 200 bytes; anything larger is not a key file

// Secret bytes that wipe themselves.
template <size_t N>
struct Secret {
  unsigned char bytes[N];
  Secret() = default;
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  ~Secret() { sodium_memzero(bytes, sizeof bytes); }
};

bool Fail(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

bool ReadSmallFile(const std::string &path, std::string *content, std::string *error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot read " + path + ": " + strerror(errno));
  content->assign(KEY_FILE_LIMIT + 1, '\0');
  size_t total = 0;
  ssize_t got = 0;
  while (total < content->size() && (got = read(fd, content->data() + total, content->size() - total)) > 0)
    total += static_cast<size_t>(got);
  close(fd);
  if (got < 0) return Fail(error, "cannot read " + path + ": " + strerror(errno));
  if (total > KEY_FILE_LIMIT) return Fail(error, path + " is not a key file (too large)");
  content->resize(total);
  return true;
}

// The bytes of a key line: prefix, hexadecimal digits for exactly size bytes, an optional newline.
bool ParseKeyLine(const std::string &content, const char *prefix, unsigned char *bytes, size_t size) {
  size_t prefixLength = strlen(prefix);
  std::string line = content;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.size() != prefixLength + 2 * size || line.compare(0, prefixLength, prefix) != 0) return false;
  size_t decoded = 0;
  const char *hex = line.c_str() + prefixLength;
  return sodium_hex2bin(bytes, size, hex, 2 * size, nullptr, &decoded, nullptr) == 0 && decoded == size;
}

std::string KeyLine(const char *prefix, const unsigned char *bytes, size_t size) {
  std::string hex(2 * size + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  std::string line = prefix + hex + "\n";
  sodium_memzero(hex.data(), hex.size());
  return line;
}

// Writes content to a new file at path with the given mode; an existing path stays as it is.
bool WriteNewFile(const std::string &path, const std::string &content, mode_t mode, std::string *error) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());  // created 0600
  if (fd < 0) return Fail(error, "cannot create a file beside " + path + ": " + strerror(errno));
  bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                 fchmod(fd, mode) == 0 && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  int linked = written ? link(temporary.c_str(), path.c_str()) : -1;
  int reason = errno;
  unlink(temporary.c_str());
  if (linked == 0) return true;
  return Fail(error, "cannot write " + path + ": " + strerror(written ? reason : EIO));
}

bool ReadSecretKey(const std::string &path, Secret<crypto_sign_SECRETKEYBYTES> *secret, std::string *error) {
  std::string content;
  if (!ReadSmallFile(path, &content, error)) return false;
  bool parsed = ParseKeyLine(content, SECRET_PREFIX, secret->bytes, sizeof secret->bytes);
  sodium_memzero(content.data(), content.size());
  if (!parsed) return Fail(error, path + " is not a secret key file");
  // The key is the seed followed by its public half: the two must agree.
  unsigned char derived[crypto_sign_PUBLICKEYBYTES];
  Secret<crypto_sign_SECRETKEYBYTES> again;
  crypto_sign_seed_keypair(derived, again.bytes, secret->bytes);
  if (memcmp(derived, secret->bytes + crypto_sign_SEEDBYTES, sizeof derived) != 0)
    return Fail(error, path + " is damaged: its public half does not belong to its seed");
  return true;
}

}  // namespace

bool QsMakeKeyPair(const std::string &secretPath, QsPublicKey *publicKey, std::string *error) {
  if (sodium_init() < 0) return Fail(error, "the cryptography library cannot start");
  std::string publicPath = secretPath + ".pub";
  for (const std::string &path : {secretPath, publicPath}) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) return Fail(error, path + " exists: a key file is never replaced");
  }
  Secret<crypto_sign_SECRETKEYBYTES> secret;
  crypto_sign_keypair(publicKey->data(), secret.bytes);
  std::string secretLine = KeyLine(SECRET_PREFIX, secret.bytes, sizeof secret.bytes);
  bool written = WriteNewFile(secretPath, secretLine, 0600, error);
  sodium_memzero(secretLine.data(), secretLine.size());
  if (!written) return false;
  if (WriteNewFile(publicPath, KeyLine(PUBLIC_PREFIX, publicKey->data(), publicKey->size()), 0644, error)) return true;
  unlink(secretPath.c_str());
  return false;
}

bool QsReadPublicKeyFile(const std::string &path, QsPublicKey *publicKey, std::string *error) {
  std::string content;
  if (!ReadSmallFile(path, &content, error)) return false;
  if (!ParseKeyLine(content, PUBLIC_PREFIX, publicKey->data(), publicKey->size()))
    return Fail(error, path + " is not a public key file");
  return true;
}

bool QsSignTrailer(const std::string &secretPath, QsTrailer *trailer, std::string *error) {
  if (sodium_init() < 0) return Fail(error, "the cryptography library cannot start");
  Secret<crypto_sign_SECRETKEYBYTES> secret;
  if (!ReadSecretKey(secretPath, &secret, error)) return false;
  trailer->isSigned = true;
  memcpy(trailer->publicKey.data(), secret.bytes + crypto_sign_SEEDBYTES, QS_PUBLIC_KEY_SIZE);
  std::string signedPart = QsEncodeTrailer(*trailer).substr(0, QS_TRAILER_SIGNED_PART);
  crypto_sign_detached(trailer->signature.data(), nullptr, reinterpret_cast<const unsigned char *>(signedPart.data()),
                       signedPart.size(), secret.bytes);
  return true;
}

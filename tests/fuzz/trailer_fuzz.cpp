// Fuzz target: the digest trailer's reader and the check of a whole setup
// file, and the public key file reader. The input is the file. With the
// input's first byte odd, the trailer's digest is first set to the true
// digest of the bytes before it, so that inputs get past the digest to the
// payload length, the signature and the key comparison. Besides the
// sanitizers, the target checks what the check promises: a file passes only
// with a well-formed trailer at its very end whose digest is that of every
// byte before it and whose payload fits, and a trailer read re-encodes to
// the same bytes.
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "setup/keys.h"
#include "setup/trailer.h"

namespace {

void CheckFile(const std::string &bytes, const std::string &path) {
  QsTrailer trailer;
  QsTrust trust = QsCheckSetupFile(path.c_str(), nullptr, &trailer);
  if (trust != QS_TRUST_OK && trust != QS_TRUST_BAD_SIGNATURE) return;
  fuzz::Require(bytes.size() >= QS_TRAILER_SIZE, "a file shorter than a trailer passed");
  size_t covered = bytes.size() - QS_TRAILER_SIZE;
  fuzz::Require(trailer.payloadLength > 0 && trailer.payloadLength <= covered, "a payload outside the file passed");
  fuzz::Require(trailer.digest == QsDigestOfBytes(bytes.data(), covered), "another digest passed");
  fuzz::Require(QsEncodeTrailer(trailer) == bytes.substr(covered), "the trailer read is not the trailer there");
  fuzz::Require(trust == QS_TRUST_OK || trailer.isSigned, "an unsigned file failed its signature");
  QsPublicKey key = trailer.publicKey;
  QsTrust withKey = QsCheckSetupFile(path.c_str(), &key);
  fuzz::Require(trust != QS_TRUST_OK || withKey == (trailer.isSigned ? QS_TRUST_OK : QS_TRUST_UNSIGNED),
                "the file's own key gave another answer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  if (size > QS_TRAILER_SIZE && (data[0] & 1) != 0) {
    QsDigest digest = QsDigestOfBytes(data, size - QS_TRAILER_SIZE);
    memcpy(bytes.data() + size - QS_TRAILER_SIZE + 8, digest.data(), digest.size());
  }
  const std::string path = fuzz::Scratch() + "/setup.run";
  fuzz::WriteBytes(path, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  CheckFile(bytes, path);

  QsPublicKey key;
  std::string error;
  if (QsReadPublicKeyFile(path, &key, &error)) fuzz::Require(size <= 512, "a large key file was read");
  return 0;
}

// info: what --info tells about a setup file: the product and version from
// its script, the payload's size, the digest and, when signed, the signer's
// key fingerprint. The file is checked first; the script is read only from a
// file whose digest matches, and its lines are printed with control
// characters escaped.
#include "setup/info.h"

#include <string.h>

#include <string>

#include "common/printable.h"
#include "cx.h"
#include "setup/environment.h"
#include "setup/script.h"
#include "setup/state.h"
#include "setup/utils.h"

namespace {

std::string HeadLine(FILE *script, size_t size) {
  std::string line(size, '\0');
  if (!QsReadLine(script, line.data(), line.size())) return "";
  line.resize(strlen(line.c_str()));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The product name and version, lines 1 and 2 of the carried setup.ins.
bool ReadProduct(const char *path, std::string *name, std::string *version) {
  QsResetState();
  bool read = false;
  if (QsResolveTempdir()) {
    cxInit();
    if (cxOpenArchive(path, CX_MODE_READ_ONLY) == CX_OK) {
      // The run's outcome is not looked at: the script's presence decides.
      if (cxExtract("setup.ins", tempdir) == CX_OK) (void)cxProcessArchive();
      (void)cxCloseArchive();  // read-only: closing changes no file
    }
    if (FILE *script = fopen(insfile, "rb")) {
      *name = HeadLine(script, QS_NAME_LINE_SIZE);
      *version = HeadLine(script, QS_VERSION_LINE_SIZE);
      read = true;
      fclose(script);
    }
    cxCleanup();
    QsRemoveTempdir();
  }
  QsResetState();
  return read;
}

}  // namespace

int QsPrintInfo(const char *path, const QsPublicKey *key, FILE *out) {
  QsTrailer trailer;
  QsTrust trust = QsCheckSetupFile(path, key, &trailer);
  if (trust == QS_TRUST_UNREADABLE || trust == QS_TRUST_DAMAGED) {
    fprintf(stderr, "setup: this setup file is %s\n", QsTrustText(trust));
    return 2;
  }
  std::string name, version;
  if (!ReadProduct(path, &name, &version)) {
    fprintf(stderr, "setup: the setup script cannot be read from this file\n");
    return 2;
  }
  fprintf(out, "product: %s\nversion: %s\n", PrintableName(name).c_str(), PrintableName(version).c_str());
  fprintf(out, "payload: %llu bytes\n", static_cast<unsigned long long>(trailer.payloadLength));
  fprintf(out, "digest: SHA-256 %s (matches)\n", QsHex(trailer.digest.data(), trailer.digest.size()).c_str());
  if (trailer.isSigned) fprintf(out, "signed: yes, key fingerprint %s\n", QsKeyFingerprint(trailer.publicKey).c_str());
  else fprintf(out, "signed: no\n");
  if (trust != QS_TRUST_OK) {
    fprintf(stderr, "setup: this setup file is %s\n", QsTrustText(trust));
    return 2;
  }
  if (key != nullptr) fprintf(out, "signature: verified with the key asked for\n");
  return 0;
}

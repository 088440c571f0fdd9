// script: the setup script loader. The bridge extracts setup.ins into the
// private directory, the parser reads it into the setup state, and the user
// profile tells of a previous installation of the same product.
#include "setup/script.h"

#include "setup/bridge.h"
#include "setup/utils.h"

namespace {

int ReadScript(FILE *script) {
  if (!QsReadHeadLine(script, QS_NAME_LINE_SIZE, prodname, sizeof prodname)) return QS_LOAD_NO_NAME;
  if (prodname[0] != '\0') QsCopyCut(title, sizeof title, QsFillText("%s Setup", {prodname}).c_str());
  if (!QsReadHeadLine(script, QS_VERSION_LINE_SIZE, prodversion, sizeof prodversion)) return QS_LOAD_NO_VERSION;
  return QsReadRecords(script);
}

}  // namespace

int QsReadRecords(FILE *script) { return QsReadRecords(script, &comp, &opt) ? QS_LOAD_OK : QS_LOAD_NO_MEMORY; }

void QsReadProfile() {
  char root[QS_PATH_SIZE];
  PrfQueryProfileString(HINI_USERPROFILE, prodname, "InstallRoot", "", root, sizeof root);
  if (root[0] != '\0' && QsCopyWhole(dest, sizeof dest, root)) upgrade = 1;
  char version[QS_VERSION_SIZE];
  PrfQueryProfileString(HINI_USERPROFILE, prodname, "InstallVersion", "", version, sizeof version);
  unsigned char type[4];
  ULONG length = sizeof type;
  if (PrfQueryProfileData(HINI_USERPROFILE, prodname, "InstallType", type, &length)) {
    uint32_t value = type[0] | type[1] << 8 | type[2] << 16 | static_cast<uint32_t>(type[3]) << 24;
    // Anything but a known install type counts as missing.
    if (value == QS_TYPICAL || value == QS_COMPACT || value == QS_CUSTOM) itype = static_cast<int32_t>(value);
  }
  if (version[0] != '\0' && QsCompareVersions(version, prodversion) > 0) older = 1;
}

int QsLoadData() {
  if (!QsExtractFile("setup.ins", nullptr, 0)) return QS_LOAD_EXTRACT_FAILED;
  FILE *script = dos_OpenStream(insfile, "rb", DOS_OPEN_NORMAL);
  if (script == nullptr) return QS_LOAD_CANNOT_OPEN;
  int result = ReadScript(script);
  fclose(script);
  if (result != QS_LOAD_OK) return result;
  QsReadProfile();
  return QS_LOAD_OK;
}

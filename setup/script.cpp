// script: reads the setup script (an archive entry, so untrusted text) into the
// component and option lists. Each record line is read field by field with a
// fixed pattern: reading stops at the first field that does not match and the
// record keeps what was read. Shown texts are cut to their field; paths, setup
// strings and parameters must fit whole or stay empty.
#include "setup/script.h"

#include <ctype.h>
#include <string.h>

#include <new>

#include "setup/bridge.h"
#include "setup/utils.h"

namespace {


// A cursor over one record line; `ok` turns false at the first field that fails.
struct Fields {
  const char *at;
  bool ok = true;

  bool Literal(const char *text) {
    size_t length = strlen(text);
    ok = ok && strncmp(at, text, length) == 0;
    if (ok) at += length;
    return ok;
  }

  // Blanks, then 1 to 10 digits with a value below 2^32; no sign.
  bool Number(uint32_t *value) {
    if (!ok) return false;
    while (*at == ' ' || *at == '\t') ++at;
    const char *start = at;
    uint64_t number = 0;
    while (isdigit(static_cast<unsigned char>(*at)) && at - start < 11) number = number * 10 + static_cast<uint64_t>(*at++ - '0');
    size_t digits = static_cast<size_t>(at - start);
    ok = digits >= 1 && digits <= 10 && number <= 0xFFFFFFFFull;
    if (ok) *value = static_cast<uint32_t>(number);
    return ok;
  }

  // The text up to (not including) stop or the line's end; fails when empty.
  // whole: the field takes it only when it fits; otherwise it is cut.
  bool Text(char stop, char *field, size_t size, bool whole) {
    if (!ok) return false;
    const char *end = at;
    while (*end != '\0' && *end != stop) ++end;
    std::string value(at, static_cast<size_t>(end - at));
    ok = !value.empty();
    if (ok && whole) ok = QsCopyWhole(field, size, value.c_str());
    else if (ok) QsCopyCut(field, size, value.c_str());
    if (ok) at = end;
    return ok;
  }

  bool Rest(char *field, size_t size, bool whole) { return Text('\0', field, size, whole); }

  // A path up to stop or the line's end, taken only when it fits whole.
  bool Path(char stop, std::string *field) {
    char whole[QS_PATH_SIZE];
    bool taken = Text(stop, whole, sizeof whole, true);
    if (taken) *field = whole;
    return taken;
  }
};

// The link that the next record of a list goes into: the head while the
// list is empty, else the last record's `next`. Keeping it makes each
// append take the same time however long the list has grown.
template <typename Record>
Record **EndOf(Record *&head) {
  Record **end = &head;
  while (*end != nullptr) end = &(*end)->next;
  return end;
}

template <typename Record>
void Append(Record **&end, Record *record) {
  *end = record;
  end = &record->next;
}

bool StartsWith(const char *line, const char *prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; }

// Makes a zero-filled record of a kind with the parser; null when out of memory.
template <typename Record>
Record *Make(const char *line, bool (*parse)(const char *, Record *)) {
  Record *record = new (std::nothrow) Record{};
  if (record != nullptr) parse(line, record);
  return record;
}

template <typename Record>
bool AppendNew(const char *line, Record **&end, bool (*parse)(const char *, Record *)) {
  auto *record = Make<Record>(line, parse);
  if (record != nullptr) Append(end, record);
  return record != nullptr;
}

// The ends of the four lists of the current owner (a component or an option).
struct OwnerEnds {
  DirRecord **dirs;
  FileRecord **files;
  ObjectRecord **objects;
  ExecRecord **executes;
};

OwnerEnds EndsOf(ActionLists &owner) {
  return {EndOf(owner.dirs), EndOf(owner.files), EndOf(owner.objects), EndOf(owner.executes)};
}

// One DIRECTORY, FILE, OBJECT or EXECUTE line for the current owner; false when out of memory.
bool AddAction(const char *line, QsLineKind kind, OwnerEnds &owner) {
  switch (kind) {
    case QS_LINE_DIRECTORY: return AppendNew(line, owner.dirs, QsParseDirectory);
    case QS_LINE_FILE: return AppendNew(line, owner.files, QsParseFile);
    case QS_LINE_OBJECT: return AppendNew(line, owner.objects, QsParseObject);
    case QS_LINE_EXECUTE: return AppendNew(line, owner.executes, QsParseExecute);
    default: return true;
  }
}

}  // namespace

bool QsParseComponent(const char *line, CompRecord *record) {
  Fields fields{line};
  fields.Literal("COMPONENT;") && fields.Number(&record->bits) && fields.Literal(";") &&
      fields.Number(&record->types) && fields.Literal(";") && fields.Number(&record->size) && fields.Literal(";") &&
      fields.Text(';', record->name, sizeof record->name, false) && fields.Literal(";") &&
      fields.Rest(record->desc, sizeof record->desc, false);
  return fields.ok;
}

bool QsParseOption(const char *line, OptRecord *record) {
  Fields fields{line};
  fields.Literal("OPTION;") && fields.Rest(record->name, sizeof record->name, false);
  return fields.ok;
}

bool QsParseDirectory(const char *line, DirRecord *record) {
  Fields fields{line};
  fields.Literal("DIRECTORY;") && fields.Path('\0', &record->path);
  return fields.ok;
}

bool QsParseFile(const char *line, FileRecord *record) {
  Fields fields{line};
  fields.Literal("FILE;") && fields.Number(&record->flags) && fields.Literal(";") &&
      fields.Text(';', record->name, sizeof record->name, false) && fields.Literal(";") &&
      fields.Path(';', &record->target) && fields.Literal(";") &&
      fields.Number(&record->size);
  return fields.ok;
}

bool QsParseObject(const char *line, ObjectRecord *record) {
  Fields fields{line};
  fields.Literal("OBJECT;") && fields.Text(';', record->classname, sizeof record->classname, false) &&
      fields.Literal(";") && fields.Text(';', record->objtitle, sizeof record->objtitle, false) &&
      fields.Literal(";") && fields.Literal("\"") &&
      fields.Text('"', record->setupstr, sizeof record->setupstr, true) && fields.Literal("\";") &&
      fields.Rest(record->location, sizeof record->location, true);
  return fields.ok;
}

bool QsParseExecute(const char *line, ExecRecord *record) {
  Fields fields{line};
  fields.Literal("EXECUTE;") && fields.Text(';', record->program, sizeof record->program, true) &&
      fields.Literal(";") && fields.Rest(record->params, sizeof record->params, true);
  return fields.ok;
}

QsLineKind QsClassifyLine(const char *line) {
  if (line[0] == '#') return QS_LINE_COMMENT;
  if (StartsWith(line, "---")) return QS_LINE_END;
  if (StartsWith(line, "COMPONENT")) return QS_LINE_COMPONENT;
  if (StartsWith(line, "OPTION")) return QS_LINE_OPTION;
  if (StartsWith(line, "DIRECTORY")) return QS_LINE_DIRECTORY;
  if (StartsWith(line, "FILE")) return QS_LINE_FILE;
  if (StartsWith(line, "OBJECT")) return QS_LINE_OBJECT;
  if (StartsWith(line, "EXECUTE")) return QS_LINE_EXECUTE;
  return QS_LINE_OTHER;
}

int QsReadRecords(FILE *script) {
  static char line[QS_RECORD_LINE_SIZE];
  CompRecord **components = EndOf(comp);
  OptRecord **options = EndOf(opt);
  OwnerEnds owner{};
  bool owned = false;
  while (QsReadLine(script, line, sizeof line)) {
    QsLineKind kind = QsClassifyLine(line);
    if (kind == QS_LINE_END) break;
    UtilsCleanLine(line);
    if (kind == QS_LINE_COMPONENT) {
      auto *record = Make<CompRecord>(line, QsParseComponent);
      if (record == nullptr) return QS_LOAD_NO_MEMORY;
      Append(components, record);
      owner = EndsOf(*record);
      owned = true;
    } else if (kind == QS_LINE_OPTION) {
      auto *record = Make<OptRecord>(line, QsParseOption);
      if (record == nullptr) return QS_LOAD_NO_MEMORY;
      Append(options, record);
      owner = EndsOf(*record);
      owned = true;
    } else if (owned && !AddAction(line, kind, owner)) {
      return QS_LOAD_NO_MEMORY;
    }
  }
  return QS_LOAD_OK;
}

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

namespace {

// Reads one of the first two lines into its field, cleaned and cut; false when there is none.
bool ReadHeadLine(FILE *script, size_t lineSize, char *field, size_t fieldSize) {
  char line[QS_NAME_LINE_SIZE];
  if (!QsReadLine(script, line, lineSize)) return false;
  UtilsCleanLine(line);
  QsCopyCut(field, fieldSize, line);
  return true;
}

int ReadScript(FILE *script) {
  if (!ReadHeadLine(script, QS_NAME_LINE_SIZE, prodname, sizeof prodname)) return QS_LOAD_NO_NAME;
  if (prodname[0] != '\0') QsCopyCut(title, sizeof title, QsFillText("%s Setup", {prodname}).c_str());
  if (!ReadHeadLine(script, QS_VERSION_LINE_SIZE, prodversion, sizeof prodversion)) return QS_LOAD_NO_VERSION;
  return QsReadRecords(script);
}

}  // namespace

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

int QsCompareVersions(const char *a, const char *b) {
  const auto *x = reinterpret_cast<const unsigned char *>(a);
  const auto *y = reinterpret_cast<const unsigned char *>(b);
  while (*x != '\0' && *y != '\0') {
    if (isdigit(*x) && isdigit(*y)) {
      while (*x == '0' && isdigit(x[1])) ++x;
      while (*y == '0' && isdigit(y[1])) ++y;
      size_t xDigits = 0, yDigits = 0;
      while (isdigit(x[xDigits])) ++xDigits;
      while (isdigit(y[yDigits])) ++yDigits;
      if (xDigits != yDigits) return xDigits < yDigits ? -1 : 1;
      int order = memcmp(x, y, xDigits);
      if (order != 0) return order < 0 ? -1 : 1;
      x += xDigits;
      y += yDigits;
      continue;
    }
    if (*x != *y) return *x < *y ? -1 : 1;
    ++x;
    ++y;
  }
  return *x == *y ? 0 : (*x == '\0' ? -1 : 1);
}

// parser: reads the setup script (an archive entry, so untrusted text) into
// component and option records. Each record line is read field by field with
// a fixed pattern: reading stops at the first field that does not match and
// the record keeps what was read. Shown texts are cut to their field; entry
// names, paths, setup strings and parameters must fit whole or stay empty.
#include "setup/parser/parser.h"

#include <ctype.h>
#include <string.h>

#include <new>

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

template <typename Record>
void FreeList(Record *head) {
  while (head != nullptr) {
    Record *next = head->next;
    delete head;
    head = next;
  }
}

void FreeActions(ActionLists &lists) {
  FreeList(lists.dirs);
  FreeList(lists.files);
  FreeList(lists.objects);
  FreeList(lists.executes);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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
      fields.Text(';', record->name, sizeof record->name, true) && fields.Literal(";") &&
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

bool QsReadRecords(FILE *script, CompRecord **components, OptRecord **options) {
  static char line[QS_RECORD_LINE_SIZE];
  CompRecord **componentEnd = EndOf(*components);
  OptRecord **optionEnd = EndOf(*options);
  OwnerEnds owner{};
  bool owned = false;
  while (QsReadLine(script, line, sizeof line)) {
    QsLineKind kind = QsClassifyLine(line);
    if (kind == QS_LINE_END) break;
    UtilsCleanLine(line);
    if (kind == QS_LINE_COMPONENT) {
      auto *record = Make<CompRecord>(line, QsParseComponent);
      if (record == nullptr) return false;
      Append(componentEnd, record);
      owner = EndsOf(*record);
      owned = true;
    } else if (kind == QS_LINE_OPTION) {
      auto *record = Make<OptRecord>(line, QsParseOption);
      if (record == nullptr) return false;
      Append(optionEnd, record);
      owner = EndsOf(*record);
      owned = true;
    } else if (owned && !AddAction(line, kind, owner)) {
      return false;
    }
  }
  return true;
}

bool QsReadHeadLine(FILE *script, size_t lineSize, char *field, size_t fieldSize) {
  char line[QS_NAME_LINE_SIZE];
  if (lineSize > sizeof line || !QsReadLine(script, line, lineSize)) return false;
  UtilsCleanLine(line);
  QsCopyCut(field, fieldSize, line);
  return true;
}

void QsFreeRecords(CompRecord **components, OptRecord **options) {
  for (CompRecord *next; *components != nullptr; *components = next) {
    next = (*components)->next;
    FreeActions(**components);
    delete *components;
  }
  for (OptRecord *next; *options != nullptr; *options = next) {
    next = (*options)->next;
    FreeActions(**options);
    delete *options;
  }
}

void UtilsCleanLine(char *text) {
  for (char *at = text; *at != '\0'; ++at)
    if (*at == '\r' || *at == '\n') *at = '\0';
}

bool QsReadLine(FILE *file, char *buffer, size_t size) {
  size_t length = 0;
  int c = 0;
  while (length + 1 < size && (c = getc(file)) != EOF) {
    if (c == '\r') {
      int following = getc(file);
      if (following == '\n') c = '\n';
      else if (following != EOF) ungetc(following, file);
    }
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length > 0;
}

void QsCopyCut(char *field, size_t size, const char *text) {
  if (size == 0) return;
  size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
  if (length > 0) memcpy(field, text, length);
  field[length] = '\0';
}

bool QsCopyWhole(char *field, size_t size, const char *text) {
  if (size == 0) return false;
  size_t length = text != nullptr ? strlen(text) : 0;
  if (length >= size) {
    field[0] = '\0';
    return false;
  }
  if (length > 0) memcpy(field, text, length);
  field[length] = '\0';
  return true;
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

bool QsSafeEntryName(const char *name) {
  if (name == nullptr || name[0] == '\0' || name[1] == ':') return false;
  if (strpbrk(name, "*?[") != nullptr) return false;
  const char *part = name;
  for (const char *at = name;; ++at) {
    if (*at != '\0' && !IsSeparator(*at)) continue;
    size_t length = static_cast<size_t>(at - part);
    bool dots = (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.');
    if (length == 0 || dots) return false;
    if (*at == '\0') return true;
    part = at + 1;
  }
}

const char *QsEntryBaseName(const char *name) {
  const char *base = name;
  for (const char *at = name; *at != '\0'; ++at)
    if (IsSeparator(*at)) base = at + 1;
  return base;
}

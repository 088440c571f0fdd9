// script.h: the setup script loader and the record parsers, the profile
// lookup of a previous installation and the version comparison.
#ifndef SETUP_SCRIPT_H
#define SETUP_SCRIPT_H

#include "setup/state.h"

// Line buffers of the script, line end and NUL included: a longer line is read
// in pieces, each piece taken as the next line.
constexpr size_t QS_NAME_LINE_SIZE = 256;     // line 1
constexpr size_t QS_VERSION_LINE_SIZE = 16;   // line 2
constexpr size_t QS_RECORD_LINE_SIZE = 8192;  // every later line

// Error numbers of QsLoadData.
enum : int {
  QS_LOAD_OK = 0,
  QS_LOAD_CANNOT_OPEN = 1,
  QS_LOAD_NO_NAME = 2,
  QS_LOAD_NO_VERSION = 3,
  QS_LOAD_NO_MEMORY = 4,  // a record could not be allocated
  QS_LOAD_EXTRACT_FAILED = 5
};

// Extracts setup.ins, reads it into the component and option lists, and looks
// up a previous installation. 0, or an error number above.
int QsLoadData();
// Reads the records of an open script from its third line on (the loader's
// step 5). QS_LOAD_OK or QS_LOAD_NO_MEMORY.
int QsReadRecords(FILE *script);
// Reads the profile record of prodname: dest, itype, upgrade and older.
void QsReadProfile();

// What a line of the record part is; the first rule that matches decides.
enum QsLineKind {
  QS_LINE_COMMENT,    // "#" first
  QS_LINE_END,        // "---": the end of the records
  QS_LINE_COMPONENT,
  QS_LINE_OPTION,
  QS_LINE_DIRECTORY,
  QS_LINE_FILE,
  QS_LINE_OBJECT,
  QS_LINE_EXECUTE,
  QS_LINE_OTHER       // ignored
};
QsLineKind QsClassifyLine(const char *line);

// Make one record from a cleaned line (the record starts zero-filled); true
// when every field was read, false when reading stopped at a field.
bool QsParseComponent(const char *line, CompRecord *record);
bool QsParseOption(const char *line, OptRecord *record);
bool QsParseDirectory(const char *line, DirRecord *record);
bool QsParseFile(const char *line, FileRecord *record);
bool QsParseObject(const char *line, ObjectRecord *record);
bool QsParseExecute(const char *line, ExecRecord *record);

// Compares two versions: runs of digits as numbers, the rest byte by byte,
// a text that is a prefix of the other the smaller. <0, 0 or >0.
int QsCompareVersions(const char *a, const char *b);

#endif  // SETUP_SCRIPT_H

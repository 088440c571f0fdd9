// script.h: the setup script loader and the record parsers, the profile
// lookup of a previous installation and the version comparison.
#ifndef SETUP_SCRIPT_H
#define SETUP_SCRIPT_H

#include "setup/state.h"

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

// Makes one record from a cleaned line; false only when memory runs out.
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

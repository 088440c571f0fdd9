// script.h: the setup script loader: the script is extracted through the
// bridge, read by the parser into the setup state, and the profile record of
// a previous installation is looked up.
#ifndef SETUP_SCRIPT_H
#define SETUP_SCRIPT_H

#include "setup/parser/parser.h"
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
[[nodiscard]] int QsLoadData();
// Reads the records of an open script from its third line on into `comp`
// and `opt` (the loader's step 5). QS_LOAD_OK or QS_LOAD_NO_MEMORY.
[[nodiscard]] int QsReadRecords(FILE *script);
// Reads the profile record of prodname: dest, itype, upgrade and older.
void QsReadProfile();

#endif  // SETUP_SCRIPT_H

// state: the setup state's storage, its start values and the bounded copies
// into its fixed fields.
#include "setup/state.h"

#include <string.h>

char prodname[QS_NAME_SIZE];
char prodversion[QS_VERSION_SIZE];
char title[QS_NAME_SIZE];
char dest[QS_PATH_SIZE];
char tempdir[QS_PATH_SIZE];
const char *holdtemp;
char srcfile[QS_PATH_SIZE];
char insfile[QS_PATH_SIZE];
int32_t itype;
int32_t upgrade;
int32_t older;
CompRecord *comp;
OptRecord *opt;
uint64_t disktotal;
int32_t cur;
uint32_t buts;
int32_t finished;
HWND Main;
HWND Panels[QS_PANEL_COUNT];
HSWITCH hswitch;
HAB Hab;
HMQ Hmq;
HBITMAP check;
HBITMAP nocheck;
PFNWP OldCompListProc;
std::atomic<int> qsFileFailures{0};
bool qsUnattended;
std::string qsUninstaller;

namespace {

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

}  // namespace

void QsResetState() {
  for (CompRecord *next; comp != nullptr; comp = next) {
    next = comp->next;
    FreeActions(*comp);
    delete comp;
  }
  for (OptRecord *next; opt != nullptr; opt = next) {
    next = opt->next;
    FreeActions(*opt);
    delete opt;
  }
  prodname[0] = prodversion[0] = srcfile[0] = insfile[0] = '\0';
  QsCopyCut(title, sizeof title, "Veltrane Setup");
  QsCopyCut(dest, sizeof dest, "C:\\Veltrane\\");
  QsCopyCut(tempdir, sizeof tempdir, ".");
  holdtemp = nullptr;
  itype = QS_TYPICAL;
  upgrade = older = 0;
  disktotal = 0;
  cur = 0;
  buts = 0;
  finished = 0;
  Main = nullptr;
  for (HWND &panel : Panels) panel = nullptr;
  hswitch = 0;
  Hab = 0;
  Hmq = 0;
  check = nocheck = nullptr;
  OldCompListProc = nullptr;
  qsFileFailures = 0;
  qsUnattended = false;
  qsUninstaller.clear();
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

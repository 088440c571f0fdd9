// resources.h: identifiers of the setup program's dialogs and pictures.
#ifndef SETUP_RESOURCES_H
#define SETUP_RESOURCES_H

#include "pm/pm.h"

enum : ULONG {
  QS_DLG_FRAME = 1,
  QS_DLG_WELCOME = 2,
  QS_DLG_LICENSE = 3,
  QS_DLG_DESTINATION = 4,
  QS_DLG_COMPONENTS = 5,
  QS_DLG_SUMMARY = 6,
  QS_DLG_COPYING = 7,
  QS_DLG_OPTIONS = 8,
  QS_DLG_FINISH = 9,
  QS_DLG_README = 10,
  QS_DLG_INSTALLTYPE = 11,
  QS_DLG_CONFIRM_INSTALL = 12,
  QS_DLG_CONFIRM_EXIT = 13,
  QS_DLG_CONFIRM_OLDER = 14
};

enum : ULONG { QS_BMP_SIDE = 1, QS_BMP_NOCHECK = 2, QS_BMP_CHECK = 3, QS_PTR_ICON = 3 };

// Makes every dialog and picture known to the window core.
void QsRegisterResources();

#endif  // SETUP_RESOURCES_H

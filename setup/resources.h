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

// Items of the panels that the code reaches, by panel; the numbers are those
// of the dialog templates (resources.cpp). The frame's are in wizard.h.
enum : ULONG {
  QS_ID_WELCOME_GREETING = 102,  // "Welcome to the %s Setup program. ..."
  QS_ID_WELCOME_RUNNING = 103,   // "You are required to exit any running copies of %s ..."
  QS_ID_WELCOME_CONTINUE = 104,  // "Click Cancel to quit Setup ... copies of %s. ..."
};
enum : ULONG {
  QS_ID_LICENSE_TEXT = 103,      // the agreement (multi-line, read-only)
  QS_ID_LICENSE_QUESTION = 104,  // "Do you accept ...? ... To install %s, ..."
  QS_ID_README_TEXT = 103,       // the readme (multi-line, read-only)
};
enum : ULONG {
  QS_ID_DEST_CONTINUE = 101,  // "To install %s in this directory, click Next."
  QS_ID_DEST_INTRO = 102,     // "Setup would like to install %s in the following directory."
  QS_ID_DEST_CANCEL = 104,    // "You can choose not to install %s by clicking Cancel ..."
  QS_ID_DEST_ENTRY = 106,     // the destination directory (entry field)
};
enum : ULONG { QS_ID_TYPE_TYPICAL = 101, QS_ID_TYPE_COMPACT = 103, QS_ID_TYPE_CUSTOM = 104 };  // radio buttons
enum : ULONG {
  QS_ID_COMP_LIST = 103,         // the components (owner-drawn list box)
  QS_ID_COMP_DESCRIPTION = 105,  // the selected component's description
  QS_ID_COMP_REQUIRED = 108,     // "%d K" required
  QS_ID_COMP_AVAILABLE = 109,    // "%d K" available
};
enum : ULONG { QS_ID_SUMMARY_TEXT = 103 };  // the summary (multi-line)
enum : ULONG {
  QS_ID_COPY_INTRO = 102,   // "%s Setup is now copying ..."
  QS_ID_COPY_BAR = 103,     // the progress bar (slider)
  QS_ID_COPY_STATUS = 104,  // "Copying file from component..."
};
enum : ULONG {
  QS_ID_OPTIONS_INTRO = 101,  // the panel's text, with %s
  QS_ID_OPTION_FIRST = 102,   // the four check boxes, in order
  QS_ID_OPTION_LAST = 105,
};
enum : ULONG { QS_ID_FINISH_TEXT = 102 };  // "Setup has finished installing %s on your computer."
enum : ULONG { QS_ID_CONFIRM_QUESTION = 101 };  // the question of a confirmation (dialogs 12 to 14), with %s

// Makes every dialog and picture known to the window core.
void QsRegisterResources();

#endif  // SETUP_RESOURCES_H

// resources: the setup program's dialogs (layout in dialog units, origin at
// the bottom left) and its pictures. The texts are the program's own; "%s"
// marks where the product name (and in the version label the version) goes.
#include "setup/resources.h"

#include "setup/pictures.h"
#include "setup/uninstall.h"

namespace {

// Holds the wizard's frame, its panels and its confirmation boxes as constant tables and hands
// them to the window core in one call. The frame carries the navigation buttons and the side
// picture, while the panels have no buttons of their own. Item numbers are unique only within one
// dialog, so 103 is a button in the frame and a text field in the license panel. Items that the
// program reaches at run time use names from resources.h, and those names and the templates must
// change together. TEXT_LEFT is zero, so it sets no style bit and only spells out the default
// alignment.
constexpr ULONG TEXT_LEFT = 0;

// The three buttons span x 150 to 310 and end level with the separator (5 + 305). The version
// label ends at 145, just short of Back, so widening it would run into that button. Its two "%s"
// are filled in order, product name first, then version.
const DlgTemplate frameDialog{
    QS_DLG_FRAME, "Setup", "%s Setup", 315, 166, "8.Helv", PM_TITLEBAR,
    {
        {PM_BITMAP, 100, "", 5, 30, 60, 131, 0, QS_BMP_SIDE},
        {PM_STATIC, 104, "%s v%s", 5, 8, 140, 8, TEXT_LEFT, 0},
        {PM_SEPARATOR, 101, "", 5, 22, 305, 1, 0, 0},
        {PM_PUSHBUTTON, 102, "< ~Back", 150, 4, 50, 14, 0, 0},
        {PM_PUSHBUTTON, 103, "~Next >", 203, 4, 50, 14, PM_DEFAULT, 0},
        {PM_PUSHBUTTON, DID_CANCEL, "~Cancel", 260, 4, 50, 14, 0, 0},
    }};

// Only the three texts with "%s" have named ids, because the product name must be put into them;
// 105 and 106 are fixed wording.
const DlgTemplate welcomeDialog{
    QS_DLG_WELCOME, "Welcome", "", 220, 140, "8.Helv", 0,
    {
        {PM_ICON, 101, "", 4, 118, 20, 20, 0, QS_PTR_ICON},
        {PM_STATIC, QS_ID_WELCOME_GREETING, "Welcome to the %s Setup program.  This program will install %s on your computer.", 30, 112,
         186, 26, PM_WORDWRAP, 0},
        {PM_STATIC, QS_ID_WELCOME_RUNNING, "You are required to exit any running copies of %s before running this Setup program.", 4,
         86, 212, 22, PM_WORDWRAP, 0},
        {PM_STATIC, QS_ID_WELCOME_CONTINUE,
         "Click Cancel to quit Setup and then close any running copies of %s. Click Next to continue with the Setup "
         "program.",
         4, 58, 212, 24, PM_WORDWRAP, 0},
        {PM_STATIC, 105, "Warning: this program is protected by copyright law and international agreements.", 4, 30,
         212, 20, PM_WORDWRAP, 0},
        {PM_STATIC, 106,
         "Copying or distributing it, or any part of it, without the permission of its owner is not allowed and may "
         "be prosecuted.",
         4, 4, 212, 24, PM_WORDWRAP, 0},
    }};

// The agreement field starts empty and is read-only with a scroll bar, so a text longer than its
// 84 units can still be read to the end. It covers y 30 to 114, between the question (top at 28)
// and the heading (from 118).
const DlgTemplate licenseDialog{
    QS_DLG_LICENSE, "License", "", 220, 140, "8.Helv", 0,
    {
        {PM_ICON, 101, "", 4, 118, 20, 20, 0, QS_PTR_ICON},
        {PM_STATIC, 102,
         "Please read the following License Agreement.  Press the PAGE DOWN key to see the rest of the agreement.", 30,
         118, 186, 20, PM_WORDWRAP, 0},
        {PM_MLE, QS_ID_LICENSE_TEXT, "", 4, 30, 212, 84, PM_READONLY | PM_WORDWRAP | PM_BORDER | PM_VSCROLL, 0},
        {PM_STATIC, QS_ID_LICENSE_QUESTION,
         "Do you accept all the terms of the preceding License Agreement?  If you choose No, Setup will close.  To "
         "install %s, you must accept this agreement.",
         4, 2, 212, 26, PM_WORDWRAP, 0},
    }};

// Without an icon or a closing question, the text field can run from y 4 to 120, right below the
// heading at 124.
const DlgTemplate readmeDialog{
    QS_DLG_README, "Readme", "", 220, 140, "8.Helv", 0,
    {
        {PM_STATIC, 102, "Please read the following information before continuing.", 4, 124, 212, 12, PM_WORDWRAP, 0},
        {PM_MLE, QS_ID_README_TEXT, "", 4, 4, 212, 116, PM_READONLY | PM_WORDWRAP | PM_BORDER | PM_VSCROLL, 0},
    }};

// The ids do not follow the reading order: the first text is 102 and the second 101. Code should
// therefore go by the names and not count through the items. The entry field (y 16 to 28) lies
// inside the group box (y 8 to 42).
const DlgTemplate destinationDialog{
    QS_DLG_DESTINATION, "Destination", "", 220, 140, "8.Helv", 0,
    {
        {PM_STATIC, QS_ID_DEST_INTRO, "Setup would like to install %s in the following directory.", 4, 118, 212, 18, PM_WORDWRAP, 0},
        {PM_STATIC, QS_ID_DEST_CONTINUE, "To install %s in this directory, click Next.", 4, 98, 212, 18, PM_WORDWRAP, 0},
        {PM_STATIC, 103, "To install to a different directory, simply type in the name of another directory.", 4, 74,
         212, 20, PM_WORDWRAP, 0},
        {PM_STATIC, QS_ID_DEST_CANCEL, "You can choose not to install %s by clicking Cancel to exit Setup.", 4, 50, 212, 20,
         PM_WORDWRAP, 0},
        {PM_GROUPBOX, 105, "Destination Directory", 4, 8, 212, 34, 0, 0},
        {PM_ENTRY, QS_ID_DEST_ENTRY, "", 10, 16, 200, 12, PM_BORDER, 0},
    }};

// The two "%d K" texts take numbers, not the product name. Both are right-aligned in equal boxes
// ending at x 150, so the figures line up for comparison. The description stops at y 96 inside a
// group box that reaches 106, which leaves room for the box's title.
const DlgTemplate componentsDialog{
    QS_DLG_COMPONENTS, "Components", "", 220, 140, "8.Helv", 0,
    {
        {PM_STATIC, 102,
         "Select the components you want to install, clear the components you do not want to install.", 4, 120, 212,
         18, PM_WORDWRAP, 0},
        {PM_STATIC, 101, "~Components", 4, 108, 100, 8, 0, 0},
        {PM_LISTBOX, QS_ID_COMP_LIST, "", 4, 30, 110, 76, PM_BORDER, 0},
        {PM_GROUPBOX, 104, "Description", 120, 30, 96, 76, 0, 0},
        {PM_STATIC, QS_ID_COMP_DESCRIPTION, "", 124, 34, 88, 62, PM_WORDWRAP, 0},
        {PM_STATIC, 106, "Space Required:", 4, 16, 80, 8, 0, 0},
        {PM_STATIC, QS_ID_COMP_REQUIRED, "%d K", 90, 16, 60, 8, PM_TEXT_RIGHT, 0},
        {PM_STATIC, 107, "Space Available:", 4, 4, 80, 8, 0, 0},
        {PM_STATIC, QS_ID_COMP_AVAILABLE, "%d K", 90, 4, 60, 8, PM_TEXT_RIGHT, 0},
    }};

const DlgTemplate summaryDialog{
    QS_DLG_SUMMARY, "Summary", "", 220, 140, "8.Helv", 0,
    {
        {PM_ICON, 101, "", 4, 118, 20, 20, 0, QS_PTR_ICON},
        {PM_STATIC, 102,
         "Below you will find a summary of the install that Setup will perform.  Please review it for errors.  If "
         "there is an error, press Back to correct it.",
         30, 110, 186, 28, PM_WORDWRAP, 0},
        {PM_MLE, QS_ID_SUMMARY_TEXT, "", 4, 18, 212, 88, PM_WORDWRAP | PM_BORDER, 0},
        {PM_STATIC, 104, "Pressing Next will begin the file copy process.", 4, 4, 212, 10, PM_WORDWRAP, 0},
    }};

// PM_READONLY makes the slider a progress display that the user cannot drag.
const DlgTemplate copyingDialog{
    QS_DLG_COPYING, "Copying", "", 220, 140, "8.Helv", 0,
    {
        {PM_ICON, 101, "", 4, 118, 20, 20, 0, QS_PTR_ICON},
        {PM_STATIC, QS_ID_COPY_INTRO,
         "%s Setup is now copying the files needed for this installation.  Press Cancel at any time to stop this "
         "process.",
         30, 106, 186, 32, PM_WORDWRAP, 0},
        {PM_SLIDER, QS_ID_COPY_BAR, "", 4, 60, 212, 24, PM_READONLY, 0},
        {PM_STATIC, QS_ID_COPY_STATUS, "Copying file from component...", 4, 40, 212, 12, PM_TEXT_CENTER, 0},
    }};

// The four boxes must keep consecutive ids from QS_ID_OPTION_FIRST to QS_ID_OPTION_LAST, although
// the middle two are written as plain numbers. The third box, for example, is 102 + 2 = 104, at y
// 88 - 2 * 16 = 56.
const DlgTemplate optionsDialog{
    QS_DLG_OPTIONS, "Options", "", 220, 140, "8.Helv", 0,
    {
        {PM_STATIC, QS_ID_OPTIONS_INTRO,
         "Setup can perform several actions to customize your %s installation.  Choose the options you want below.", 4,
         110, 212, 28, PM_WORDWRAP, 0},
        {PM_CHECKBOX, QS_ID_OPTION_FIRST, "Option 1", 10, 88, 206, 12, 0, 0},
        {PM_CHECKBOX, 103, "Option 2", 10, 72, 206, 12, 0, 0},
        {PM_CHECKBOX, 104, "Option 3", 10, 56, 206, 12, 0, 0},
        {PM_CHECKBOX, QS_ID_OPTION_LAST, "Option 4", 10, 40, 206, 12, 0, 0},
    }};

const DlgTemplate finishDialog{
    QS_DLG_FINISH, "Finish", "", 220, 140, "8.Helv", 0,
    {
        {PM_ICON, 101, "", 4, 118, 20, 20, 0, QS_PTR_ICON},
        {PM_STATIC, QS_ID_FINISH_TEXT, "Setup has finished installing %s on your computer.", 30, 112, 186, 24, PM_WORDWRAP, 0},
        {PM_STATIC, 103, "Click Finish to complete Setup.", 30, 90, 186, 12, PM_WORDWRAP, 0},
    }};

// The radio ids are 101, 103 and 104, since 102 is the heading, so a choice cannot be found by
// adding an index to the first id. PM_GROUPSTART is set on the first button only, which keeps all
// three in one group. Custom uses "u" as its shortcut because Compact already has "C".
const DlgTemplate installTypeDialog{
    QS_DLG_INSTALLTYPE, "Install type", "", 220, 140, "8.Helv", 0,
    {
        {PM_STATIC, 102, "Click the type of Setup you prefer, then click Next.", 4, 124, 212, 12, PM_WORDWRAP, 0},
        {PM_RADIO, QS_ID_TYPE_TYPICAL, "~Typical", 8, 106, 80, 12, PM_GROUPSTART, 0},
        {PM_STATIC, 105, "Program will be installed with the most common options.  Recommended for most users.", 20,
         86, 196, 18, PM_WORDWRAP, 0},
        {PM_RADIO, QS_ID_TYPE_COMPACT, "~Compact", 8, 70, 80, 12, 0, 0},
        {PM_STATIC, 106, "Program will be installed with minimum required options.", 20, 52, 196, 16, PM_WORDWRAP, 0},
        {PM_RADIO, QS_ID_TYPE_CUSTOM, "C~ustom", 8, 36, 80, 12, 0, 0},
        {PM_STATIC, 107, "You may choose the options you want to install.  Recommended for advanced users.", 20, 16,
         196, 18, PM_WORDWRAP, 0},
    }};

// Button 1 means go ahead and 2 means back out, a numbering the other two confirmations share. Yes
// is the default here.
const DlgTemplate confirmInstallDialog{
    QS_DLG_CONFIRM_INSTALL, "Install", "%s", 200, 70, "8.Helv", PM_TITLEBAR,
    {
        {PM_STATIC, QS_ID_CONFIRM_QUESTION, "This will install %s.  Do you want to continue?", 8, 30, 184, 32, PM_WORDWRAP, 0},
        {PM_PUSHBUTTON, 1, "~Yes", 40, 6, 50, 14, PM_DEFAULT, 0},
        {PM_PUSHBUTTON, 2, "~No", 110, 6, 50, 14, 0, 0},
    }};

// Resume comes first and is the default, yet keeps number 2, so that 1 still stands for the action
// asked about, here leaving Setup. Unlike the other confirmations, its title and question contain
// no "%s".
const DlgTemplate confirmExitDialog{
    QS_DLG_CONFIRM_EXIT, "Exit", "Exit Setup", 240, 110, "8.Helv", PM_TITLEBAR,
    {
        {PM_STATIC, QS_ID_CONFIRM_QUESTION,
         "Setup is not complete.  If you quit the Setup program now, the program will not be installed.", 8, 80, 224,
         24, PM_WORDWRAP, 0},
        {PM_STATIC, 102, "You may run the Setup program at a later time to complete the installation.", 8, 56, 224,
         20, PM_WORDWRAP, 0},
        {PM_STATIC, 103,
         "To continue installing the program, click Resume.  To quit the Setup program, click Exit Setup.", 8, 28, 224,
         24, PM_WORDWRAP, 0},
        {PM_PUSHBUTTON, 2, "~Resume", 50, 6, 60, 14, PM_DEFAULT, 0},
        {PM_PUSHBUTTON, 1, "E~xit Setup", 130, 6, 60, 14, 0, 0},
    }};

// The question fits the case QsReadProfile records in older: the version in the user profile
// compares higher than the script's prodversion.
const DlgTemplate confirmOlderDialog{
    QS_DLG_CONFIRM_OLDER, "Older version", "%s", 200, 80, "8.Helv", PM_TITLEBAR,
    {
        {PM_STATIC, QS_ID_CONFIRM_QUESTION,
         "This will install an older version of %s than is currently installed.  Do you want to continue?", 8, 30, 184,
         42, PM_WORDWRAP, 0},
        {PM_PUSHBUTTON, 1, "~Yes", 40, 6, 50, 14, PM_DEFAULT, 0},
        {PM_PUSHBUTTON, 2, "~No", 110, 6, 50, 14, 0, 0},
    }};

}  // namespace

void QsRegisterResources() {
  // The list is kept by hand, so a new template must be added here as well or it is never
  // registered. Only addresses are passed; the templates have static storage, so the pointers stay
  // valid after this function returns.
  for (const DlgTemplate *dialog :
       {&frameDialog, &welcomeDialog, &licenseDialog, &readmeDialog, &destinationDialog, &componentsDialog,
        &summaryDialog, &copyingDialog, &optionsDialog, &finishDialog, &installTypeDialog, &confirmInstallDialog,
        &confirmExitDialog, &confirmOlderDialog})
    PmRegisterDialog(dialog);
  QsRegisterUninstallResources();
  // The templates refer to the side picture and the icon by number only, so the pictures need
  // registering as well as the dialogs.
  QsRegisterPictures();
}

// pm.h: the window and message core of the setup program: windows with
// procedures and subclassing, dialogs from templates, controls, modal loops,
// message boxes, one message queue per thread and WinSendMsg carried out on the
// window's owning thread.
//
// Our own types and values throughout. The application talks only to this
// header; what a person sees (or what a test reads) is made by a backend
// (backend.h) chosen at start-up. Coordinates are pixels of the desktop with y
// growing upwards; a backend converts them last.
//
// Threads: windows belong to the thread that created them. Every operation may
// be called from another thread that has a message queue: it is then carried
// out by the owning thread while the caller waits (so a worker's call also
// waits while the owner shows a box). The core keeps no other locks.
//
// Results: queries and makers are [[nodiscard]]. The operations that change a
// window or draw (set a text, show, move, destroy, dismiss, post, fill, end a
// queue...) return false only for a handle that names nothing, as their
// namesakes do; a caller passing its own windows may leave those results, so
// they are not marked. WinSendMsg's result means something only for the
// messages that answer a question.
#ifndef PLATFORM_PM_H
#define PLATFORM_PM_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef intptr_t MPARAM;
typedef intptr_t MRESULT;
typedef struct PmWindow *HWND;
typedef uintptr_t HAB;
typedef uintptr_t HMQ;
typedef uintptr_t HPOINTER;
typedef struct PmBitmap *HBITMAP;
typedef struct PmPresSpace *HPS;
typedef MRESULT (*PFNWP)(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

// Packing of message parameters.
[[nodiscard]] inline MPARAM MPFROMLONG(LONG value) { return static_cast<MPARAM>(value); }
[[nodiscard]] inline MPARAM MPFROMP(const void *pointer) { return reinterpret_cast<MPARAM>(pointer); }
[[nodiscard]] inline MPARAM MPFROM2SHORT(uint16_t low, uint16_t high) {
  return static_cast<MPARAM>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}
[[nodiscard]] inline uint16_t SHORT1FROMMP(MPARAM mp) { return static_cast<uint16_t>(mp & 0xFFFF); }
[[nodiscard]] inline uint16_t SHORT2FROMMP(MPARAM mp) { return static_cast<uint16_t>((mp >> 16) & 0xFFFF); }
[[nodiscard]] inline LONG LONGFROMMP(MPARAM mp) { return static_cast<LONG>(mp); }
[[nodiscard]] inline void *PVOIDFROMMP(MPARAM mp) { return reinterpret_cast<void *>(mp); }
[[nodiscard]] inline LONG LONGFROMMR(MRESULT mr) { return static_cast<LONG>(mr); }

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
enum : ULONG {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_COMMAND = 0x0020,   // mp1 low: identifier of the button
  WM_CLOSE = 0x0029,
  WM_CONTROL = 0x0030,   // mp1: identifier (low) and notification code (high); mp2: window
  WM_DRAWITEM = 0x0037,  // to the owner of an owner-drawn list; mp2: POWNERITEM; reply 1 = drawn
  WM_INITDLG = 0x003B,   // mp2: the creation parameter of the dialog
  WM_BUTTON1DOWN = 0x0071,  // mp1: x (low) and y (high) in the window's coordinates
  WM_CHAR = 0x007A,      // mp1 low: the character (a VK_ code or a byte)
  WM_USER = 0x1000
};

// Buttons
enum : ULONG { BM_QUERYCHECK = 0x0124, BM_SETCHECK = 0x0125, BN_CLICKED = 1 };
// Entry field: mp1 maximum number of characters
enum : ULONG { EM_SETTEXTLIMIT = 0x0143 };
// List box
enum : ULONG {
  LM_QUERYITEMCOUNT = 0x0160,
  LM_INSERTITEM = 0x0161,      // mp1 index (LIT_END), mp2 text; reply the index
  LM_SELECTITEM = 0x0164,      // mp1 index (LIT_NONE clears), mp2 1 select
  LM_QUERYSELECTION = 0x0165,  // reply the index or LIT_NONE
  LM_SETITEMHANDLE = 0x0169,   // mp1 index, mp2 handle
  LM_QUERYITEMHANDLE = 0x016A, // mp1 index
  LM_SETITEMHEIGHT = 0x016C,   // mp1 pixels
  LN_SELECT = 1
};
constexpr LONG LIT_END = -1;
constexpr LONG LIT_NONE = -1;
// Multi-line text
enum : ULONG {
  MLM_SETIMPORTEXPORT = 0x01C0,  // mp1 buffer, mp2 its size
  MLM_IMPORT = 0x01C1,           // mp1 pointer to the insertion point (LONG), mp2 length
  MLM_SETREADONLY = 0x01C2
};
// Slider
enum : ULONG { SLM_SETSLIDERINFO = 0x0200, SMA_SLIDERARMPOSITION = 1, SMA_INCREMENTVALUE = 2 };
// Keys (WM_CHAR)
enum : ULONG { VK_SPACE = 0x20, VK_ENTER = 0x0D, VK_ESC = 0x1B, VK_TAB = 0x09 };

// Button identifiers of dialogs and message boxes.
enum : ULONG { DID_OK = 1, DID_CANCEL = 2, MBID_OK = 1, MBID_CANCEL = 2, MBID_YES = 6, MBID_NO = 7 };
// Message box styles
enum : ULONG {
  MB_OK = 0x0000,
  MB_YESNO = 0x0004,
  MB_INFORMATION = 0x0030,
  MB_DEFBUTTON2 = 0x0100,  // the second button is the default
  MB_MOVEABLE = 0x4000
};

// ---------------------------------------------------------------------------
// Dialog templates (dialog units: x = 4 per average character width,
// y = 8 per character height, origin bottom left)
// ---------------------------------------------------------------------------
enum PmKind : uint8_t {
  PM_DESKTOP,
  PM_DIALOG,
  PM_STATIC,    // text; style PM_TEXT_CENTER / PM_TEXT_RIGHT
  PM_GROUPBOX,
  PM_ICON,      // resource id in the text: an icon
  PM_BITMAP,    // resource id in `resource`
  PM_SEPARATOR,
  PM_PUSHBUTTON,
  PM_RADIO,
  PM_CHECKBOX,
  PM_ENTRY,
  PM_LISTBOX,   // owner-drawn
  PM_MLE,       // multi-line text
  PM_SLIDER
};

enum : ULONG {
  PM_TEXT_CENTER = 0x0001,
  PM_TEXT_RIGHT = 0x0002,
  PM_DEFAULT = 0x0004,      // the dialog's default push button
  PM_GROUPSTART = 0x0008,   // first radio button of a group
  PM_READONLY = 0x0010,
  PM_WORDWRAP = 0x0020,
  PM_BORDER = 0x0040,
  PM_VSCROLL = 0x0080,
  PM_HIDDEN = 0x0100,
  PM_TITLEBAR = 0x0200,     // dialog: title bar, system menu, minimise button
  PM_DIALOG_BACKGROUND = 0x0400  // MLE drawn with the dialog's background colour
};

struct DlgItem {
  PmKind kind;
  ULONG id;
  const char *text;
  short x, y, cx, cy;
  ULONG style;
  ULONG resource;  // bitmap or pointer resource of PM_BITMAP / PM_ICON
};

struct DlgTemplate {
  ULONG id;
  const char *name;   // what the dialog is, for a backend that labels panels
  const char *title;
  short cx, cy;
  const char *font;
  ULONG style;
  std::vector<DlgItem> items;
};

// A picture in the program: width and height in pixels, the text that stands
// for it where pictures cannot be drawn, and its pixels (may be null): width ×
// height values 0xRRGGBBAA, rows from the top, alpha 255 opaque.
struct PmBitmapResource {
  ULONG id;
  int width, height;
  const char *alt;
  const uint32_t *pixels;
};

// Pointers (icons) share the table of pictures at this offset: pointer 3 is
// picture PM_POINTER_BASE + 3.
constexpr ULONG PM_POINTER_BASE = 0x1000;

// The name under which the desktop knows the program's windows (X11's
// WM_CLASS, which docks and window rules match); set before windows open.
// Until then: the program's file name.
void PmSetApplicationName(const std::string &name);
[[nodiscard]] std::string PmApplicationName();

// The program's dialogs and pictures; registered once before any window exists.
void PmRegisterDialog(const DlgTemplate *dialog);
void PmRegisterBitmap(const PmBitmapResource *bitmap);
[[nodiscard]] const DlgTemplate *PmFindDialog(ULONG id);
[[nodiscard]] const PmBitmapResource *PmFindBitmap(ULONG id);

// ---------------------------------------------------------------------------
// Anchor blocks, queues
// ---------------------------------------------------------------------------
[[nodiscard]] HAB WinInitialize(ULONG options);
bool WinTerminate(HAB hab);
// A message queue for the calling thread; the first one made is the main thread's.
[[nodiscard]] HMQ WinCreateMsgQueue(HAB hab, LONG size);
bool WinDestroyMsgQueue(HMQ hmq);

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------
constexpr ULONG HWND_DESKTOP_ID = 1;
[[nodiscard]] HWND WinQueryDesktopWindow(HAB hab, ULONG reserved);
#define HWND_DESKTOP WinQueryDesktopWindow(0, 0)
#define HWND_TOP (reinterpret_cast<HWND>(3))

enum : ULONG { QW_PARENT = 5, QW_OWNER = 6 };
enum : ULONG { QWL_USER = 0 };
enum : ULONG { SWP_SIZE = 0x0001, SWP_MOVE = 0x0002, SWP_ZORDER = 0x0004, SWP_SHOW = 0x0008,
               SWP_HIDE = 0x0010, SWP_ACTIVATE = 0x0080 };

struct SWP {
  LONG x, y, cx, cy;
};
struct POINTL {
  LONG x, y;
};
struct RECTL {
  LONG xLeft, yBottom, xRight, yTop;
};

[[nodiscard]] HWND WinWindowFromID(HWND parent, ULONG id);
[[nodiscard]] HWND WinQueryWindow(HWND window, ULONG which);
[[nodiscard]] bool WinIsWindow(HAB hab, HWND window);
[[nodiscard]] bool WinIsWindowVisible(HWND window);
// Copies at most size - 1 bytes and a NUL; the length copied.
LONG WinQueryWindowText(HWND window, LONG size, char *text);
[[nodiscard]] std::string PmWindowText(HWND window);
// From a thread other than the main one the text is set without waiting,
// in order with that thread's other calls (true then).
bool WinSetWindowText(HWND window, const char *text);
bool WinSetDlgItemText(HWND dialog, ULONG id, const char *text);
bool WinShowWindow(HWND window, bool show);
bool WinSetFocus(HWND desktop, HWND window);
bool WinSetWindowPos(HWND window, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG flags);
[[nodiscard]] bool WinQueryWindowPos(HWND window, SWP *position);
// The same user word, as a pointer.
[[nodiscard]] void *WinQueryWindowPtr(HWND window, LONG index);
bool WinSetWindowPtr(HWND window, LONG index, void *value);
// Replaces the window's procedure; the old one, which the new one may call on.
[[nodiscard]] PFNWP WinSubclassWindow(HWND window, PFNWP procedure);
bool WinInvalidateRect(HWND window, const RECTL *rectangle, bool children);
bool WinSetPresParam(HWND window, ULONG attribute, ULONG length, const void *value);
bool WinDestroyWindow(HWND window);
[[nodiscard]] ULONG WinQueryWindowProcess(HWND window);

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
// Carried out by the window's owning thread before it returns; 0 for a window
// that does not exist (also one destroyed while the call waited).
MRESULT WinSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG message, MPARAM mp1, MPARAM mp2);
// Queued for the owning thread; carried out by its next loop.
bool WinPostMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------
// A modeless dialog from template id, created and initialised (WM_INITDLG with
// parameters) before it returns; hidden until shown or brought to the top.
[[nodiscard]] HWND WinLoadDlg(HWND parent, HWND owner, PFNWP procedure, ULONG module, ULONG id, void *parameters);
// A modal dialog: runs until dismissed and returns the value it was dismissed
// with; the window is destroyed. While it runs no window outside it takes input.
[[nodiscard]] ULONG WinDlgBox(HWND parent, HWND owner, PFNWP procedure, ULONG module, ULONG id, void *parameters);
bool WinDismissDlg(HWND dialog, ULONG result);
// Default behaviour: a push button's command dismisses a modal dialog with the
// button's identifier; WM_CLOSE dismisses it with DID_CANCEL.
[[nodiscard]] MRESULT WinDefDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);
[[nodiscard]] MRESULT WinDefWindowProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
// A modal box with the caption and text; the identifier of the button pressed.
[[nodiscard]] ULONG WinMessageBox(HWND parent, HWND owner, const char *text, const char *caption, ULONG id,
                                  ULONG style);

// ---------------------------------------------------------------------------
// Drawing (owner-drawn lists). A presentation space records what is drawn;
// the backend shows the record.
// ---------------------------------------------------------------------------
struct OWNERITEM {
  HWND hwnd;
  HPS hps;
  ULONG fsState;     // 1 highlighted
  ULONG fsStateOld;
  RECTL rclItem;
  LONG idItem;
  uintptr_t hItem;
};
typedef OWNERITEM *POWNERITEM;

enum : LONG {
  SYSCLR_WINDOWTEXT = -1,
  SYSCLR_ENTRYFIELD = -2,
  SYSCLR_HILITEBACKGROUND = -3,
  SYSCLR_HILITEFOREGROUND = -4,
  SYSCLR_DIALOGBACKGROUND = -5
};
enum : ULONG { PP_BACKGROUNDCOLORINDEX = 1 };
enum : ULONG { DT_LEFT = 0x0000, DT_TOP = 0x0000, DT_CENTER = 0x0100, DT_RIGHT = 0x0200 };
enum : ULONG { DBM_NORMAL = 0x0000, DBM_STRETCH = 0x0004 };

struct PmDrawOp {
  enum Kind : uint8_t { FILL, BITMAP, TEXT } kind;
  RECTL rect;
  LONG color;       // FILL: the colour; TEXT: the foreground
  ULONG bitmap;     // BITMAP: the resource id
  std::string text; // TEXT
};

[[nodiscard]] HPS WinGetPS(HWND window);
bool WinReleasePS(HPS hps);
[[nodiscard]] HBITMAP GpiLoadBitmap(HPS hps, ULONG module, ULONG id, LONG cx, LONG cy);
bool WinFillRect(HPS hps, const RECTL *rectangle, LONG color);
bool WinDrawBitmap(HPS hps, HBITMAP bitmap, const RECTL *source, const POINTL *destination, LONG fore,
                   LONG back, ULONG flags);
LONG WinDrawText(HPS hps, LONG length, const char *text, RECTL *rectangle, LONG fore, LONG back,
                 ULONG flags);
// Converts points between dialog units and pixels (toPixels true: units to pixels).
bool WinMapDlgPoints(HWND dialog, POINTL *points, ULONG count, bool toPixels);
[[nodiscard]] HPOINTER WinLoadPointer(HWND desktop, ULONG module, ULONG id);
// The icon of a frame window (WM_SETICON's effect).
bool PmSetIcon(HWND window, HPOINTER icon);

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------
// Stops every running modal dialog (each returns DID_CANCEL) and marks the run
// as given up; for a backend that cannot go on (no input left, no display).
void PmQuitAll();
// PmQuitAll for a signal handler (async-signal-safe): the modal dialogs stop
// when the main thread next wakes (input, a message of another thread, or
// the signal interrupting the backend's wait).
void PmQuitFromSignal();
[[nodiscard]] bool PmQuitRequested();
void PmResetQuit();

// Carries out the main thread's messages (sent or posted by other threads) and
// paints while busy() holds. For the main thread only.
void PmWaitWhile(const std::function<bool()> &busy);
// Wakes the main thread's loop from any thread (for example when a worker ends).
void PmWakeMainThread();
// Destroys every window and forgets the backend and the main thread (the end
// of a run, or between tests).
void PmShutdown();

#endif  // PLATFORM_PM_H

// vxpdsend's dialog template 100 and help table 180, with its string table
// (strings.cc), bound into the window half as its own resources.
#include "reportsender/resources.h"

#include "platform/pm/pm.h"
#include "resources/icon.h"

// Template order is the tab order: the group boxes first, then the entry
// field and Find..., the status line, and the push buttons.
static const DIALOGITEM SendItems[] = {
    {IDC_SOURCEGROUP, WC_STATIC, "~PD source file", 5, 57, 221, 26,
     SS_GROUPBOX | DT_MNEMONIC | WS_GROUP | WS_VISIBLE},
    {IDC_STATUSGROUP, WC_STATIC, "Transmission status", 5, 30, 221, 23,
     SS_GROUPBOX | WS_GROUP | WS_VISIBLE},
    {IDC_SOURCEFILE, WC_ENTRYFIELD, "", 12, 64, 162, 8,
     ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {IDC_FIND, WC_BUTTON, "~Find...", 180, 61, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {IDC_STATUS, WC_STATIC, "Not ready", 11, 35, 210, 8,
     SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE},
    {IDC_SEND, WC_BUTTON, "~Send", 5, 6, 40, 14,
     BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_GROUP | WS_VISIBLE},
    {DID_CANCEL, WC_BUTTON, "Cancel", 51, 6, 40, 14, BS_PUSHBUTTON | WS_VISIBLE},
    {IDC_HELP, WC_BUTTON, "Help", 97, 6, 40, 14,
     BS_PUSHBUTTON | BS_HELP | BS_NOPOINTERFOCUS | WS_VISIBLE},
};

// Item positions count from the lower left corner, so 232 by 88 must enclose them: the source
// group ends at 57 + 26 = 83 upwards and 5 + 221 = 226 across.
static const DIALOGRESOURCE SendDialog = {
    IDD_SENDPD,
    "Send Problem Determination Info",
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON,
    FS_SIZEBORDER,
    0,
    0,
    232,
    88,
    SendItems,
    sizeof(SendItems) / sizeof(SendItems[0]),
};

// Pairs a control id with its help panel id. The two are equal, so F1 in entry field 121 asks for
// panel 121, and renumbering a control means renumbering its panel in the help file.
static const HELPSUBITEM SendDialogHelp[] = {
    {IDC_SOURCEFILE, IDC_SOURCEFILE},
    {IDC_FIND, IDC_FIND},
    {IDC_STATUS, IDC_STATUS},
    {IDC_SEND, IDC_SEND},
    {IDC_HELP, IDC_HELP},
};
static const HELPSUBITEM FileDialogHelp[] = {
    {IDW_FILEDLG, IDW_FILEDLG},
};
static const HELPSUBTABLE SendSubtables[] = {
    {IDH_SENDPD_DIALOG, SendDialogHelp, sizeof(SendDialogHelp) / sizeof(SendDialogHelp[0])},
    {IDH_SENDPD_FILEDLG, FileDialogHelp, 1},
};
// The way from a window to its help: window id, subtable to search for the focused control, and
// the panel for the window as a whole. Dialog 100 leads to subtable 181, the file dialog 256 to
// 182.
static const HELPITEM SendHelpItems[] = {
    {IDD_SENDPD, IDH_SENDPD_DIALOG, IDD_SENDPD},
    {IDW_FILEDLG, IDH_SENDPD_FILEDLG, IDW_FILEDLG},
};
// Both counts are written by hand and must grow with their arrays.
static const HELPTABLERESOURCE SendHelpTable = {
    IDH_SENDPD, SendHelpItems, 2, SendSubtables, 2,
};

static const DIALOGRESOURCE* const SendDialogs[] = {&SendDialog};
static const HELPTABLERESOURCE* const SendHelpTables[] = {&SendHelpTable};
static const POINTERRESOURCE* const SendPointers[] = {&VxkitIcon};

// The string count comes from strings.cc because the size of SendStrings is unknown here.
const PROGRAMRESOURCES ProgramResources = {
    SendStrings, SendStringCount, SendDialogs, 1, SendHelpTables, 1, SendPointers, 1,
};

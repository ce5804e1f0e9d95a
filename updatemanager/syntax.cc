// The Command Syntax: the template of dialog 300, whose texts are also the
// syntax a terminal is given.  Data and printing only, so that vxfix's
// windowless half prints the syntax without the window system.
#include <cstdio>

#include "updatemanager/syntaxdialog.h"

// One table of placed texts feeds two outputs: SyntaxDialog hands it to the window system, and
// PrintSyntax walks it in order, turning horizontal positions into leading spaces. Row order is
// thus the order of the printed lines, whatever the vertical positions say.
#define TEXT_STYLE (SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE)

// The vertical position counts up from the bottom edge, so it falls from 200 to 30 down the text.
// Long sentences are broken by hand into rows. Left edge plus width is 275 for the texts, the
// dialog's full width: 40 + 235, for example.
static const DIALOGITEM SyntaxItems[] = {
    {0, WC_STATIC, "The correct syntax for the VXFIX command is:", 5, 200, 270, 8, TEXT_STYLE},
    {0, WC_STATIC, "VXFIX", 10, 190, 265, 8, TEXT_STYLE},
    {0, WC_STATIC, "/A update_location [/B]", 40, 180, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "/D", 40, 170, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "/Q", 40, 160, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "/U", 40, 150, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "All parameters are optional.", 5, 140, 270, 8, TEXT_STYLE},
    {0, WC_STATIC, "The parameters are described as follows:", 5, 124, 270, 8, TEXT_STYLE},
    {0, WC_STATIC, "[/A local_location] - Apply a software update from a local or", 10, 114, 265, 8,
     TEXT_STYLE},
    {0, WC_STATIC, "LAN-attached drive directly accessible by", 40, 106, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "your workstation.  A single directory", 40, 98, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "specification (drive:\\path) should be provided.", 40, 90, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "[/B] - Create backup when applying a software update.", 10, 80, 265, 8,
     TEXT_STYLE},
    {0, WC_STATIC, "[/D] - Delete the copy of changed files that was created", 10, 68, 265, 8,
     TEXT_STYLE},
    {0, WC_STATIC, "when you previously applied a software update.", 40, 60, 235, 8, TEXT_STYLE},
    {0, WC_STATIC, "[/Q] - Do not display any messages.", 10, 50, 265, 8, TEXT_STYLE},
    {0, WC_STATIC, "[/U] - Restore the most recent software update backup for", 10, 38, 265, 8,
     TEXT_STYLE},
    {0, WC_STATIC, "this product.", 40, 30, 235, 8, TEXT_STYLE},
    {DID_SYNTAX_CLOSE, WC_BUTTON, "~Close", 5, 6, 40, 14,
     BS_PUSHBUTTON | BS_DEFAULT | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
};

// The position of 0, 0 is provisional, since SyntaxDlgProc centres the dialog at WM_INITDLG.
const DIALOGRESOURCE SyntaxDialog = {
    IDD_SYNTAX,
    "VXFIX Command Syntax",
    FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER,
    FS_DLGBORDER,
    0,
    0,
    275,
    210,
    SyntaxItems,
    sizeof SyntaxItems / sizeof SyntaxItems[0],
};

// The caller keeps ownership of the stream, which stays open.
void PrintSyntax(FILE* out) {
  for (const DIALOGITEM& item : SyntaxItems) {
    // Leaves out the Close button, which means nothing on a terminal.
    if (item.cls != WC_STATIC || item.text == nullptr) continue;
    // About four dialog units make a character; the left margin is none.
    int indent = item.x > 5 ? (item.x - 5) / 4 : 0;
    // The indent becomes the field width: x = 10 gives (10 - 5) / 4 = 1 space, and x = 40 gives 8.
    std::fprintf(out, "%*s%s\n", indent, "", item.text);
  }
}

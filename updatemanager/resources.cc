// The resources of vxfix's window half: its string table (strings.cc), its
// dialogs, its help table and its icon.
#include "updatemanager/resources.h"

#include "internet/internetdialog.h"
#include "platform/pm/dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/resource.h"
#include "resources/icon.h"
#include "updatemanager/syntaxdialog.h"
#include "updatemanager/updatedialog.h"

static const DIALOGRESOURCE* const Dialogs[] = {&UpdateDialog, &InternetDialog, &SyntaxDialog};
static const HELPTABLERESOURCE* const HelpTables[] = {&UpdateHelpTable};
static const POINTERRESOURCE* const Pointers[] = {&VxkitIcon};

extern const PROGRAMRESOURCES ProgramResources = {
    VxfixStrings, VxfixStringCount,
    Dialogs,      sizeof Dialogs / sizeof Dialogs[0],
    HelpTables,   sizeof HelpTables / sizeof HelpTables[0],
    Pointers,     sizeof Pointers / sizeof Pointers[0],
};

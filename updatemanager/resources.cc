// The resources of vxfix: its string table (code page 850; every text is
// ASCII) and its dialogs.
#include "platform/pm/resource.h"
#include "platform/pm/dialog.h"
#include "updatemanager/resources.h"
#include "updatemanager/syntaxdialog.h"

static const STRINGRESOURCE Strings[] = {
    {IDS_LOG_APPLIED, "===== VXFIX: Software Update applied ====="},
    {IDS_LOG_RESTORED, "===== VXFIX: Backup restored ====="},
    {IDS_LOG_DELETED, "===== VXFIX: Backup deleted ====="},
    {IDS_LOG_APPLYFAILED, "===== VXFIX: Software Update install failed or was aborted ====="},
    {IDS_LOG_RESTOREFAILED, "===== VXFIX: Backup restore failed or was aborted ====="},
    {IDS_LOG_DELETEFAILED, "===== VXFIX: Backup deletion failed or was aborted ====="},
    {IDS_LOG_LOCALDETAIL, " Source: %s\r\n Version: %s\r\n KARV: %s\r\n Language: %s"},
    {IDS_LOG_INTERNETDETAIL,
     " Source: Internet\r\n Local: %s\r\n Version: %s\r\n KARV: %s\r\n Language: %s"},
    {IDS_LOG_LOCALFAILDETAIL,
     " Source: %s\r\n Version: %s\r\n KARV: %s\r\n Language: %s\r\nReturn code: 0x%x"},
    {IDS_LOG_INTERNETFAILDETAIL,
     " Source: Internet\r\n Local: %s\r\n Version: %s\r\n KARV: %s\r\n Language: %s\r\n Return "
     "code: 0x%x"},
    {IDS_LOG_OTHERACTION, "===== VXFIX: Update action 0x%x ended ====="},
    {IDS_LOG_OTHERACTIONFAILED, "===== VXFIX: Update action 0x%x failed or was aborted ====="},
    {IDS_LOG_OTHERDETAIL, "Return code: 0x%x"},
};

static const DIALOGRESOURCE* const Dialogs[] = {&SyntaxDialog};

extern const PROGRAMRESOURCES ProgramResources = {
    Strings, sizeof Strings / sizeof Strings[0], Dialogs, sizeof Dialogs / sizeof Dialogs[0],
    nullptr, 0, nullptr, 0,
};

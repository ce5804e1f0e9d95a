// The string table of vxfix (code page 850; every text is ASCII), shared by
// its windowless half and its window half.
#include "common/ftpbinding.h"
#include "internet/resources.h"
#include "platform/pm/resource.h"
#include "updatemanager/resources.h"

// Pairs message numbers with texts, so that code elsewhere loads a text by its number and fills it
// in at run time. Texts with conversions serve as printf formats: the caller must pass arguments
// in the order and of the type that the row names, and the compiler cannot check this across the
// lookup. For example, IDS_FAILEDLOGNOTWRITTEN takes the cause first and the log path second, and
// IDS_SETUPNOTSTARTED takes an unsigned int. Changing a conversion here therefore means changing
// its callers too. The macros at the end expand to further rows.
extern const STRINGRESOURCE VxfixStrings[] = {
    {IDS_TITLE, "Software Update"},
    {IDS_HELPTITLE, "Help for Software Update"},
    {IDS_FILEDLGTITLE, "Available Local Software Updates"},
    {IDS_NOHELP, "The help file %s could not be found.  Help will not be available."},
    {IDS_SETUPNOTSTARTED, "VXSETUP could not be started (return code %u)."},
    {IDS_CODEPUSHNOTSTARTED,
     "The Code Server update utility could not be started (return code %u)."},
    {IDS_CODESERVERUPDATED, "Your Code Server has been successfully updated."},
    {IDS_CODESERVERFAILED, "Your Code Server update has failed.  See %s for more information."},
    {IDS_LOGNOTWRITTEN, "The record of this run could not be added to the update log %s."},
    {IDS_FAILEDLOGNOTWRITTEN,
     "Your update has failed: %s.  The record of this run could not be added to the update log "
     "%s."},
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
    INTERNET_DIALOG_STRINGS,
    FTP_ERROR_STRINGS(VXFIX_FTP_STRINGS),
};

// Dividing the table's bytes by those of one row also counts the rows that the macros add. It
// stands here because sizeof needs the complete array.
extern const ULONG VxfixStringCount = sizeof VxfixStrings / sizeof VxfixStrings[0];

// Resource ids of vxfix: its string table and dialogs.
#pragma once

// Update log headings.
#define IDS_LOG_APPLIED 20
#define IDS_LOG_RESTORED 21
#define IDS_LOG_DELETED 22
#define IDS_LOG_APPLYFAILED 23
#define IDS_LOG_RESTOREFAILED 24
#define IDS_LOG_DELETEFAILED 25
// Update log detail formats of an apply.
#define IDS_LOG_LOCALDETAIL 26
#define IDS_LOG_INTERNETDETAIL 27
#define IDS_LOG_LOCALFAILDETAIL 28
#define IDS_LOG_INTERNETFAILDETAIL 29
// The record of a request with no action or several: heading with the
// action value, success or failure, and the return code as detail.
#define IDS_LOG_OTHERACTION 30
#define IDS_LOG_OTHERACTIONFAILED 31
#define IDS_LOG_OTHERDETAIL 32

// String ids of the Available Internet Software Updates dialog and their
// texts.  A program that shows the dialog puts INTERNET_DIALOG_STRINGS and
// the FTP error texts from VXFIX_FTP_STRINGS on (ftpbinding.h) into its
// string table, beside InternetDialog among its dialogs.
#pragma once

// Status texts of the dialog's status line.
#define IDS_READYTOGET 40
#define IDS_RETRIEVING 41
#define IDS_LISTINGVERSIONS 42
#define IDS_LISTINGUPDATES 43
#define IDS_RECEIVED 44
#define IDS_SELECTUPDATE 45
#define IDS_NOUPDATES 46
#define IDS_ABORTED 47
#define IDS_FTPERROR 49
#define IDS_FTPERRORTEXT 50
// The download arrived but its signature or file hashes did not verify.
#define IDS_NOTVERIFIED 51
// The update was refused: it failed a trust check, or verified but does
// not fit the product; %s says why, naming both sides.
#define IDS_REFUSED 52
// With a trust root: a list's metadata failed a check (%s: which and why).
#define IDS_NOTTRUSTED 53
// With a trust root: the transfer failed (%s: the host's or network's fault).
#define IDS_UNREACHABLE 54
// With a trust root: the server lacks a file that the metadata names.
#define IDS_INCOMPLETE 55
// With a trust root: the trust state or a local file could not be used.
#define IDS_LOCALFAILURE 56
// With a trust root: another run updates the trust state, or its lock
// cannot be had (%s: the holder, or why).
#define IDS_TRUSTLOCKED 57
// A warning box: the record of a refused download could not be added to
// the file %s names.
#define IDS_RECORDNOTWRITTEN 58

// The texts as string table entries, for a program's STRINGRESOURCE table.
#define INTERNET_DIALOG_STRINGS                                                                   \
  {IDS_READYTOGET, "Ready to get update"}, {IDS_RETRIEVING, "Retrieving software update"},        \
      {IDS_LISTINGVERSIONS, "Obtaining a list of available versions"},                            \
      {IDS_LISTINGUPDATES, "Obtaining a list of available updates"},                              \
      {IDS_RECEIVED, "Update received"}, {IDS_SELECTUPDATE, "Select an update to apply"},         \
      {IDS_NOUPDATES, "No updates are available"}, {IDS_ABORTED, "Transfer aborted"},             \
      {IDS_FTPERROR, "An FTP error occurred during transmission"}, {IDS_FTPERRORTEXT, "FTP: %s"}, \
      {IDS_NOTVERIFIED, "The software update could not be verified"},                             \
      {IDS_REFUSED, "The software update was refused: %s"},                                       \
      {IDS_NOTTRUSTED, "The update repository could not be trusted: %s"},                         \
      {IDS_UNREACHABLE, "The update repository could not be reached: %s"},                        \
      {IDS_INCOMPLETE, "The update repository lacks a file: %s"},                                 \
      {IDS_LOCALFAILURE, "A local file could not be used: %s"},                                   \
      {IDS_TRUSTLOCKED, "The trusted metadata is in use: %s"}, {                                  \
    IDS_RECORDNOTWRITTEN, "The record of this refused update could not be added to %s."           \
  }

// The worker threads of the Internet updates dialog: the version list, the
// update list of one version, and the download of one update into the
// working directory.  A worker owns its request, reports only by posting
// (items to its list control, then exactly one completion message to its
// dialog) and, once stopped with DosKillThread, writes and posts nothing.
#pragma once

#include <string>

#include "internet/trustedrepository.h"
#include "platform/dos/os2def.h"
#include "platform/pm/pmdef.h"

// Completion messages, posted to the dialog as the worker's last act
// towards it.  mp1: 1 when the work succeeded, else 0; mp2 of
// UM_DOWNLOADDONE: 0 on success, else the FTP error code.
#define UM_VERSIONSLISTED 4201
#define UM_UPDATESLISTED 4203
#define UM_DOWNLOADDONE 4205
// Posted by a worker just before its completion message when its work
// failed for a cause the status line names: SHORT1FROMMP(mp1) is the status
// line's string id (resources.h), whose %s the cause fills, and
// SHORT2FROMMP(mp1) the completion message that follows; mp2 is the cause
// in words (new char[]; the dialog deletes it with delete[]).
#define UM_WORKERCAUSE 4207
// Posted by the download worker before its completion message when the
// record of a refused update could not be added: mp2 is the name of the
// record file (new char[]; the dialog deletes it with delete[]).
#define UM_RECORDLOST 4209
// UM_DOWNLOADDONE's codes of a download whose cause UM_WORKERCAUSE gave:
// the update was refused (it failed a check, or does not fit), or the
// repository could not be reached or lacks a file the metadata names.
#define DOWNLOAD_REFUSED (-3)
#define DOWNLOAD_UNREACHABLE (-4)

// Stack size the dialog asks for when it starts a worker.
#define WORKER_STACK_SIZE 40960

// The update repository's root directory on the FTP server.
#define REPOSITORY_ROOT "/ps/products/vx2/fixes"
// The FTP user of every repository call; no account is ever given.
#define REPOSITORY_USER "anonymous"

// The UpdateRepositoryHost setting: host or host:port (ftps://host[:port]
// for FTP over TLS); "localhost" when it is not set.
std::string UpdateRepositoryHost();

// Argument of VersionListThread and UpdateListThread, made by the dialog
// with new ListRequest() and deleted by the worker.
struct ListRequest {
  HWND dialog;          // receives the completion message
  HWND list;            // the list control the worker fills
  std::string version;  // UpdateListThread: the version directory; empty for none
};

// Argument of DownloadThread, made by the dialog with new DownloadRequest()
// and deleted by the worker.
struct DownloadRequest {
  HWND dialog;                      // receives UM_DOWNLOADDONE
  char updatePath[CCHMAXPATH];      // version directory "/" update directory
  char localDirectory[CCHMAXPATH];  // the working directory as typed
  bool forCodeServer;               // applied to a Code Server, not to this workstation's product
};

// Fetches "VERSIONS.TXT" and, for each entry in file order, posts
// LM_INSERTITEM at index 0 with its shown text and LM_SETITEMHANDLE of
// index 0 with a new copy of its version directory name (new char[]; the
// dialog deletes these with delete[]).  A line of blanks only is passed over.
// Posts UM_VERSIONSLISTED.  The argument is a ListRequest*.
void VersionListThread(ULONG_PTR request);

// Fetches the version's "README.TXT" and posts each line as LM_INSERTITEM
// at LIT_SORTASCENDING.  Posts UM_UPDATESLISTED.  The argument is a
// ListRequest* with a version.
void UpdateListThread(ULONG_PTR request);

// Creates the working directory (every missing level) when it does not
// exist, fetches every file of the update directory into a fresh staging
// directory beside it (staging.h), verifies it there (VerifyFetchedUpdate,
// verify.h) and only then moves the files in.  The working directory then
// holds exactly the update's files; on any failure it is as it was (one
// made for the download is removed again) and the staging directory is
// gone.  An update that does not verify, or a working directory that holds
// a subdirectory or any file the fetch did not bring, fails with
// DOWNLOAD_NOT_VERIFIED.  A verified update that does not fit the product
// it is for (updatefit.h) fails with DOWNLOAD_REFUSED after
// UM_WORKERCAUSE has carried the cause; every update refused so (or that
// does not verify) is recorded (internet/fetchrecord.h), and a record that
// cannot be added is posted as UM_RECORDLOST; with a trust root, an update that
// fails a check fails so too, and one whose transfer failed with
// DOWNLOAD_UNREACHABLE and its cause.  Files that cannot be staged or moved fail with
// code 7 ("problem opening local file").  A working directory that is empty
// or blank names none: nothing is fetched and the download fails with code
// 7; an update path without an update directory name fails with code 0.
// A stopped worker moves nothing in and removes its staging directory.
// Posts UM_DOWNLOADDONE.  The argument is a DownloadRequest*.
void DownloadThread(ULONG_PTR request);

// Receives one entry (a line that is neither a comment nor empty) of a list
// file, in file order.
typedef void (*LISTENTRYFN)(void* context, const char* line);

// Fetches the remote list file (ASCII) from the update repository into a
// temporary file of the caller's own and hands every entry to deliver;
// the temporary is removed on every path.  0 when the list was fetched and
// read (also when it held no entry); otherwise the FTP error code of the
// failed fetch (its result when the service gives no code), or -1 when the
// FTP service or a temporary file is missing or the calling worker has been
// stopped meanwhile.  With a trust root (trustedrepository.h) the list is
// the verified TUF target of that path below REPOSITORY_ROOT instead, and a
// failure gives LIST_NOT_TRUSTED with its result and words in *cause when
// given.  The list workers are built on it, and show the cause in the
// status line with UM_WORKERCAUSE; so is a windowless listing.
#define LIST_NOT_TRUSTED (-2)
LONG FetchListFile(const char* remote, LISTENTRYFN deliver, void* context,
                   TrustedCause* cause = nullptr);

// The remote path of a list file: the root, the version directory when
// there is one, and name, joined by single "/" where none stands already.
std::string ListFilePath(const char* root, const char* version, const char* name);

// The client workflow of TUF 1.0 section 5: a refresh brings the trusted
// root (through every intermediate version), timestamp, snapshot and
// top-level targets up to date, each checked for signatures, version rules,
// expiry against the update's start time, and the hashes and lengths its
// parent role gives; targets are then found through delegations and
// downloaded bounded by their length and checked as they arrive.  Nothing
// that fails a check is ever written to the trust state or the target.
//
//   TufClient client;
//   client.config.metadataUrl = ...; targetsUrl = ...; stateDir = ...;
//   if (TufRefresh(client, error)) ...;          // error.code, error.message
//   if (TufFindTarget(client, "v4/vx401/B01.ZIP", file, error)) ...;
//   if (TufDownloadTarget(client, "v4/vx401/B01.ZIP", file, "/tmp/B01.ZIP", error)) ...;
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/atomicfile.h"
#include "platform/tuf/error.h"
#include "platform/tuf/metadata.h"
#include "platform/tuf/transport.h"

struct TufConfig {
  std::string metadataUrl;  // base URL of the metadata: <base>/root.json, <base>/2.root.json, ...
  std::string targetsUrl;   // base URL of the target files
  std::string stateDir;     // the trust state of this repository (truststate.h)
  // The root a refresh starts from while the state holds no root.json (the
  // site's configured root; initialRootName names it in messages).  It is
  // written into the state only once it has verified the repository: a
  // newer root signed through it, or a timestamp signed by its keys
  // trusted.  A refresh that fails before then leaves no root behind, so a
  // wrong root is never kept; a state that holds a root never takes this one.
  std::string initialRoot;
  std::string initialRootName;
  TufTransport transport;
  // Download limits of metadata whose parent gives no length.
  long long maxRootLength = 512 * 1024;
  long long maxTimestampLength = 512 * 1024;
  long long maxSnapshotLength = 16 * 1024 * 1024;
  long long maxTargetsLength = 16 * 1024 * 1024;  // top-level and delegated targets
  int maxRootRotations = 32;                      // root versions fetched in one refresh
  int maxDelegations = 32;                        // targets roles visited in one search
  long long maxListedRoles = 4096;                // targets roles loaded by TufListTargets
  long long (*now)() = nullptr;                   // the clock (Unix seconds); null: the system's
};

struct TufTrusted;  // the metadata trusted after a refresh

struct TufClient {
  TufConfig config;
  std::unique_ptr<TufTrusted> trusted;
  TufClient();
  TufClient(const TufClient&) = delete;
  TufClient& operator=(const TufClient&) = delete;
  ~TufClient();
};

// Makes stateDir (if absent) and puts rootDocument there as the trusted
// root.json, after checking that it is root metadata.  No request is made:
// the root counts as trusted from now on (TufConfig::initialRoot is the
// way to start from a root that is not trusted yet).
int TufInitState(const std::string& stateDir, const std::string& rootDocument, TufError& error);

// TUF 1.0 sections 5.1 to 5.6.6.  A failure leaves the trust state as the
// last good step left it (a root that verified stays trusted).
int TufRefresh(TufClient& client, TufError& error);

// The targets metadata of path, searched from the top-level targets in
// pre-order through the delegations that trust path (TUF 1.0 section
// 5.6.7), each role visited once, at most maxDelegations roles.
// TUF_E_NO_TARGET when no role describes path.  Needs a refresh first.
int TufFindTarget(TufClient& client, const std::string& path, TufTargetFile& file, TufError& error);

// Downloads target path (TUF 1.0 section 5.7) to destination, replaced
// whole: at most file.length bytes, hashed as they arrive, and kept only
// when length and hashes match.
int TufDownloadTarget(TufClient& client, const std::string& path, const TufTargetFile& file,
                      const std::string& destination, TufError& error);
// The same with the sync of destination's directory owed to batch, so that
// many targets take one: the file is whole when it is in place, and
// durable once AtomicBatchSync(batch) returns 0.
int TufDownloadTargetBatched(TufClient& client, const std::string& path, const TufTargetFile& file,
                             const std::string& destination, AtomicBatch& batch, TufError& error);
// The same into data.
int TufFetchTarget(TufClient& client, const std::string& path, const TufTargetFile& file,
                   std::string& data, TufError& error);

// TUF_OK when the file at localPath has file's length and hashes (read
// once), so that a target already downloaded need not be fetched again.
int TufCheckLocalTarget(const std::string& localPath, const TufTargetFile& file, TufError& error);

// Every target a search would find, after a refresh: the paths that the
// top-level targets and every targets role reachable through delegations
// list (each role loaded once, at most maxListedRoles), each with the
// entry TufFindTarget gives it, in path order.  A role that cannot be
// trusted fails the whole list, so that no list is silently short.  With
// a prefix, only the paths that begin with it are listed (every role is
// still loaded and must be trusted).
int TufListTargets(TufClient& client, std::vector<std::pair<std::string, TufTargetFile>>& targets,
                   TufError& error, const std::string& prefix = std::string());

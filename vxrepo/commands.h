// The commands of vxrepo, each on the repository below a base directory
// with the keys of a key directory.  Each returns the program's exit status
// and says on standard error why it failed; nothing is written before every
// check has passed and every key that must sign is at hand.
#pragma once

#include <map>
#include <string>
#include <vector>

// Exit statuses of vxrepo.
#define VXREPO_OK 0
#define VXREPO_FAILED 1   // the repository, a key or a file could not be read or written
#define VXREPO_USAGE 2    // the command line was refused
#define VXREPO_REFUSED 3  // verify or import found metadata or an update that does not verify

struct RepoOptions {
  std::string base;  // the directory that holds ps/
  std::string keys;  // the key directory
  std::string scheme = "ed25519";
  std::map<std::string, int> keyCount;       // role -> keys (init, rotate)
  std::map<std::string, int> threshold;      // role -> threshold
  std::map<std::string, long long> expires;  // role -> seconds
  bool consistentSnapshot = true;
  std::string minisignKey;  // import: the base64 public key line
  std::string root;         // verify: the trusted root.json (default: the repository's 1.root.json)
  long long now = 0;        // signing time (the clock)
};

int InitRepository(const RepoOptions& options);
int AddTargets(const RepoOptions& options, const std::string& target, const std::string& source);
int RemoveTarget(const RepoOptions& options, const std::string& target);
int RefreshRepository(const RepoOptions& options);
int RotateRole(const RepoOptions& options, const std::string& role);
int ImportRepository(const RepoOptions& options);
// Reads the repository as a client does (TUF 1.0 section 5, from the
// trusted root options.root, else the repository's own 1.root.json,
// through every root version), then checks every target's file (and its
// HASH.NAME copy with consistent snapshots) against its length and hashes.
int VerifyRepository(const RepoOptions& options);

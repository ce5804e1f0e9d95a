// The signing keys of a repository: one PEM file per key in a key
// directory, named after its role and key id, mode 0600.  A role signs with
// whichever of its keys the directory holds, so that the offline keys
// (root, targets) and the online ones (snapshot, timestamp) can be kept in
// directories of their own.
#pragma once

#include <string>
#include <vector>

#include "platform/tuf/keys.h"
#include "platform/tuf/metadata.h"

struct KeyringKey {
  std::string keyid;
  std::string file;
  TufPrivateKey key;
};

struct Keyring {
  std::string directory;
  std::vector<KeyringKey> keys;
};

// Reads every "*.key" file of directory (a missing directory holds none).
// False with the cause when a key file cannot be read or is no key, or is
// readable by others than its owner.
bool LoadKeyring(const std::string& directory, Keyring& keyring, std::string& cause);
// Makes a new key of scheme for role, written new as ROLE-KEYID.key (first
// 16 hex digits of the id) with mode 0600 in the keyring's directory, which
// is made with mode 0700 when missing.
bool NewKey(Keyring& keyring, const std::string& role, const std::string& scheme,
            const KeyringKey*& made, std::string& cause);
// The keys of the keyring whose ids role lists.
std::vector<const TufPrivateKey*> KeysOf(const Keyring& keyring, const TufRoleKeys& role);
// False with the cause when fewer than role's threshold of its keys are in
// the keyring: "snapshot needs 2 of its keys, the key directory K holds 1".
bool EnoughKeys(const Keyring& keyring, const TufRoleKeys& role, const std::string& name,
                std::string& cause);
// Renames the key file of keyid to FILE.retired: a key no role lists any
// more signs nothing, but stays at hand until its holder destroys it.
bool RetireKey(Keyring& keyring, const std::string& keyid, std::string& cause);

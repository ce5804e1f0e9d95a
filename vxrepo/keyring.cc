/*
 * Keeps the private keys of a repository in memory in step with their files in the key directory.
 * LoadKeyring fills a Keyring from the directory, NewKey and RetireKey change file and list
 * together, and KeysOf and EnoughKeys match the held keys with the ids a role lists. Pointers
 * given out by NewKey and KeysOf lead into the keyring's vector and hold only until a key is added
 * or removed.
 */
#include "vxrepo/keyring.h"

#include <algorithm>
#include <filesystem>

#include "vxrepo/wholefile.h"

namespace fs = std::filesystem;

bool LoadKeyring(const std::string& directory, Keyring& keyring, std::string& cause) {
  // Drops whatever the caller's keyring held before.
  keyring = Keyring();
  keyring.directory = directory;
  std::error_code error;
  if (!fs::exists(directory, error)) return true;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory, error))
    if (entry.path().extension() == ".key" && entry.is_regular_file(error))
      files.push_back(entry.path());
  if (error) {
    cause = "cannot read the key directory " + directory + ": " + error.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    fs::perms perms = fs::status(file, error).permissions();
    // Any permission bit for group or others refuses the file: 0600 passes, 0640 does not.
    if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
      cause = "the key file " + file.string() + " can be read by others than its owner (chmod 600)";
      return false;
    }
    KeyringKey key;
    key.file = file.string();
    std::string pem;
    TufError tufError;
    if (!ReadWholeFile(file.string(), pem) ||
        TufPrivateKeyFromPem(pem, key.key, tufError) != TUF_OK) {
      cause = "the key file " + file.string() + " holds no private key";
      return false;
    }
    // The id comes from the key itself, not from the file name, so a renamed file still matches
    // its role.
    key.keyid = TufKeyId(key.key.publicKey);
    keyring.keys.push_back(key);
  }
  return true;
}

bool NewKey(Keyring& keyring, const std::string& role, const std::string& scheme,
            const KeyringKey*& made, std::string& cause) {
  KeyringKey key;
  TufError error;
  if (TufKeyGenerate(scheme, key.key, error) != TUF_OK) {
    cause = error.message;
    return false;
  }
  key.keyid = TufKeyId(key.key.publicKey);
  std::error_code fsError;
  if (!fs::exists(keyring.directory, fsError)) {
    fs::create_directories(keyring.directory, fsError);
    fs::permissions(keyring.directory, fs::perms::owner_all, fsError);
    if (fsError) {
      cause = "cannot make the key directory " + keyring.directory + ": " + fsError.message();
      return false;
    }
  }
  // For role "snapshot" and an id beginning 0123456789abcdef the file is
  // "snapshot-0123456789abcdef.key".
  key.file =
      (fs::path(keyring.directory) / (role + "-" + key.keyid.substr(0, 16) + ".key")).string();
  // The file is written first, so a key that could not be stored never enters the keyring.
  if (!WriteWholeFile(key.file, key.key.pem, 0600, cause)) return false;
  keyring.keys.push_back(key);
  made = &keyring.keys.back();
  return true;
}

// Follows the order of the role's ids and skips ids that are not held. The break takes one key per
// id, so two files with the same key do not count twice towards a threshold.
std::vector<const TufPrivateKey*> KeysOf(const Keyring& keyring, const TufRoleKeys& role) {
  std::vector<const TufPrivateKey*> keys;
  for (const std::string& keyid : role.keyids)
    for (const KeyringKey& key : keyring.keys)
      if (key.keyid == keyid) {
        keys.push_back(&key.key);
        break;
      }
  return keys;
}

bool EnoughKeys(const Keyring& keyring, const TufRoleKeys& role, const std::string& name,
                std::string& cause) {
  size_t held = KeysOf(keyring, role).size();
  if (held >= static_cast<size_t>(role.threshold)) return true;
  cause = name + " needs " + std::to_string(role.threshold) + " of its keys, the key directory " +
          keyring.directory + " holds " + std::to_string(held);
  return false;
}

// Renames the file before dropping the entry, so a failed rename leaves the key usable.
bool RetireKey(Keyring& keyring, const std::string& keyid, std::string& cause) {
  for (auto it = keyring.keys.begin(); it != keyring.keys.end(); ++it) {
    if (it->keyid != keyid) continue;
    std::error_code error;
    fs::rename(it->file, it->file + ".retired", error);
    if (error) {
      cause = "cannot retire the key file " + it->file + ": " + error.message();
      return false;
    }
    keyring.keys.erase(it);
    return true;
  }
  // A key that is not in this keyring, perhaps kept in another directory, counts as success.
  return true;
}

#include "platform/tuf/metadata.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <utility>

#include "platform/tuf/detail/json.h"

using tuf_detail::Array;
using tuf_detail::GetArray;
using tuf_detail::GetBool;
using tuf_detail::GetInteger;
using tuf_detail::GetObject;
using tuf_detail::GetString;
using tuf_detail::Has;
using tuf_detail::Json;
using tuf_detail::Member;
using tuf_detail::Object;
using tuf_detail::Value;

namespace {

const char* const kTopLevelRoles[] = {"root", "timestamp", "snapshot", "targets"};

int Bad(TufError& error, const std::string& role, const std::string& what) {
  TufFail(error, TUF_E_FORMAT, "the " + role + " metadata is not valid: " + what);
  error.role = role;
  return TUF_E_FORMAT;
}

std::string Canonical(const Json& json) {
  std::string out;
  tuf_detail::AppendCanonical(json, out);
  return out;
}

std::string Canonical(Value value) {
  std::string out;
  tuf_detail::AppendCanonical(value, out);
  return out;
}

// value as an object; false when it is none.
bool AsObject(Value value, Object& object) {
  return value.get_object().get(object) == simdjson::SUCCESS;
}

// The envelope of document and its "signed" object, with the fields every
// role has.
struct Common {
  tuf_detail::Document document;
  Object signedPart;
  long long version = 0;
  long long expires = 0;
  std::string specVersion;
};

int ReadCommon(const std::string& text, const char* type, const std::string& role, Common& common,
               TufEnvelope* envelope, TufError& error) {
  Object document;
  if (!tuf_detail::ParseDocument(text, common.document) ||
      !AsObject(common.document.root, document))
    return Bad(error, role, "the text is not a JSON object");
  Array signatures;
  Object signedPart;
  if (!GetArray(document, "signatures", signatures))
    return Bad(error, role, "no \"signatures\" list");
  if (!GetObject(document, "signed", signedPart)) return Bad(error, role, "no \"signed\" object");
  TufEnvelope parsed;
  std::set<std::string> seen;
  for (Value item : signatures) {
    TufSignature signature;
    Object fields;
    if (!AsObject(item, fields) || !GetString(fields, "keyid", signature.keyid) ||
        !GetString(fields, "sig", signature.sig))
      return Bad(error, role, "a signature without a \"keyid\" and \"sig\" text");
    if (!seen.insert(signature.keyid).second)
      return Bad(error, role, "two signatures of the key " + signature.keyid);
    parsed.signatures.push_back(signature);
  }
  // The canonical form is never longer than the text it is read from.
  parsed.signedCanonical.reserve(text.size());
  if (!tuf_detail::AppendCanonical(signedPart, parsed.signedCanonical))
    return Bad(error, role, "a number that is not an integer");
  if (!GetString(signedPart, "_type", parsed.type) || parsed.type != type)
    return Bad(error, role, std::string("its \"_type\" is not \"") + type + "\"");
  if (!GetString(signedPart, "spec_version", common.specVersion))
    return Bad(error, role, "no \"spec_version\"");
  // Version 1.x.y of TUF: the same major version, minor and fix digits.
  const std::string& spec = common.specVersion;
  size_t dot = spec.find('.');
  bool digits = !spec.empty() && spec.find_first_not_of("0123456789.") == std::string::npos &&
                spec.find("..") == std::string::npos && spec.back() != '.';
  size_t dots = static_cast<size_t>(std::count(spec.begin(), spec.end(), '.'));
  if (!digits || dot == std::string::npos || spec.substr(0, dot) != "1" || dots > 2)
    return Bad(error, role, "spec_version " + spec + " is not of TUF 1.x");
  if (!GetInteger(signedPart, "version", common.version) || common.version < 1)
    return Bad(error, role, "no \"version\" of 1 or more");
  std::string expires;
  if (!GetString(signedPart, "expires", expires) || !TufParseTime(expires, common.expires))
    return Bad(error, role, "no \"expires\" date-time of the form YYYY-MM-DDTHH:MM:SSZ");
  common.signedPart = signedPart;
  if (envelope) *envelope = std::move(parsed);
  return TUF_OK;
}

int ReadKeys(Object object, const std::string& role, std::map<std::string, TufKey>& keys,
             TufError& error) {
  std::vector<Member> members;
  tuf_detail::Members(object, members);
  for (const Member& member : members) {
    std::string id(member.key);
    TufKey key;
    Object value, keyval;
    if (!AsObject(member.value, value) || !GetObject(value, "keyval", keyval) ||
        !GetString(value, "keytype", key.keytype) || !GetString(value, "scheme", key.scheme) ||
        !GetString(keyval, "public", key.publicValue))
      return Bad(error, role, "the key " + id + " has no keytype, scheme and public value");
    // The id is not recomputed: tools add fields of their own to key
    // objects ("keyid_hash_algorithms") and clients accept those keys under
    // the ids they were given.  A key listed under two ids still counts
    // once toward a threshold (TufCheckSignatures).
    keys[id] = key;
  }
  return TUF_OK;
}

int ReadRoleKeys(Object object, const std::string& role, const std::string& name, TufRoleKeys& keys,
                 TufError& error) {
  Array keyids;
  long long threshold = 0;
  if (!GetArray(object, "keyids", keyids) || !GetInteger(object, "threshold", threshold) ||
      threshold < 1 || threshold > 1000000)
    return Bad(error, role, "the role " + name + " has no key ids and threshold of 1 or more");
  std::set<std::string> seen;
  keys.keyids.clear();
  for (Value item : keyids) {
    std::string_view text;
    if (item.get_string().get(text) != simdjson::SUCCESS)
      return Bad(error, role, "a key id of the role " + name + " is no text");
    std::string id(text);
    if (!seen.insert(id).second)
      return Bad(error, role, "the role " + name + " lists the key " + id + " twice");
    keys.keyids.push_back(id);
  }
  keys.threshold = static_cast<int>(threshold);
  return TUF_OK;
}

int ReadHashes(Value value, const std::string& role, const std::string& name, TufHashes& hashes,
               TufError& error) {
  Object object;
  if (!AsObject(value, object) || object.size() == 0)
    return Bad(error, role, "the hashes of " + name + " are not a non-empty object");
  bool texts = tuf_detail::ForEachMember(object, [&](std::string_view key, Value hash) {
    std::string_view text;
    if (hash.get_string().get(text) != simdjson::SUCCESS) return false;
    hashes.emplace_hint(hashes.end(), key, text);
    return true;
  });
  if (!texts) return Bad(error, role, "a hash of " + name + " is no text");
  return TUF_OK;
}

int ReadMetaFile(Value value, const std::string& role, const std::string& name, TufMetaFile& file,
                 TufError& error) {
  Object object;
  if (!AsObject(value, object) || !GetInteger(object, "version", file.version) || file.version < 1)
    return Bad(error, role, "the entry of " + name + " has no version of 1 or more");
  file.length = -1;
  if (Has(object, "length") && (!GetInteger(object, "length", file.length)))
    return Bad(error, role, "the length of " + name + " is not a whole number");
  file.hashes.clear();
  Value hashes;
  if (tuf_detail::Find(object, "hashes", hashes))
    return ReadHashes(hashes, role, name, file.hashes, error);
  return TUF_OK;
}

Json MetaFileJson(const TufMetaFile& file) {
  Json json = {{"version", file.version}};
  if (file.length >= 0) json["length"] = file.length;
  if (!file.hashes.empty()) json["hashes"] = file.hashes;
  return json;
}

Json KeysJson(const std::map<std::string, TufKey>& keys) {
  Json json = Json::object();
  for (const auto& [id, key] : keys)
    json[id] = {{"keytype", key.keytype},
                {"scheme", key.scheme},
                {"keyval", {{"public", key.publicValue}}}};
  return json;
}

Json RoleKeysJson(const TufRoleKeys& keys) {
  return {{"keyids", keys.keyids}, {"threshold", keys.threshold}};
}

Json CommonJson(const char* type, const std::string& specVersion, long long version,
                long long expires) {
  return {{"_type", type},
          {"spec_version", specVersion},
          {"version", version},
          {"expires", TufTimeText(expires)}};
}

int Sign(const Json& signedPart, const std::vector<const TufPrivateKey*>& signers,
         std::string& document, TufError& error) {
  std::string canonical = Canonical(signedPart);
  Json signatures = Json::array();
  for (const TufPrivateKey* signer : signers) {
    std::string sig;
    if (int code = TufSign(*signer, canonical, sig, error)) return code;
    signatures.push_back({{"keyid", TufKeyId(signer->publicKey)}, {"sig", sig}});
  }
  Json whole = {{"signatures", signatures}, {"signed", signedPart}};
  document = whole.dump(1) + "\n";
  return TUF_OK;
}

}  // namespace

bool TufParseTime(const std::string& text, long long& unixSeconds) {
  // Exactly YYYY-MM-DDTHH:MM:SSZ: fractions and offsets are not TUF's form.
  static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != sizeof shape - 1) return false;
  for (size_t i = 0; i < text.size(); i++) {
    if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
  }
  struct tm parts = {};
  auto number = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
  parts.tm_year = number(0, 4) - 1900;
  parts.tm_mon = number(5, 2) - 1;
  parts.tm_mday = number(8, 2);
  parts.tm_hour = number(11, 2);
  parts.tm_min = number(14, 2);
  parts.tm_sec = number(17, 2);
  if (parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60)
    return false;
  unixSeconds = static_cast<long long>(timegm(&parts));
  return true;
}

int TufReadRoot(const std::string& document, TufRoot& root, TufEnvelope* envelope,
                TufError& error) {
  Common common;
  if (int code = ReadCommon(document, "root", "root", common, envelope, error)) return code;
  Object s = common.signedPart;
  TufRoot parsed;
  parsed.version = common.version;
  parsed.expires = common.expires;
  parsed.specVersion = common.specVersion;
  parsed.consistentSnapshot = false;
  if (Has(s, "consistent_snapshot") &&
      !GetBool(s, "consistent_snapshot", parsed.consistentSnapshot))
    return Bad(error, "root", "consistent_snapshot is not true or false");
  Object keys, roles;
  if (!GetObject(s, "keys", keys) || !GetObject(s, "roles", roles))
    return Bad(error, "root", "no \"keys\" and \"roles\" objects");
  if (int code = ReadKeys(keys, "root", parsed.keys, error)) return code;
  std::vector<Member> members;
  tuf_detail::Members(roles, members);
  for (const Member& member : members) {
    std::string name(member.key);
    Object role;
    if (!AsObject(member.value, role))
      return Bad(error, "root", "the role " + name + " is not an object");
    if (int code = ReadRoleKeys(role, "root", name, parsed.roles[name], error)) return code;
  }
  for (const char* name : kTopLevelRoles)
    if (!parsed.roles.count(name)) return Bad(error, "root", std::string("no role ") + name);
  root = std::move(parsed);
  return TUF_OK;
}

int TufReadTimestamp(const std::string& document, TufTimestamp& timestamp, TufEnvelope* envelope,
                     TufError& error) {
  Common common;
  if (int code = ReadCommon(document, "timestamp", "timestamp", common, envelope, error))
    return code;
  Object meta;
  Value snapshot;
  if (!GetObject(common.signedPart, "meta", meta) ||
      !tuf_detail::Find(meta, "snapshot.json", snapshot))
    return Bad(error, "timestamp", "no \"meta\" entry of snapshot.json");
  TufTimestamp parsed;
  parsed.version = common.version;
  parsed.expires = common.expires;
  parsed.specVersion = common.specVersion;
  if (int code = ReadMetaFile(snapshot, "timestamp", "snapshot.json", parsed.snapshot, error))
    return code;
  timestamp = std::move(parsed);
  return TUF_OK;
}

int TufReadSnapshot(const std::string& document, TufSnapshot& snapshot, TufEnvelope* envelope,
                    TufError& error) {
  Common common;
  if (int code = ReadCommon(document, "snapshot", "snapshot", common, envelope, error)) return code;
  Object meta;
  if (!GetObject(common.signedPart, "meta", meta))
    return Bad(error, "snapshot", "no \"meta\" object");
  TufSnapshot parsed;
  parsed.version = common.version;
  parsed.expires = common.expires;
  parsed.specVersion = common.specVersion;
  std::vector<Member> members;
  tuf_detail::Members(meta, members);
  for (const Member& member : members) {
    std::string name(member.key);
    if (int code = ReadMetaFile(member.value, "snapshot", name, parsed.meta[name], error))
      return code;
  }
  snapshot = std::move(parsed);
  return TUF_OK;
}

namespace {

int ReadStrings(Object object, const char* field, const std::string& role, const std::string& name,
                std::vector<std::string>& values, TufError& error) {
  Array list;
  if (!GetArray(object, field, list))
    return Bad(error, role, "the " + std::string(field) + " of " + name + " is no list");
  for (Value item : list) {
    std::string_view text;
    if (item.get_string().get(text) != simdjson::SUCCESS)
      return Bad(error, role, "a " + std::string(field) + " entry of " + name + " is no text");
    values.emplace_back(text);
  }
  return TUF_OK;
}

int ReadDelegations(Object object, const std::string& role, TufTargets& targets, TufError& error) {
  Object keys;
  if (!GetObject(object, "keys", keys))
    return Bad(error, role, "the delegations have no \"keys\" object");
  if (int code = ReadKeys(keys, role, targets.delegationKeys, error)) return code;
  Array roles;
  Object succinct;
  bool hasRoles = GetArray(object, "roles", roles);
  bool hasSuccinct = GetObject(object, "succinct_roles", succinct);
  if (hasRoles == hasSuccinct)
    return Bad(error, role, "the delegations have not exactly one of roles and succinct_roles");
  if (hasSuccinct) {
    TufSuccinctRoles& bins = targets.succinctRoles;
    long long bits = 0;
    if (int code = ReadRoleKeys(succinct, role, "succinct_roles", bins.keys, error)) return code;
    if (!GetInteger(succinct, "bit_length", bits) || bits < 1 || bits > 32 ||
        !GetString(succinct, "name_prefix", bins.namePrefix))
      return Bad(error, role, "succinct_roles has no bit_length from 1 to 32 and name_prefix");
    bins.bitLength = static_cast<int>(bits);
    return TUF_OK;
  }
  std::set<std::string> names;
  for (Value value : roles) {
    TufDelegatedRole delegated;
    Object item;
    if (!AsObject(value, item) || !GetString(item, "name", delegated.name))
      return Bad(error, role, "a delegated role without a name");
    const std::string& name = delegated.name;
    for (const char* top : kTopLevelRoles)
      if (name == top) return Bad(error, role, "a delegated role is named " + name);
    if (!names.insert(name).second)
      return Bad(error, role, "two delegated roles are named " + name);
    if (int code = ReadRoleKeys(item, role, name, delegated.keys, error)) return code;
    if (!GetBool(item, "terminating", delegated.terminating))
      return Bad(error, role, "the delegated role " + name + " has no terminating flag");
    delegated.hasPaths = Has(item, "paths");
    delegated.hasHashPrefixes = Has(item, "path_hash_prefixes");
    if (delegated.hasPaths && delegated.hasHashPrefixes)
      return Bad(error, role,
                 "the delegated role " + name + " has both paths and path_hash_prefixes");
    if (delegated.hasPaths)
      if (int code = ReadStrings(item, "paths", role, name, delegated.paths, error)) return code;
    if (delegated.hasHashPrefixes)
      if (int code = ReadStrings(item, "path_hash_prefixes", role, name, delegated.pathHashPrefixes,
                                 error))
        return code;
    targets.delegations.push_back(std::move(delegated));
  }
  return TUF_OK;
}

}  // namespace

int TufReadTargets(const std::string& document, const std::string& role, TufTargets& targets,
                   TufEnvelope* envelope, TufError& error) {
  Common common;
  if (int code = ReadCommon(document, "targets", role, common, envelope, error)) return code;
  Object s = common.signedPart;
  TufTargets parsed;
  parsed.version = common.version;
  parsed.expires = common.expires;
  parsed.specVersion = common.specVersion;
  Object files;
  if (!GetObject(s, "targets", files)) return Bad(error, role, "no \"targets\" object");
  int code = TUF_OK;
  tuf_detail::ForEachMember(files, [&](std::string_view key, Value value) {
    std::string path(key);
    TufTargetFile file;
    Object entry;
    Value hashes, custom;
    if (!AsObject(value, entry) || !GetInteger(entry, "length", file.length) ||
        !tuf_detail::Find(entry, "hashes", hashes)) {
      code = Bad(error, role, "the target " + path + " has no length and hashes");
      return false;
    }
    if ((code = ReadHashes(hashes, role, path, file.hashes, error))) return false;
    if (tuf_detail::Find(entry, "custom", custom)) {
      if (custom.type() != simdjson::dom::element_type::OBJECT) {
        code = Bad(error, role, "the custom field of " + path + " is not an object");
        return false;
      }
      file.custom = Canonical(custom);
    }
    // In key order: each entry goes in at the end.
    parsed.targets.emplace_hint(parsed.targets.end(), std::move(path), std::move(file));
    return true;
  });
  if (code) return code;
  Value delegations;
  if (tuf_detail::Find(s, "delegations", delegations)) {
    Object object;
    if (!AsObject(delegations, object)) return Bad(error, role, "delegations is not an object");
    parsed.hasDelegations = true;
    if (int code = ReadDelegations(object, role, parsed, error)) return code;
  }
  targets = std::move(parsed);
  return TUF_OK;
}

int TufWriteRoot(const TufRoot& root, const std::vector<const TufPrivateKey*>& signers,
                 std::string& document, TufError& error) {
  Json s = CommonJson("root", root.specVersion, root.version, root.expires);
  s["consistent_snapshot"] = root.consistentSnapshot;
  s["keys"] = KeysJson(root.keys);
  Json roles = Json::object();
  for (const auto& [name, keys] : root.roles) roles[name] = RoleKeysJson(keys);
  s["roles"] = roles;
  return Sign(s, signers, document, error);
}

int TufWriteTimestamp(const TufTimestamp& timestamp,
                      const std::vector<const TufPrivateKey*>& signers, std::string& document,
                      TufError& error) {
  Json s = CommonJson("timestamp", timestamp.specVersion, timestamp.version, timestamp.expires);
  s["meta"] = {{"snapshot.json", MetaFileJson(timestamp.snapshot)}};
  return Sign(s, signers, document, error);
}

int TufWriteSnapshot(const TufSnapshot& snapshot, const std::vector<const TufPrivateKey*>& signers,
                     std::string& document, TufError& error) {
  Json s = CommonJson("snapshot", snapshot.specVersion, snapshot.version, snapshot.expires);
  Json meta = Json::object();
  for (const auto& [name, file] : snapshot.meta) meta[name] = MetaFileJson(file);
  s["meta"] = meta;
  return Sign(s, signers, document, error);
}

int TufWriteTargets(const TufTargets& targets, const std::vector<const TufPrivateKey*>& signers,
                    std::string& document, TufError& error) {
  Json s = CommonJson("targets", targets.specVersion, targets.version, targets.expires);
  Json files = Json::object();
  for (const auto& [path, file] : targets.targets) {
    Json entry = {{"length", file.length}, {"hashes", file.hashes}};
    if (!file.custom.empty()) {
      Json custom;
      if (!tuf_detail::ParseJson(file.custom, custom) || !custom.is_object())
        return TufFail(error, TUF_E_FORMAT, "the custom field of " + path + " is not an object");
      entry["custom"] = custom;
    }
    files[path] = entry;
  }
  s["targets"] = files;
  if (targets.hasDelegations) {
    Json delegations = {{"keys", KeysJson(targets.delegationKeys)}};
    if (targets.succinctRoles.bitLength > 0) {
      Json bins = RoleKeysJson(targets.succinctRoles.keys);
      bins["bit_length"] = targets.succinctRoles.bitLength;
      bins["name_prefix"] = targets.succinctRoles.namePrefix;
      delegations["succinct_roles"] = bins;
    } else {
      Json roles = Json::array();
      for (const TufDelegatedRole& role : targets.delegations) {
        Json entry = RoleKeysJson(role.keys);
        entry["name"] = role.name;
        entry["terminating"] = role.terminating;
        if (role.hasPaths) entry["paths"] = role.paths;
        if (role.hasHashPrefixes) entry["path_hash_prefixes"] = role.pathHashPrefixes;
        roles.push_back(entry);
      }
      delegations["roles"] = roles;
    }
    s["delegations"] = delegations;
  }
  return Sign(s, signers, document, error);
}

int TufCheckSignatures(const TufEnvelope& envelope, const std::map<std::string, TufKey>& keys,
                       const TufRoleKeys& role, const std::string& roleName, TufError& error) {
  std::set<std::string> roleKeys(role.keyids.begin(), role.keyids.end());
  std::set<std::string> signedBy;                           // key ids
  std::set<std::pair<std::string, std::string>> keyValues;  // one key under two ids counts once
  for (const TufSignature& signature : envelope.signatures) {
    if (!roleKeys.count(signature.keyid)) continue;
    auto key = keys.find(signature.keyid);
    if (key == keys.end()) continue;
    if (!TufVerify(key->second, signature.sig, envelope.signedCanonical)) continue;
    if (!keyValues.insert({key->second.keytype, key->second.publicValue}).second) continue;
    signedBy.insert(signature.keyid);
  }
  int valid = static_cast<int>(signedBy.size());
  if (valid >= role.threshold) return TUF_OK;
  TufFail(error, TUF_E_SIGNATURE,
          "the " + roleName + " metadata has " + std::to_string(valid) + " valid signature" +
              (valid == 1 ? "" : "s") + " of the " + std::to_string(role.threshold) +
              " its threshold requires");
  error.role = roleName;
  error.threshold = role.threshold;
  error.valid = valid;
  return TUF_E_SIGNATURE;
}

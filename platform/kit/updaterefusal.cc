/*
 * Writes a refusal's fields through a JsonWriter in a fixed order; an empty kind gives the bare
 * word null instead of an object.
 */
#include "platform/kit/updaterefusal.h"

#include "platform/kit/jsonwriter.h"

UpdateRefusal ProductRefusal(const std::string& detail) {
  UpdateRefusal refusal;
  refusal.kind = REFUSAL_PRODUCT;
  refusal.detail = detail;
  return refusal;
}

std::string RefusalJson(const UpdateRefusal& refusal) {
  if (refusal.kind.empty()) return "null";
  JsonWriter json;
  json.BeginObject();
  json.Key("kind");
  json.String(refusal.kind);
  json.Key("role");
  if (refusal.role.empty())
    json.Null();
  else
    json.String(refusal.role);
  json.Key("detail");
  json.String(refusal.detail);
  // Unlike role, whose key stays with a null value, an empty expires drops its key.
  if (!refusal.expires.empty()) {
    json.Key("expires");
    json.String(refusal.expires);
  }
  // The facts that the check gives; -1 is none.
  for (const auto& [name, value] : {std::pair<const char*, long long>{"version", refusal.version},
                                    {"trusted", refusal.trusted},
                                    {"threshold", refusal.threshold},
                                    {"valid", refusal.valid}}) {
    // Zero is a fact: valid 0 is written as "valid":0, while the default -1 leaves the key out.
    if (value < 0) continue;
    json.Key(name);
    json.Number(value);
  }
  json.EndObject();
  return json.text;
}

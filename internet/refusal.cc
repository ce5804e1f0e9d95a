/*
 * Converts update failures into a common UpdateRefusal and writes that as JSON. A refusal starts
 * either from a TufError, whose code selects the kind, or from a plain cause text. Both leave
 * fields they don't set at their defaults, and RefusalJson relies on negative numbers to mean "not
 * given".
 */
#include "internet/refusal.h"

#include "platform/kit/jsontext.h"

UpdateRefusal RefusalOfTufError(const TufError& error) {
  UpdateRefusal refusal;
  switch (error.code) {
    case TUF_E_EXPIRED:
      refusal.kind = REFUSAL_EXPIRED;
      break;
    case TUF_E_ROLLBACK:
      refusal.kind = REFUSAL_ROLLBACK;
      break;
    case TUF_E_VERSION:
      refusal.kind = REFUSAL_VERSION;
      break;
    case TUF_E_SIGNATURE:
      refusal.kind = REFUSAL_SIGNATURE;
      break;
    case TUF_E_TOO_LONG:
      refusal.kind = REFUSAL_TOO_LONG;
      break;
    case TUF_E_HASH:
      refusal.kind = REFUSAL_HASH;
      break;
    case TUF_E_FORMAT:
      refusal.kind = REFUSAL_FORMAT;
      break;
    case TUF_E_NO_TARGET:
      refusal.kind = REFUSAL_NO_TARGET;
      break;
    default:
      // An unlisted code returns the refusal as constructed, without the error's role, message or
      // numbers.
      return refusal;
  }
  refusal.role = error.role;
  refusal.detail = error.message;
  refusal.expires = error.expires;
  refusal.version = error.version;
  refusal.trusted = error.trusted;
  refusal.threshold = error.threshold;
  refusal.valid = error.valid;
  return refusal;
}

UpdateRefusal ProductRefusal(const std::string& cause) {
  UpdateRefusal refusal;
  refusal.kind = REFUSAL_PRODUCT;
  refusal.detail = cause;
  return refusal;
}

// An empty role is written as null, while a negative number drops its key entirely. Zero counts as
// given: valid 0 yields "valid":0.
std::string RefusalJson(const UpdateRefusal& refusal) {
  std::string json = "{\"kind\":" + JsonString(refusal.kind);
  json += ",\"role\":" + (refusal.role.empty() ? std::string("null") : JsonString(refusal.role));
  json += ",\"detail\":" + JsonString(refusal.detail);
  if (refusal.expires >= 0) json += ",\"expires\":" + JsonString(TufTimeText(refusal.expires));
  if (refusal.version >= 0) json += ",\"version\":" + std::to_string(refusal.version);
  if (refusal.trusted >= 0) json += ",\"trusted\":" + std::to_string(refusal.trusted);
  if (refusal.threshold >= 0) json += ",\"threshold\":" + std::to_string(refusal.threshold);
  if (refusal.valid >= 0) json += ",\"valid\":" + std::to_string(refusal.valid);
  return json + "}";
}

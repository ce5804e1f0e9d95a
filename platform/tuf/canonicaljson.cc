#include "platform/tuf/canonicaljson.h"

#include "platform/tuf/detail/json.h"

namespace tuf_detail {

bool ParseJson(const std::string& text, Json& json) {
  // allow_exceptions = false: a parse error gives a "discarded" value.
  json = Json::parse(text, nullptr, false);
  return !json.is_discarded();
}

namespace {

void AppendString(const std::string& text, std::string& out) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

bool AppendCanonical(const Json& json, std::string& out) {
  switch (json.type()) {
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += json.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      out += std::to_string(json.get<long long>());
      return true;
    case Json::value_t::number_unsigned:
      out += std::to_string(json.get<unsigned long long>());
      return true;
    case Json::value_t::string:
      AppendString(json.get_ref<const std::string&>(), out);
      return true;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : json) {
        if (!first) out += ',';
        first = false;
        if (!AppendCanonical(item, out)) return false;
      }
      out += ']';
      return true;
    }
    case Json::value_t::object: {
      // The object type keeps its keys in a std::map: byte order, as the
      // canonical form wants.
      out += '{';
      bool first = true;
      for (auto it = json.begin(); it != json.end(); ++it) {
        if (!first) out += ',';
        first = false;
        AppendString(it.key(), out);
        out += ':';
        if (!AppendCanonical(it.value(), out)) return false;
      }
      out += '}';
      return true;
    }
    default:  // floating-point numbers, binary values
      return false;
  }
}

bool GetString(const Json& object, const char* name, std::string& value) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return false;
  value = it->get<std::string>();
  return true;
}

bool GetInteger(const Json& object, const char* name, long long& value) {
  auto it = object.find(name);
  if (it == object.end()) return false;
  if (it->is_number_unsigned()) {
    unsigned long long v = it->get<unsigned long long>();
    if (v > static_cast<unsigned long long>(INT64_MAX)) return false;
    value = static_cast<long long>(v);
    return true;
  }
  if (it->is_number_integer()) {
    value = it->get<long long>();
    return value >= 0;
  }
  return false;
}

bool GetBool(const Json& object, const char* name, bool& value) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) return false;
  value = it->get<bool>();
  return true;
}

const Json* GetObject(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

const Json* GetArray(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_array()) return nullptr;
  return &*it;
}

}  // namespace tuf_detail

int TufCanonicalJson(const std::string& json, std::string& canonical, TufError& error) {
  tuf_detail::Json value;
  if (!tuf_detail::ParseJson(json, value))
    return TufFail(error, TUF_E_FORMAT, "the text is not JSON");
  canonical.clear();
  if (!tuf_detail::AppendCanonical(value, canonical))
    return TufFail(error, TUF_E_FORMAT, "the JSON holds a number that is not an integer");
  return TUF_OK;
}

/*
 * Turns JSON into its canonical text by two routes: one for an nlohmann Json that is being built,
 * one for a simdjson document that was read. Both walk the value recursively, append to one string
 * and share AppendString for strings and keys. TufCanonicalJson takes the simdjson route, where
 * objects pass through ForEachMember, which sorts members that are not yet in order. The field
 * readers rest on Find, so that a read and the canonical text agree on the value of a repeated
 * key. When an append returns false, out holds a partial text that the caller must discard.
 */
#include "platform/tuf/canonicaljson.h"

#include <algorithm>
#include <cstring>

#include "platform/tuf/detail/json.h"

namespace tuf_detail {

bool ParseDocument(const std::string& text, Document& document) {
  // The tree lives in buffers of the parser, so parsing into the same Document again invalidates
  // the values and string views taken from it before.
  return document.parser.parse(text).get(document.root) == simdjson::SUCCESS;
}

bool ParseJson(const std::string& text, Json& json) {
  // allow_exceptions = false: a parse error gives a "discarded" value.
  json = Json::parse(text, nullptr, false);
  return !json.is_discarded();
}

namespace {

// The text between quotes, with only '"' and '\' escaped: every other byte
// (control characters and UTF-8 included) stands for itself.
void AppendString(std::string_view text, std::string& out) {
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '"' && text[i] != '\\') continue;
    out.append(text, start, i - start);
    out += '\\';
    // The next run starts at the special character itself, so it is copied along with what
    // follows: a"b gives the run a, a backslash, then the run "b.
    start = i;
  }
  out.append(text, start, std::string_view::npos);
  out += '"';
}

}  // namespace

// A discarded value, as ParseJson leaves after an error, ends in the default case and gives false.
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
    // Read as unsigned, so that numbers from 2^63 to 2^64 - 1 keep their value instead of turning
    // negative.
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

// The strict comparison also fails on equal neighbours: a, b, b stops at the second b, which sends
// ForEachMember to the sorting path. string_view compares bytes as unsigned, so UTF-8 bytes from
// 0x80 come after ASCII. An empty object is in order.
bool InOrder(Object object) {
  std::string_view last;
  bool first = true;
  for (simdjson::dom::key_value_pair field : object) {
    if (!first && !(last < field.key)) return false;
    last = field.key;
    first = false;
  }
  return true;
}

void Members(Object object, std::vector<Member>& members) {
  members.clear();
  // The size serves only as a hint: simdjson caps the count it stores, and push_back grows the
  // vector beyond it.
  members.reserve(object.size());
  for (simdjson::dom::key_value_pair field : object) members.push_back({field.key, field.value});
  // Stable: of a key given twice, the later stays the later, and is kept.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Keeps the last of each run of equal keys: b:1, a:0, b:3 is sorted to a:0, b:1, b:3, and b:1 is
  // skipped because its right neighbour has the same key. kept never overtakes it, so no member is
  // overwritten before it is read.
  auto kept = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (std::next(it) != members.end() && std::next(it)->key == it->key) continue;
    *kept++ = *it;
  }
  members.erase(kept, members.end());
}

// The parser refuses documents nested beyond its depth limit, which bounds the recursion here too.
bool AppendCanonical(Value value, std::string& out) {
  // Each value is read as the type it has: no read can fail.
  switch (value.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      out += "null";
      return true;
    case simdjson::dom::element_type::BOOL:
      out += value.get_bool().value_unsafe() ? "true" : "false";
      return true;
    case simdjson::dom::element_type::INT64:
      out += std::to_string(value.get_int64().value_unsafe());
      return true;
    case simdjson::dom::element_type::UINT64:
      out += std::to_string(value.get_uint64().value_unsafe());
      return true;
    case simdjson::dom::element_type::STRING:
      AppendString(value.get_string().value_unsafe(), out);
      return true;
    case simdjson::dom::element_type::ARRAY: {
      Array array = value.get_array().value_unsafe();
      out += '[';
      bool first = true;
      for (Value item : array) {
        if (!first) out += ',';
        first = false;
        if (!AppendCanonical(item, out)) return false;
      }
      out += ']';
      return true;
    }
    case simdjson::dom::element_type::OBJECT: {
      Object object = value.get_object().value_unsafe();
      return AppendCanonical(object, out);
    }
    default:  // floating-point numbers
      return false;
  }
}

bool AppendCanonical(Object object, std::string& out) {
  out += '{';
  bool first = true;
  // The first member without a canonical form ends the walk, and its false comes back as whole.
  // The closing brace is appended even then, so the text counts only when the result is true.
  bool whole = ForEachMember(object, [&](std::string_view key, Value value) {
    if (!first) out += ',';
    first = false;
    AppendString(key, out);
    out += ':';
    return AppendCanonical(value, out);
  });
  out += '}';
  return whole;
}

// The key is compared with the unescaped field name, so an escaped spelling in the document
// matches as well. value stays untouched when the key is absent.
bool Find(Object object, const char* name, Value& value) {
  // The last of a key given twice, as Members keeps it.
  bool found = false;
  std::string_view key(name);
  for (simdjson::dom::key_value_pair field : object) {
    if (field.key != key) continue;
    value = field.value;
    found = true;
  }
  return found;
}

bool Has(Object object, const char* name) {
  Value ignored;
  return Find(object, name, ignored);
}

bool GetString(Object object, const char* name, std::string& value) {
  Value found;
  std::string_view text;
  if (!Find(object, name, found) || found.get_string().get(text) != simdjson::SUCCESS) return false;
  // Copies the text out of the parser's buffer, so value outlives the Document, unlike the values
  // Find, GetObject and GetArray hand back.
  value.assign(text);
  return true;
}

// 9223372036854775807 passes; 9223372036854775808 has the type UINT64, 5.0 is a floating-point
// number and -1 fails the sign test. value changes only on success.
bool GetInteger(Object object, const char* name, long long& value) {
  Value found;
  int64_t number = 0;
  // UINT64 holds only numbers above 2^63 - 1.
  if (!Find(object, name, found) || found.type() != simdjson::dom::element_type::INT64 ||
      found.get_int64().get(number) != simdjson::SUCCESS || number < 0)
    return false;
  value = number;
  return true;
}

bool GetBool(Object object, const char* name, bool& value) {
  Value found;
  return Find(object, name, found) && found.get_bool().get(value) == simdjson::SUCCESS;
}

bool GetObject(Object object, const char* name, Object& value) {
  Value found;
  return Find(object, name, found) && found.get_object().get(value) == simdjson::SUCCESS;
}

bool GetArray(Object object, const char* name, Array& value) {
  Value found;
  return Find(object, name, found) && found.get_array().get(value) == simdjson::SUCCESS;
}

}  // namespace tuf_detail

int TufCanonicalJson(const std::string& json, std::string& canonical, TufError& error) {
  tuf_detail::Document document;
  if (!tuf_detail::ParseDocument(json, document))
    return TufFail(error, TUF_E_FORMAT, "the text is not JSON");
  // Cleared only once the text has parsed: after a syntax error canonical still holds what the
  // caller had in it.
  canonical.clear();
  if (!tuf_detail::AppendCanonical(document.root, canonical))
    return TufFail(error, TUF_E_FORMAT, "the JSON holds a number that is not an integer");
  return TUF_OK;
}

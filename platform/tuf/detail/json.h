// The library's own access to JSON, kept out of the public headers:
// documents are read with simdjson (one pass, no value allocated per
// node) and written with nlohmann-json; both give the canonical form, and
// checked reads of the fields metadata is made of.  A key given twice in
// an object counts with its last value only, in the canonical form and in
// every read, so that what is checked is always what was signed.
#pragma once

#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tuf_detail {

using Json = nlohmann::json;           // a value the library writes
using Value = simdjson::dom::element;  // a value of a document read
using Object = simdjson::dom::object;
using Array = simdjson::dom::array;

// A document read: its values live as long as it does, where it was parsed.
struct Document {
  simdjson::dom::parser parser;
  Value root;
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

// Parses text into document; false when it is not one JSON value in UTF-8.
bool ParseDocument(const std::string& text, Document& document);
// The same into a value to write; false (json discarded) when it is not.
bool ParseJson(const std::string& text, Json& json);

// Appends the canonical form of a value to out; false when it holds a
// floating-point number.
bool AppendCanonical(const Json& json, std::string& out);
bool AppendCanonical(Value value, std::string& out);
bool AppendCanonical(Object object, std::string& out);

// The members of object in byte order of their keys, each key once.
struct Member {
  std::string_view key;
  Value value;
};
void Members(Object object, std::vector<Member>& members);

// True when object's keys come in strictly rising byte order (as every
// canonical or sorted writer gives them): its members are then already
// in that order, each key once.
bool InOrder(Object object);

// Calls visit(key, value) for the members of object as Members gives
// them, until it returns false; false then.
template <typename Visit>
bool ForEachMember(Object object, Visit visit) {
  if (InOrder(object)) {
    for (simdjson::dom::key_value_pair field : object)
      if (!visit(field.key, field.value)) return false;
    return true;
  }
  std::vector<Member> members;
  Members(object, members);
  for (const Member& member : members)
    if (!visit(member.key, member.value)) return false;
  return true;
}

// Checked field reads: false when the field is absent or of another type.
// Integers must be whole numbers from 0 to 2^63 - 1.
bool Find(Object object, const char* name, Value& value);
bool Has(Object object, const char* name);
bool GetString(Object object, const char* name, std::string& value);
bool GetInteger(Object object, const char* name, long long& value);
bool GetBool(Object object, const char* name, bool& value);
bool GetObject(Object object, const char* name, Object& value);
bool GetArray(Object object, const char* name, Array& value);

}  // namespace tuf_detail

// The library's own access to parsed JSON values (nlohmann-json), kept out
// of the public headers: parsing without exceptions, the canonical form of
// a parsed value, and checked reads of the fields metadata is made of.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tuf_detail {

using Json = nlohmann::json;

// Parses text; false (json discarded) when it is not one JSON value.
bool ParseJson(const std::string& text, Json& json);

// Appends the canonical form of json to out; false when json holds a
// floating-point number.
bool AppendCanonical(const Json& json, std::string& out);

// Checked field reads: false when the field is absent or of another type.
// Integers must be whole numbers from 0 to 2^63 - 1.
bool GetString(const Json& object, const char* name, std::string& value);
bool GetInteger(const Json& object, const char* name, long long& value);
bool GetBool(const Json& object, const char* name, bool& value);
const Json* GetObject(const Json& object, const char* name);
const Json* GetArray(const Json& object, const char* name);

}  // namespace tuf_detail

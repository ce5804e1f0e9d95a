/*
 * Appends JSON to text as the calls come, with no tree kept in memory. Each value first passes
 * through BeforeValue, which settles the comma from a stack with one flag per open object or
 * array. Every End call must match an earlier Begin, since it pops that stack.
 */
#include "platform/kit/jsonwriter.h"

#include <nlohmann/json.hpp>

#include "platform/kit/jsontext.h"

void JsonWriter::BeforeValue() {
  // The comma of a member is written by its Key, so the value after the colon takes none: in
  // {"a":1,"b":2} the comma comes from Key("b").
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!needsComma_.empty()) {
    if (needsComma_.back()) text += ',';
    needsComma_.back() = true;
  }
}

void JsonWriter::BeginObject() {
  BeforeValue();
  text += '{';
  needsComma_.push_back(false);
}

void JsonWriter::EndObject() {
  needsComma_.pop_back();
  text += '}';
}

void JsonWriter::BeginArray() {
  BeforeValue();
  text += '[';
  needsComma_.push_back(false);
}

void JsonWriter::EndArray() {
  needsComma_.pop_back();
  text += ']';
}

void JsonWriter::Key(const char* name) {
  BeforeValue();
  text += JsonString(name);
  text += ':';
  afterKey_ = true;
}

void JsonWriter::String(const std::string& value) {
  BeforeValue();
  text += JsonString(value);
}

void JsonWriter::Number(long long value) {
  BeforeValue();
  text += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  text += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  text += "null";
}

bool JsonWriter::Raw(const std::string& json) {
  if (!nlohmann::json::accept(json)) {
    Null();
    return false;
  }
  BeforeValue();
  text += json;
  return true;
}

bool JsonIsObject(const std::string& text) {
  if (!nlohmann::json::accept(text)) return false;
  return nlohmann::json::parse(text).is_object();
}

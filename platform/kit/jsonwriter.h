// A JSON document written value by value, so that no program joins JSON
// text by hand: commas and nesting by the writer, strings by the kit's one
// quoting rule (JsonString), and a value copied from a file only when it
// parses as JSON.
//   JsonWriter json;
//   json.BeginObject();
//   json.Key("version");  json.String("1.2");
//   json.EndObject();     // json.text is {"version":"1.2"}
#pragma once

#include <string>
#include <vector>

struct JsonWriter {
  std::string text;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the object being written.
  void Key(const char* name);
  void String(const std::string& value);
  void Number(long long value);
  void Bool(bool value);
  void Null();
  // json as the next value when it is one whole JSON value; else null is
  // written and false returned.
  bool Raw(const std::string& json);

 private:
  // Per open object or array: whether the next value needs a comma.
  std::vector<bool> needsComma_;
  bool afterKey_ = false;
  void BeforeValue();
};

// True when text is one JSON object (a record line of vx2karv.jsonl).
bool JsonIsObject(const std::string& text);

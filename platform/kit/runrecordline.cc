/*
 * Builds one JSON record as text while fields notes which texts were not UTF-8. Begin must run
 * first, because it opens the object the member calls write into, and End closes that object, so
 * no member can follow it.
 */
#include "platform/kit/runrecordline.h"

#include "platform/kit/identity.h"

void RunRecordLine::Begin(const std::string& time, const std::string& action, const char* program) {
  json = JsonWriter();
  json.BeginObject();
  Text("time", time);
  Text("host", HostName());
  Text("user", UserName());
  Text("kit_version", VXKIT_VERSION);
  Text("action", action);
  if (program != nullptr) Text("program", program);
}

void RunRecordLine::Text(const char* name, const std::string& value) {
  // Quoted lists the field for latin1; the writer quotes by the same rule.
  fields.Quoted(name, value);
  json.Key(name);
  json.String(value);
}

void RunRecordLine::TextOrNull(const char* name, const std::string& value) {
  if (value.empty())
    Json(name, "null");
  else
    Text(name, value);
}

void RunRecordLine::Number(const char* name, long long value) {
  json.Key(name);
  json.Number(value);
}

void RunRecordLine::Bool(const char* name, bool value) {
  json.Key(name);
  json.Bool(value);
}

void RunRecordLine::Json(const char* name, const std::string& value) {
  json.Key(name);
  json.Raw(value);
}

std::string RunRecordLine::End(const UpdateRefusal& refusal) {
  if (!refusal.kind.empty()) {
    // RefusalJson writes the detail by the same quoting rule.
    fields.Quoted("refusal.detail", refusal.detail);
    Json("refusal", RefusalJson(refusal));
  }
  // This comes after the refusal, whose detail may add a name to the list. fields.latin1 holds
  // only the inside of the array, hence the brackets.
  if (!fields.latin1.empty()) Json("latin1", "[" + fields.latin1 + "]");
  json.EndObject();
  return json.text + "\n";
}

#include "platform/kit/runrecordline.h"

#include "platform/kit/identity.h"

void RunRecordLine::Begin(const std::string& time, const std::string& action, const char* program) {
  text = "{\"time\":" + fields.Quoted("time", time);
  Text("host", HostName());
  Text("user", UserName());
  Text("kit_version", VXKIT_VERSION);
  Text("action", action);
  if (program != nullptr) Text("program", program);
}

void RunRecordLine::Text(const char* name, const std::string& value) {
  Json(name, fields.Quoted(name, value));
}

void RunRecordLine::TextOrNull(const char* name, const std::string& value) {
  if (value.empty())
    Json(name, "null");
  else
    Text(name, value);
}

void RunRecordLine::Number(const char* name, long long value) { Json(name, std::to_string(value)); }

void RunRecordLine::Bool(const char* name, bool value) { Json(name, value ? "true" : "false"); }

void RunRecordLine::Json(const char* name, const std::string& json) {
  text += ",\"";
  text += name;
  text += "\":" + json;
}

std::string RunRecordLine::End(const UpdateRefusal& refusal) {
  std::string line = text;
  if (!refusal.kind.empty()) {
    // RefusalJson writes the detail by the same quoting rule.
    fields.Quoted("refusal.detail", refusal.detail);
    line += ",\"refusal\":" + RefusalJson(refusal);
  }
  if (!fields.latin1.empty()) line += ",\"latin1\":[" + fields.latin1 + "]";
  return line + "}\n";
}

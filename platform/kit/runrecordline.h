// The layout that every JSON run record of the kit shares, written in this
// one place: a record opens with time, host, user, kit_version, action and
// program, the program's own members follow in the order it adds them,
// and it closes with refusal (only for a refused update) and latin1 (only
// when a text held bytes that are not UTF-8).  One object on one line.
//   RunRecordLine record;
//   record.Begin(IsoLocalTime(), "fetch", "vxfetch");
//   record.Text("update", "v4/vx401");
//   std::string line = record.End(refusal);  // {"time":…,"update":"v4/vx401"}\n
#pragma once

#include <string>

#include "platform/kit/jsonwriter.h"
#include "platform/kit/runrecordfile.h"
#include "platform/kit/updaterefusal.h"

struct RunRecordLine {
  RunRecordFields fields;  // the texts written so far, for latin1
  JsonWriter json;         // the record so far, its object still open

  // Opens the record with time, the host, the user, the kit's version,
  // action and, unless program is null, program.
  void Begin(const std::string& time, const std::string& action, const char* program);
  // One member: a text (its name listed in latin1 when it is not UTF-8), a
  // text that is null when empty, a number, a boolean, or a value written
  // as JSON already (fields.Level, "null").
  void Text(const char* name, const std::string& value);
  void TextOrNull(const char* name, const std::string& value);
  void Number(const char* name, long long value);
  void Bool(const char* name, bool value);
  void Json(const char* name, const std::string& value);
  // Closes the record: refusal when refusal.kind is set (its detail counted
  // for latin1 as any text), latin1 when a text needs it, and the line end.
  std::string End(const UpdateRefusal& refusal);
};

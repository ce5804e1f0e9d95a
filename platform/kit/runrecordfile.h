// Where a run's records go, one rule for every program of the kit: the
// update log vx2karv.log, and beside it vx2karv.jsonl, to which each run's
// JSON record is appended in one write so that runs at once never
// interleave.
#pragma once

#include <string>

// The name of the update log file.
#define UPDATE_LOG_NAME "vx2karv.log"

// The log's full name: vx2karv.log from the current directory or DPATH,
// else one that exists beside the program (the kit's bin directory), else
// the setting UpdateLog, else vx2karv.log in the kit's log directory.  A
// name that does not fit a 260-byte path is never cut: the log is then
// vx2karv.log in the current directory.
std::string LocateUpdateLog();

// The name of the JSON twin of the log at logPath: vx2karv.jsonl beside it.
std::string JsonRecordPath(const std::string& logPath);

// Appends the line (one record with its line end) to path; false with
// errno set when it could not.
bool AppendRunRecord(const std::string& path, const std::string& line);

// Appends the record line to vx2karv.jsonl beside the update log as
// LocateUpdateLog finds it; *path (when given) gets that file's name.  A
// record that cannot be added is said in one line on standard error,
// under program's name, and false returned with errno set.
bool AddRunRecord(const char* program, const std::string& line, std::string* path = nullptr);

// The text fields of one record, quoted; those whose text was not valid
// UTF-8 (written as their Latin-1 reading) are listed for the record's
// "latin1" member, so that a reader knows which texts to take back.
struct RunRecordFields {
  std::string latin1;  // the listed fields' names, quoted, comma-separated
  std::string Quoted(const std::string& field, const std::string& text);
  // A level as {"version":…,"karv":…,"language":…}, or null when unknown;
  // its fields are listed as name.version, name.karv, name.language.
  std::string Level(const std::string& name, bool known, const std::string& version,
                    const std::string& karv, const std::string& language);
};

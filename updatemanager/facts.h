// vxfix --facts: what the kit knows of this host as one JSON document on
// standard output, read by the kit's own rules so that no other tool reads
// the kit's files: the settings in effect, the product's level, its
// backups, the last JSON record, the level of each Code Server given and
// where each file name asked for is found in the product and in each.
// A missing product or Code Server is a fact; a thing that cannot be read
// is a fault, named in the document and on standard error.
#pragma once

#include <string>
#include <vector>

// Exit statuses of --facts: every fact read; some fault (a settings fault
// included) was named; the command line was refused.
#define FACTS_STATUS_OK 0
#define FACTS_STATUS_FAULT 1

// Writes the document for the Code Server directories and file names given
// to standard output; FACTS_STATUS_OK or FACTS_STATUS_FAULT.
int PrintKitFacts(const std::vector<std::string>& codeServers,
                  const std::vector<std::string>& fileNames = {});

// Local names of downloads, matched without regard to case as the kit's
// file calls match them (platform/kit/nameresolve.h), without reading the
// target directory again for every new file: the names of the directory
// that downloads go to are read once and kept, together with the files the
// service itself puts there, while nobody else changes the directory (its
// identity and modification time stay those last seen after the service's
// own changes).  Safe to call from every thread.
#pragma once

#include <string>

// As ResolveName: the name as given when it exists, else its directory
// resolved and the last component matched case-blind (first match in byte
// order), or kept as given.  False when the name does not fit 260 bytes.
bool ResolveDownloadName(const char* name, std::string& resolved);

// Notes that the service has just changed the directory of path (a
// temporary made or removed there); with created, that path now exists.
void NoteDownloadChange(const std::string& path, bool created);

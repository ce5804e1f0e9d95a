// Whether B05.ZIP may be unpacked while other package zips are refreshed.
// B05.ZIP writes straight into the Code Server directory, so it runs beside
// them only when its entry table shows that none of its files can land on
// a file that they read or write; otherwise it waits for them or they for it.
#pragma once

#include <string>
#include <vector>

// The names of the files that B05.ZIP at path writes into the Code Server
// directory (each entry's last name component, directory entries
// included); false when its entry table cannot be read, and then nothing
// is known about them.
bool ReadDirectNames(const std::string& path, std::vector<std::string>& names);

// True when none of names (from ReadDirectNames) is, without regard to
// case, the name of one of zips (the package zips refreshed beside it: it
// would replace their Code Server zip, or their package zip should the
// package lie in the Code Server directory), nor a name of the kind the
// zip tools give the temporaries they write beside a zip or file (the
// names that the removal of leftovers knows).
bool MayRunBeside(const std::vector<std::string>& names, const std::vector<std::string>& zips);

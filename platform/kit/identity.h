// Who and where a run is, for the records the kit writes: the host name,
// the user name and the local time in ISO 8601 with its zone.
#pragma once

#include <ctime>
#include <string>

// The host name; "unknown" when the system gives none.
std::string HostName();
// The name of the real user, else the user id in decimal.
std::string UserName();
// The current local time as "2026-12-22T18:04:05+01:00".
std::string IsoLocalTime();
// The same for a time of the system clock (a file's modification time).
std::string IsoLocalTimeOf(std::time_t when);

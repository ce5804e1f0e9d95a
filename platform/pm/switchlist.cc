// The Window List: entries by handle, and what choosing one does.
#include "platform/pm/switchlist.h"

#include <cstring>
#include <map>

#include "platform/pm/pmprivate.h"

namespace {

// Keeps a copy of each switch entry under its own handle, in one map shared by the calls below.
// Entries are not tied to the life of their window, so WinSwitchToProgram looks the window up
// again before handing it to PmAdjustAndApply. The map has no lock.
std::map<HSWITCH, SWCNTRL>& Entries() {
  static std::map<HSWITCH, SWCNTRL> entries;
  return entries;
}

}  // namespace

HSWITCH WinAddSwitchEntry(PSWCNTRL pswctl) {
  if (pswctl == nullptr || PmFindWindow(pswctl->hwnd) == nullptr) return 0;
  SWCNTRL entry = *pswctl;
  entry.szSwtitle[sizeof entry.szSwtitle - 1] = '\0';
  if (std::strlen(entry.szSwtitle) > 63) entry.szSwtitle[63] = '\0';
  HSWITCH handle = PmNewHandle();
  Entries()[handle] = entry;
  return handle;
}

ULONG WinRemoveSwitchEntry(HSWITCH hsw) { return Entries().erase(hsw) != 0 ? 0 : 1; }

HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid) {
  for (const auto& [handle, entry] : Entries())
    if (entry.hwnd == hwnd) return handle;
  return 0;
}

ULONG WinQuerySwitchEntry(HSWITCH hsw, PSWCNTRL pswctl) {
  auto it = Entries().find(hsw);
  if (it == Entries().end() || pswctl == nullptr) return 1;
  *pswctl = it->second;
  return 0;
}

ULONG WinSwitchToProgram(HSWITCH hsw) {
  auto it = Entries().find(hsw);
  if (it == Entries().end()) return 1;
  PMWINDOW* window = PmFindWindow(it->second.hwnd);
  if (window == nullptr) return 1;
  SWP swp;
  WinQueryWindowPos(window->hwnd, &swp);
  // Replacing fl drops SWP_MOVE, SWP_SIZE and SWP_MINIMIZE: the procedure can read the present
  // position, but it is not applied again.
  swp.fl = SWP_RESTORE | SWP_SHOW | SWP_ACTIVATE;
  return PmAdjustAndApply(window, &swp) ? 0 : 1;
}

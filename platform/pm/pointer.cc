// Pointers: the program's pointer resources as Qt icons, by handle.
#include "platform/pm/pointer.h"

#include <QIcon>
#include <QPixmap>
#include <map>

#include "platform/pm/pmprivate.h"

namespace {

std::map<HPOINTER, QIcon>& Pointers() {
  static std::map<HPOINTER, QIcon> pointers;
  return pointers;
}

// Scans in table order, skipping null entries; if an id occurs twice, the first one wins.
const POINTERRESOURCE* FindPointer(ULONG id) {
  for (ULONG i = 0; i < ProgramResources.cPointers; ++i) {
    const POINTERRESOURCE* candidate = ProgramResources.pointers[i];
    if (candidate != nullptr && candidate->id == id) return candidate;
  }
  return nullptr;
}

}  // namespace

HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idPtr) {
  if (!PmOnWindowThread() || hmod != 0) return 0;
  const POINTERRESOURCE* resource = FindPointer(idPtr);
  if (resource == nullptr || resource->xpm == nullptr) return 0;
  QPixmap pixmap(resource->xpm);
  // An image that cannot be read leaves a null pixmap; returning before PmNewHandle means no
  // handle is issued for it.
  if (pixmap.isNull()) return 0;
  HPOINTER handle = PmNewHandle();
  Pointers()[handle] = QIcon(pixmap);
  return handle;
}

// An unknown or already destroyed handle erases nothing and gives FALSE.
BOOL WinDestroyPointer(HPOINTER hptr) { return Pointers().erase(hptr) != 0 ? TRUE : FALSE; }

// Leaves icon untouched when the handle is unknown; otherwise the caller gets its own QIcon, which
// outlives WinDestroyPointer.
bool PmPointerIcon(HPOINTER hptr, QIcon* icon) {
  auto it = Pointers().find(hptr);
  if (it == Pointers().end()) return false;
  *icon = it->second;
  return true;
}

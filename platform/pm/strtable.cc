/*
 * Finds a program string by scanning ProgramResources for its id and copies it, cut to fit, into
 * the caller's buffer. Anchor handles are a running count starting at 1, with no state behind
 * them.
 */
#include "platform/pm/strtable.h"

#include <atomic>
#include <cstring>

#include "platform/pm/resource.h"

static std::atomic<ULONG> anchorCount{0};

static const char* FindString(ULONG id) {
  for (ULONG i = 0; i < ProgramResources.cStrings; ++i)
    if (ProgramResources.strings[i].id == id) return ProgramResources.strings[i].text;
  return nullptr;
}

HAB WinInitialize(ULONG flOptions) { return static_cast<HAB>(++anchorCount); }

BOOL WinTerminate(HAB hab) { return hab != 0 ? TRUE : FALSE; }

LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
  if (pchBuffer == nullptr || cchMax <= 0) return 0;
  pchBuffer[0] = '\0';
  if (hmod != 0) return 0;
  const char* text = FindString(id);
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  // One byte is kept for the terminator: with cchMax 5, "Cancel" is stored as "Canc" and 4 is
  // returned.
  if (length > static_cast<size_t>(cchMax - 1)) length = cchMax - 1;
  std::memcpy(pchBuffer, text, length);
  pchBuffer[length] = '\0';
  return static_cast<LONG>(length);
}

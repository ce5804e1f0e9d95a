/*
 * Looks up entry points in modules loaded at run time and builds texts that the caller must free.
 * LoadEntry fills a module handle on first use and later lookups share it; MakeAnonymousPassword
 * frees its own handle, while DeferFtpSyncs leaves the handle to its caller. FtpErrorMessage needs
 * no module, only the program's string table.
 */
#include "common/ftpbinding.h"

#include <cstdio>
#include <cstring>

#include "platform/kit/settings.h"
#include "platform/pm/strtable.h"

// The password and the texts are built in buffers of these sizes.
static const size_t kPasswordSize = 1024;
static const size_t kHostNameSize = 1024;
static const size_t kDomainSize = 256;  // room of defdname in the record
static const LONG kStringSize = 255;    // string table text with terminator

static char* NewText(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

PFN LoadEntry(PCSZ moduleName, PCSZ entryName, HMODULE* moduleHandle) {
  if (moduleHandle == nullptr) return nullptr;
  if (*moduleHandle == NULLHANDLE) {
    // Loading into a local variable keeps the caller's handle at 0 when the load fails.
    HMODULE loaded = NULLHANDLE;
    if (DosLoadModule(nullptr, 0, moduleName, &loaded) != NO_ERROR) return nullptr;
    *moduleHandle = loaded;
  }
  PFN entry = nullptr;
  if (DosQueryProcAddr(*moduleHandle, 0, entryName, &entry) != NO_ERROR) return nullptr;
  return entry;
}

void DeferFtpSyncs(HMODULE* moduleHandle, bool defer) {
  // The entry is a variable, not a function, so the address found is used as a pointer to int.
  int* deferSync = reinterpret_cast<int*>(LoadEntry("FTPAPI", "FTPDEFERSYNC", moduleHandle));
  if (deferSync != nullptr) *deferSync = defer ? 1 : 0;
}

std::string PasswordLocalPart() {
  std::string localPart = KitSetting("PasswordLocalPart", "pcguest");
  // The default given to KitSetting does not cover a setting that is present but empty, hence the
  // second test.
  return localPart.empty() ? std::string("pcguest") : localPart;
}

char* MakeAnonymousPassword(const char* localPart) {
  HMODULE resolver = NULLHANDLE;
  PFNRES_INIT resInit = EntryAs<PFNRES_INIT>(LoadEntry("TCP32DLL", "RES_INIT", &resolver));
  PFNGETHOSTNAME getHostName =
      EntryAs<PFNGETHOSTNAME>(LoadEntry("TCP32DLL", "GETHOSTNAME", &resolver));
  const char* record = reinterpret_cast<const char*>(LoadEntry("TCP32DLL", "_RES", &resolver));

  std::string password = localPart ? localPart : "";
  password += '@';
  char hostName[kHostNameSize];
  if (getHostName != nullptr && getHostName(hostName, sizeof hostName) == 0)
    password.append(hostName, strnlen(hostName, sizeof hostName));
  else
    password += "unknown";
  // Called before the record is read, since it is what sets up the resolver's default domain.
  if (resInit != nullptr) resInit();
  if (record != nullptr) {
    const char* domain = record + RES_DEFDNAME_OFFSET;
    password += '.';
    password.append(domain, strnlen(domain, kDomainSize));
  }
  // The record lies inside the module, so the module is freed only after the domain has been
  // copied.
  if (resolver != NULLHANDLE) DosFreeModule(resolver);
  if (password.size() > kPasswordSize - 1) password.resize(kPasswordSize - 1);
  return NewText(password);
}

char* FtpErrorMessage(LONG code, ULONG firstStringId) {
  char text[kStringSize];
  // Code 1 is the first text: with firstStringId 60, code 7 loads string 66.
  if (code >= 1 && code <= 12) {
    WinLoadString(0, 0, firstStringId + static_cast<ULONG>(code - 1), sizeof text, text);
    return NewText(text);
  }
  // Code 13 needs its own branch because first + 12, where the pattern above would continue, is
  // the fallback text.
  if (code == FTPCERTIFICATE) {
    WinLoadString(0, 0, firstStringId + 13, sizeof text, text);
    return NewText(text);
  }
  // The fallback text carries the code in place of its "%u"; the text is
  // not used as a format, so no other "%" in it can read an argument.
  WinLoadString(0, 0, firstStringId + 12, sizeof text, text);
  std::string message = text;
  size_t at = message.find("%u");
  if (at != std::string::npos) {
    char number[16];
    // The cast to ULONG shows a negative code as its unsigned 32-bit value: -1 becomes 4294967295.
    // Ten digits and the terminator fit the buffer.
    std::snprintf(number, sizeof number, "%lu",
                  static_cast<unsigned long>(static_cast<ULONG>(code)));
    message.replace(at, 2, number);
  }
  return NewText(message);
}

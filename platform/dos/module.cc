// Modules of the Control Program on the dynamic loader.  A module name maps
// to a shared object: "FTPAPI" is libftpapi.so, "TCP32DLL" libtcp32dll.so
// (in general "lib" + the name in lower case + ".so", a trailing ".DLL"
// dropped).  It is looked for in the directories of LIBPATH when that is
// set, else in the kit's library directory, and nowhere else: never along
// the loader's own search path, never in the current directory.
//
// Handles are small numbers handed out by this file.  One module has one
// handle however often it is loaded; every DosLoadModule is one dlopen and
// every DosFreeModule one dlclose, so the loader's count and ours agree and
// the module goes only with the last free.
//
// DosQueryProcAddr finds only what the module itself defines, not what its
// dependencies (the C library, libcurl) export.  A thread-local export
// (FTPERRNO) is looked up with dlsym, which gives the address of the calling
// thread's copy: the address must therefore be obtained by the thread that
// reads it, which is how every user of the FTP service binds it.
#include "platform/dos/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kit/kitpath.h"

namespace {

struct LoadedModule {
  HMODULE handle;
  void* object;  // dlopen handle
  ULONG loads;   // DosLoadModule calls not yet matched by DosFreeModule
};

std::mutex moduleLock;
std::vector<LoadedModule>& Modules() {
  static std::vector<LoadedModule> modules;
  return modules;
}
HMODULE nextHandle = 1;

LoadedModule* FindByHandle(HMODULE handle) {
  for (LoadedModule& module : Modules())
    if (module.handle == handle) return &module;
  return nullptr;
}

// "lib" + lower-case name + ".so"; empty for a name that is not a plain
// module name.
std::string ObjectFileName(const char* moduleName) {
  std::string name = moduleName ? moduleName : "";
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
    name.resize(name.size() - 4);
  if (name.empty() || name == "." || name == "..") return std::string();
  for (char& c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return std::string();
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return "lib" + name + ".so";
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories;
  const char* libpath = std::getenv("LIBPATH");
  if (libpath == nullptr) {
    directories.push_back(KitPath(KIT_LIBDIR));
    return directories;
  }
  // An empty entry would mean the current directory to the dynamic loader;
  // here it means nothing.
  std::string list = libpath;
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    if (colon > start) directories.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return directories;
}

void CopyFailName(PSZ buffer, ULONG size, PCSZ name) {
  if (buffer == nullptr || size == 0) return;
  std::strncpy(buffer, name ? name : "", size - 1);
  buffer[size - 1] = '\0';
}

struct TlsRange {
  size_t moduleId;
  size_t size;
};

int FindTlsSize(struct dl_phdr_info* info, size_t, void* data) {
  TlsRange* range = static_cast<TlsRange*>(data);
  if (info->dlpi_tls_modid != range->moduleId) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_TLS) range->size = info->dlpi_phdr[i].p_memsz;
  return 1;
}

// True when address, found by dlsym in object, is defined by object itself:
// inside one of its mapped segments, or inside the calling thread's copy of
// its thread-local block.
bool DefinedBy(void* object, void* address) {
  struct link_map* own = nullptr;
  if (dlinfo(object, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return false;
  Dl_info info;
  struct link_map* holder = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) != 0 &&
      holder != nullptr)
    return holder == own;
  size_t moduleId = 0;
  void* block = nullptr;
  if (dlinfo(object, RTLD_DI_TLS_MODID, &moduleId) != 0 || moduleId == 0) return false;
  if (dlinfo(object, RTLD_DI_TLS_DATA, &block) != 0 || block == nullptr) return false;
  TlsRange range{moduleId, 0};
  dl_iterate_phdr(FindTlsSize, &range);
  char* first = static_cast<char*>(block);
  char* at = static_cast<char*>(address);
  return at >= first && at < first + range.size;
}

}  // namespace

APIRET DosLoadModule(PSZ pszFailName, ULONG cbFailName, PCSZ pszModName, PHMODULE phmod) {
  if (phmod == nullptr) return ERROR_INVALID_PARAMETER;
  *phmod = NULLHANDLE;
  std::string file = ObjectFileName(pszModName);
  if (file.empty()) {
    CopyFailName(pszFailName, cbFailName, pszModName);
    return ERROR_MOD_NOT_FOUND;
  }
  for (const std::string& directory : SearchDirectories()) {
    std::string path = directory + "/" + file;
    if (access(path.c_str(), F_OK) != 0) continue;
    // The first file found is the module; one that does not load is an
    // error of its own, not a reason to take another one.
    void* object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr) {
      CopyFailName(pszFailName, cbFailName, pszModName);
      return ERROR_BAD_EXE_FORMAT;
    }
    std::lock_guard<std::mutex> guard(moduleLock);
    for (LoadedModule& module : Modules()) {
      if (module.object == object) {
        ++module.loads;
        *phmod = module.handle;
        return NO_ERROR;
      }
    }
    Modules().push_back(LoadedModule{nextHandle++, object, 1});
    *phmod = Modules().back().handle;
    return NO_ERROR;
  }
  CopyFailName(pszFailName, cbFailName, pszModName);
  return ERROR_MOD_NOT_FOUND;
}

APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN* ppfn) {
  if (ppfn == nullptr) return ERROR_INVALID_PARAMETER;
  *ppfn = nullptr;
  void* object;
  {
    std::lock_guard<std::mutex> guard(moduleLock);
    LoadedModule* module = FindByHandle(hmod);
    if (module == nullptr) return ERROR_INVALID_HANDLE;
    object = module->object;
  }
  // Entry points are bound by name; the shared objects have no ordinals.
  if (pszName == nullptr || *pszName == '\0') return ERROR_PROC_NOT_FOUND;
  dlerror();
  void* address = dlsym(object, pszName);
  if (address == nullptr || !DefinedBy(object, address)) return ERROR_PROC_NOT_FOUND;
  *ppfn = reinterpret_cast<PFN>(address);
  return NO_ERROR;
}

APIRET DosFreeModule(HMODULE hmod) {
  void* object;
  {
    std::lock_guard<std::mutex> guard(moduleLock);
    std::vector<LoadedModule>& modules = Modules();
    LoadedModule* module = FindByHandle(hmod);
    if (module == nullptr) return ERROR_INVALID_HANDLE;
    object = module->object;
    if (--module->loads == 0) modules.erase(modules.begin() + (module - modules.data()));
  }
  dlclose(object);
  return NO_ERROR;
}

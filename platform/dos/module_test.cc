// Modules: loading by name from LIBPATH or the kit's library directory,
// entry points and thread-local exports, load counting.
#include "platform/dos/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/kitpath.h"
#include "testing/testsupport.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kModuleDir = VXTESTMOD_DIR;
const std::string kModuleFile = kModuleDir + "/libvxtestmod.so";

// Sets LIBPATH (or unsets it, for nullptr) for one test and restores it.
class LibPath {
 public:
  // The old value is copied, since setenv may invalidate the pointer getenv returned. An empty
  // value is set as such; only nullptr removes the variable, and DosLoadModule treats the two
  // differently.
  explicit LibPath(const char* value) {
    const char* old = getenv("LIBPATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv("LIBPATH", value, 1);
    else
      unsetenv("LIBPATH");
  }
  ~LibPath() {
    if (had_)
      setenv("LIBPATH", old_.c_str(), 1);
    else
      unsetenv("LIBPATH");
  }

 private:
  // Keeps an unset variable apart from one set to "", which old_ alone could not.
  bool had_;
  std::string old_;
};

// True while the loader holds the shared object at path.
bool Resident(const std::string& path) {
  // RTLD_NOLOAD loads nothing, but a hit still counts as a reference; without the dlclose below,
  // asking would itself keep the module resident.
  void* object = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (object == nullptr) return false;
  dlclose(object);
  return true;
}

TEST(DosLoadModule, FindsTheModuleAlongLibpathByAnyCase) {
  TempDir empty;
  // The empty directory is passed over, and the empty entry between the colons stands for no
  // directory at all.
  LibPath libpath((empty.path() + "::" + kModuleDir).c_str());
  HMODULE first = 0, second = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "VXTESTMOD", &first), NO_ERROR);
  // "vxtestmod.dll" loses its suffix and "VXTESTMOD" is put in lower case, so both become
  // libvxtestmod.so.
  ASSERT_EQ(DosLoadModule(nullptr, 0, "vxtestmod.dll", &second), NO_ERROR);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);  // one module, one handle, two loads
  PFN answer = nullptr;
  ASSERT_EQ(DosQueryProcAddr(first, 0, "VXTESTANSWER", &answer), NO_ERROR);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(DosFreeModule(first), NO_ERROR);
  EXPECT_EQ(DosFreeModule(second), NO_ERROR);
  // Two loads took two frees, 2 to 1 to 0; the entry is gone and the handle unknown.
  EXPECT_EQ(DosFreeModule(first), ERROR_INVALID_HANDLE);
}

TEST(DosLoadModule, MissingModuleIsNotFoundAndNamed) {
  TempDir empty;
  WriteFile(empty / "libvxtestmod.so.txt", "not a module");
  struct Case {
    const char* libpath;
    const char* name;
  } cases[] = {
      {empty.path().c_str(), "VXTESTMOD"},  // LIBPATH names only an empty directory
      {"", "VXTESTMOD"},                    // LIBPATH set but naming nothing
      {kModuleDir.c_str(), "../modules/VXTESTMOD"},
      {kModuleDir.c_str(), "x/VXTESTMOD"},
      {kModuleDir.c_str(), ""},
      {kModuleDir.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    LibPath libpath(c.libpath);
    // Room for 7 characters and the terminator: "VXTESTMOD" comes back as "VXTESTM". The "?" has
    // to disappear even for an empty or null name.
    char failName[8] = "?";
    HMODULE module = 99;
    EXPECT_EQ(DosLoadModule(failName, sizeof failName, c.name, &module), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(module, 0u);
    EXPECT_EQ(std::string(failName), std::string(c.name ? c.name : "").substr(0, 7));
  }
}

TEST(DosLoadModule, WithoutLibpathLoadsFromTheKitLibraryDirectory) {
  // A copy under a name of this test's own, removed at its end.
  std::string kitCopy = KitPath(KIT_LIBDIR) + "/libvxtestmodkit.so";
  std::filesystem::create_directories(KitPath(KIT_LIBDIR));
  // overwrite_existing lets a copy left by an interrupted run be replaced instead of failing this
  // one.
  std::filesystem::copy_file(kModuleFile, kitCopy,
                             std::filesystem::copy_options::overwrite_existing);
  {
    LibPath libpath(nullptr);
    HMODULE module = 0;
    EXPECT_EQ(DosLoadModule(nullptr, 0, "VXTESTMODKIT", &module), NO_ERROR);
    // libvxtestmod.so was not copied to the kit's directory under that name, so finding it here
    // would mean that some other place was searched.
    EXPECT_EQ(DosLoadModule(nullptr, 0, "VXTESTMOD", &module), ERROR_MOD_NOT_FOUND);
  }
  {
    // LIBPATH, when set, replaces the kit's directory.
    TempDir empty;
    LibPath libpath(empty.path().c_str());
    HMODULE module = 0;
    EXPECT_EQ(DosLoadModule(nullptr, 0, "VXTESTMODKIT", &module), ERROR_MOD_NOT_FOUND);
  }
  std::filesystem::remove(kitCopy);
}

TEST(DosLoadModule, FirstFileFoundMustLoad) {
  TempDir broken;
  WriteFile(broken / "libvxtestmod.so", "this is no shared object");
  // The working module lies in the second directory and would load; the text file in the first one
  // must end the search all the same.
  LibPath libpath((broken.path() + ":" + kModuleDir).c_str());
  char failName[32] = "";
  HMODULE module = 0;
  EXPECT_EQ(DosLoadModule(failName, sizeof failName, "VXTESTMOD", &module), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(module, 0u);
  EXPECT_STREQ(failName, "VXTESTMOD");
}

TEST(DosFreeModule, ModuleStaysUntilEveryLoadIsFreed) {
  LibPath libpath(kModuleDir.c_str());
  // Holds only if earlier tests in this process freed every load they made of this file.
  ASSERT_FALSE(Resident(kModuleFile));
  HMODULE a = 0, b = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "VXTESTMOD", &a), NO_ERROR);
  ASSERT_EQ(DosLoadModule(nullptr, 0, "VXTESTMOD", &b), NO_ERROR);
  PFN answer = nullptr;
  ASSERT_EQ(DosQueryProcAddr(a, 0, "VXTESTANSWER", &answer), NO_ERROR);
  EXPECT_EQ(DosFreeModule(b), NO_ERROR);
  // One of two loads remains, so the loader keeps the object mapped and answer may still be
  // called.
  EXPECT_TRUE(Resident(kModuleFile));
  EXPECT_EQ(answer(), 42);  // an entry bound earlier stays valid
  EXPECT_EQ(DosFreeModule(a), NO_ERROR);
  EXPECT_FALSE(Resident(kModuleFile));
  // The old address is still in answer at this point; DosQueryProcAddr clears it before it looks
  // at the handle.
  EXPECT_EQ(DosQueryProcAddr(a, 0, "VXTESTANSWER", &answer), ERROR_INVALID_HANDLE);
  EXPECT_EQ(answer, nullptr);
}

TEST(DosFreeModule, LoadsAndFreesOnManyThreadsBalance) {
  // Set before the threads start, because changing the environment while others call getenv is a
  // data race.
  LibPath libpath(kModuleDir.c_str());
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        HMODULE module = 0;
        PFN answer = nullptr;
        // A step that fails skips the ones after it, including the free, so a failed lookup also
        // shows up as a resident module at the end.
        if (DosLoadModule(nullptr, 0, "VXTESTMOD", &module) != NO_ERROR ||
            DosQueryProcAddr(module, 0, "VXTESTANSWER", &answer) != NO_ERROR || answer() != 42 ||
            DosFreeModule(module) != NO_ERROR)
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // Across 1600 loads, a single one without its dlclose would keep the object resident.
  EXPECT_FALSE(Resident(kModuleFile));
}

TEST(DosQueryProcAddr, OnlyNamedExportsOfTheModuleItself) {
  LibPath libpath(kModuleDir.c_str());
  HMODULE module = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "VXTESTMOD", &module), NO_ERROR);
  struct Case {
    const char* name;
    APIRET expected;
  } cases[] = {
      {"VXTESTANSWER", NO_ERROR},
      {"VXTESTCOUNTER", NO_ERROR},
      {"VXTESTERRNO", NO_ERROR},
      {"VXNOSUCHENTRY", ERROR_PROC_NOT_FOUND},
      {"vxtestanswer", ERROR_PROC_NOT_FOUND},  // names match exactly
      {"strlen", ERROR_PROC_NOT_FOUND},        // the C library's, not the module's
      {"", ERROR_PROC_NOT_FOUND},
      {nullptr, ERROR_PROC_NOT_FOUND},  // no ordinals
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Starts non-null, so that a failed lookup has to clear it.
    PFN entry = reinterpret_cast<PFN>(1);
    EXPECT_EQ(DosQueryProcAddr(module, 1, c.name, &entry), c.expected);
    EXPECT_EQ(entry != nullptr, c.expected == NO_ERROR);
  }
  PFN entry = nullptr;
  EXPECT_EQ(DosQueryProcAddr(module + 1000, 0, "VXTESTANSWER", &entry), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(module), NO_ERROR);
}

TEST(DosQueryProcAddr, ThreadLocalExportIsTheCallingThreadsCopy) {
  LibPath libpath(kModuleDir.c_str());
  HMODULE module = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "VXTESTMOD", &module), NO_ERROR);
  PFN errnoEntry = nullptr, counterEntry = nullptr;
  ASSERT_EQ(DosQueryProcAddr(module, 0, "VXTESTERRNO", &errnoEntry), NO_ERROR);
  ASSERT_EQ(DosQueryProcAddr(module, 0, "VXTESTCOUNTER", &counterEntry), NO_ERROR);
  int* mainErrno = reinterpret_cast<int*>(errnoEntry);
  *mainErrno = 5;

  int* workerErrno = nullptr;
  int workerSeesAtFirst = -1, workerSeesAfterSet = -1;
  PFN workerCounter = nullptr;
  std::thread worker([&] {
    HMODULE own = 0;
    PFN entry = nullptr, set = nullptr;
    if (DosLoadModule(nullptr, 0, "VXTESTMOD", &own) != NO_ERROR) return;
    DosQueryProcAddr(own, 0, "VXTESTERRNO", &entry);
    DosQueryProcAddr(own, 0, "VXTESTSETERRNO", &set);
    DosQueryProcAddr(own, 0, "VXTESTCOUNTER", &workerCounter);
    workerErrno = reinterpret_cast<int*>(entry);
    workerSeesAtFirst = *workerErrno;
    // The step through void (*)() avoids GCC's warning about casts between unlike function types.
    reinterpret_cast<void (*)(int)>(reinterpret_cast<void (*)()>(set))(9);
    workerSeesAfterSet = *workerErrno;
    // The main thread's load is still counted, so the module stays mapped and counterEntry remains
    // valid.
    DosFreeModule(own);
  });
  worker.join();
  // The worker's pointer leads into storage that ended with its thread, so it is compared here but
  // must not be read.
  EXPECT_NE(workerErrno, mainErrno);
  // A new thread starts from the initial value, not from the 5 stored by the main thread.
  EXPECT_EQ(workerSeesAtFirst, 0);
  EXPECT_EQ(workerSeesAfterSet, 9);
  EXPECT_EQ(*mainErrno, 5);                // the worker's failure is not the main thread's
  EXPECT_EQ(workerCounter, counterEntry);  // a plain variable is shared
  EXPECT_EQ(*reinterpret_cast<int*>(counterEntry), 7);
  EXPECT_EQ(DosFreeModule(module), NO_ERROR);
}

}  // namespace

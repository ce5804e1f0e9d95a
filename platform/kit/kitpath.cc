/*
 * Turns the running executable's path into the kit's directories in three steps: KitPath reads the
 * executable's path, KitPrefixOf cuts it down to a prefix, and KitPathBelow appends the wanted
 * directory. Only the first step asks the system; the other two work on text alone and take paths
 * that need not exist.
 */
#include "platform/kit/kitpath.h"

#include <unistd.h>

#include <climits>

static std::string ReadExecutablePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for the one stored at buffer[n].
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  buffer[n] = '\0';
  return buffer;
}

std::string ExecutablePath() {
  // Read once: the link is the process's for its lifetime, and its first
  // reading stays right even when the file is replaced meanwhile (a
  // package upgrade), where a later one would end in " (deleted)".
  static const std::string path = ReadExecutablePath();
  return path;
}

static std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // An empty path ends here too, so a failed readlink leads to the prefix "." and to directories
  // relative to the current one.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string KitPrefixOf(const std::string& executable) {
  static const std::string kToolDirectory = "/lib/vxkit/bin";
  std::string directory = Parent(executable);
  if (directory.size() >= kToolDirectory.size() &&
      directory.compare(directory.size() - kToolDirectory.size(), kToolDirectory.size(),
                        kToolDirectory) == 0) {
    std::string prefix = directory.substr(0, directory.size() - kToolDirectory.size());
    // /lib/vxkit/bin leaves nothing before the suffix, which means the root.
    return prefix.empty() ? "/" : prefix;
  }
  return Parent(directory);
}

std::string KitPath(KitDirectory which) {
  return KitPathBelow(KitPrefixOf(ExecutablePath()), which);
}

std::string KitPathBelow(std::string prefix, KitDirectory which) {
  // Emptied so that joining gives /etc, not //etc.
  if (prefix == "/") prefix.clear();
  switch (which) {
    case KIT_BINDIR:
      return prefix + "/bin";
    case KIT_LIBDIR:
      return prefix + "/lib/vxkit";
    case KIT_HELPDIR:
      return prefix + "/share/vxkit/help";
    case KIT_SHAREDIR:
      return prefix + "/share/vxkit";
    case KIT_ETCDIR:
      return prefix == "/usr" ? "/etc/vxkit" : prefix + "/etc";
    case KIT_LOGDIR:
      return (prefix == "/usr" ? std::string() : prefix) + "/var/log/vxkit";
    case KIT_STATEDIR:
      return (prefix == "/usr" ? std::string() : prefix) + "/var/lib/vxkit";
    case KIT_LOCKDIR:
      return prefix == "/usr" ? "/run/vxkit" : prefix + "/var/lock/vxkit";
  }
  return prefix;
}

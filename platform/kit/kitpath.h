// Where the running kit is: its executable and the kit's directories, laid
// out below one prefix as an installed kit and the build tree both are.
#pragma once

#include <string>

enum KitDirectory {
  KIT_BINDIR,
  KIT_LIBDIR,
  KIT_HELPDIR,
  KIT_SHAREDIR,
  KIT_ETCDIR,
  KIT_LOGDIR,
  KIT_STATEDIR,  // var/lib/vxkit: what the kit keeps between runs (trusted update metadata)
  KIT_LOCKDIR,   // var/lock/vxkit: the kit's locks (/run/vxkit for /usr)
};

// Full path of the running executable, as it was when first asked for.
std::string ExecutablePath();
// A directory of the kit the running executable belongs to: its prefix is
// the parent of the executable's directory (<prefix>/bin/vxfix), laid out as
// bin/, lib/vxkit/, share/vxkit/help/, share/vxkit/, etc/, var/log/vxkit/,
// var/lib/vxkit/, var/lock/vxkit/ (for prefix /usr: /etc/vxkit/,
// /var/log/vxkit/, /var/lib/vxkit/ and /run/vxkit/).
std::string KitPath(KitDirectory which);
// The prefix of the kit an executable belongs to: the parent of its
// directory, or for a program in the kit's tool directory
// (<prefix>/lib/vxkit/bin, where an installed kit keeps the programs only
// the kit runs) the prefix above that.
std::string KitPrefixOf(const std::string& executable);
// The same directory for the kit whose prefix is given.  A kit in /usr keeps
// its settings in /etc/vxkit and its log in /var/log/vxkit, as the system's
// own packages do.
std::string KitPathBelow(std::string prefix, KitDirectory which);

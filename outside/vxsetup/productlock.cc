#include "outside/vxsetup/productlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

int OpenProduct(const std::string& path, SetupOutcome& outcome) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      Fail(outcome, VXSETUP_IO_FAILURE, "the product directory " + path + " does not exist");
    else if (errno == ENOTDIR)
      Fail(outcome, VXSETUP_IO_FAILURE, "the product directory " + path + " is not a directory");
    else
      Fail(outcome, VXSETUP_IO_FAILURE,
           "cannot open the product directory " + path + ": " + ErrorWords(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    close(fd);
    if (error == EWOULDBLOCK)
      Fail(outcome, VXSETUP_BUSY,
           "the product directory " + path + " is in use by another vxsetup");
    else
      Fail(outcome, VXSETUP_IO_FAILURE,
           "cannot lock the product directory " + path + ": " + ErrorWords(error));
    return -1;
  }
  return fd;
}

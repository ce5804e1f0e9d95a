#include "platform/kit/productjournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool ProductIsHalfAppliedAt(int productDirectory) {
  int fd = openat(productDirectory, PRODUCT_JOURNAL_NAME,
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  // The header and the operation are all that is needed.
  char head[64];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n <= 0) return true;
  std::string text(head, static_cast<size_t>(n));
  std::string deleting = PRODUCT_JOURNAL_HEADER "\n" PRODUCT_JOURNAL_DELETE "\n";
  return text.compare(0, deleting.size(), deleting) != 0;
}

bool ProductIsHalfApplied(const std::string& productDirectory) {
  if (productDirectory.empty()) return false;
  int dir = open(productDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A product that cannot be opened holds no journal anyone could read;
  // its level cannot be read either.
  if (dir < 0) return false;
  bool half = ProductIsHalfAppliedAt(dir);
  close(dir);
  return half;
}

/*
 * Turns a Journal into lines of text and back, so that a later run can tell what a cut-off one was
 * doing. The lines are the header, the operation, the backup number, an optional source, one per
 * file and the closing mark. Writer and reader must agree on that order, since ReadJournal finds
 * the first three by position and the others by prefix. All three functions work relative to the
 * open product directory; productPath serves only the messages.
 */
#include "outside/vxsetup/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "outside/vxsetup/backupstore.h"
#include "outside/vxsetup/durable.h"
#include "outside/vxsetup/durablestep.h"
#include "outside/vxsetup/relpath.h"
#include "platform/kit/atomicfile.h"
#include "platform/kit/productjournal.h"

namespace {

// The journal's last line: a journal without it was never put in place
// whole, and is refused as unreadable.
const char kEnd[] = "end";

bool KnownOperation(const std::string& operation) {
  return operation == PRODUCT_JOURNAL_APPLY || operation == PRODUCT_JOURNAL_RESTORE ||
         operation == PRODUCT_JOURNAL_DELETE;
}

}  // namespace

bool WriteJournal(int product, const std::string& productPath, const Journal& journal,
                  SetupOutcome& outcome) {
  std::string text = PRODUCT_JOURNAL_HEADER "\n" + journal.operation + "\n";
  text += "backup " + std::to_string(journal.backup) + "\n";
  // An empty source gets no line and reads back as empty, the value Journal() starts with. The
  // reader splits at newlines, so paths go through EncodePath here and DecodePath there.
  if (!journal.source.empty()) text += "source " + EncodePath(journal.source) + "\n";
  for (const std::string& file : journal.files) text += "file " + EncodePath(file) + "\n";
  text += std::string(kEnd) + "\n";
  AtomicFile file;
  int error = AtomicFileBeginAt(file, product, PRODUCT_JOURNAL_NAME, 0644);
  // write may take only part of the text, so done advances by what it took. An interrupted call is
  // tried again; any other failure, or a write of nothing, sets error and ends the loop.
  for (size_t done = 0; error == 0 && done < text.size();) {
    ssize_t n = write(file.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = errno ? errno : EIO;
    else
      done += static_cast<size_t>(n);
  }
  if (error == 0) error = AtomicFileCommit(file);
  if (error != 0) {
    AtomicFileDiscard(file);
    FailFor(outcome, error,
            "cannot write the journal " + Join(productPath, PRODUCT_JOURNAL_NAME) +
                "; nothing was changed");
    return false;
  }
  DurableStep();
  return true;
}

int ReadJournal(int product, Journal& journal, int& error) {
  journal = Journal();
  // O_NOFOLLOW makes a symbolic link in the journal's place fail with ELOOP, and O_NONBLOCK keeps
  // a FIFO there from holding up the open.
  int fd = openat(product, PRODUCT_JOURNAL_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    error = errno;
    return -1;
  }
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  // Kept before close, which may change errno.
  error = errno;
  close(fd);
  if (n < 0) return -1;
  // Refusals from here on concern the content, so they share this one error until success clears
  // it.
  error = EINVAL;
  std::vector<std::string> lines;
  // Text after the last newline is dropped: a file cut off after "end" but before its newline has
  // no closing line and is refused.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // The shortest journal is header, operation, backup and end. The count is tested first, so that
  // the indexes after it exist.
  if (lines.size() < 4 || lines[0] != PRODUCT_JOURNAL_HEADER || !KnownOperation(lines[1]) ||
      lines.back() != kEnd || lines[2].compare(0, 7, "backup ") != 0)
    return -1;
  journal.operation = lines[1];
  char* rest = nullptr;
  // "backup 12" gives 12 with rest at the end of the line; "backup 12x" stops at the x and is
  // refused.
  journal.backup = std::strtol(lines[2].c_str() + 7, &rest, 10);
  if (*rest != '\0' || journal.backup < 0) return -1;
  // Stops before the closing line: with five lines only index 3 is read here.
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    std::string path;
    if (lines[i].compare(0, 7, "source ") == 0 && DecodePath(lines[i].substr(7), path))
      journal.source = path;
    else if (lines[i].compare(0, 5, "file ") == 0 && DecodePath(lines[i].substr(5), path))
      journal.files.push_back(path);
    else
      return -1;
  }
  error = 0;
  return 1;
}

bool RemoveJournal(int product, const std::string& productPath, SetupOutcome& outcome) {
  // A journal already gone counts as removed, so the call can be repeated.
  if (unlinkat(product, PRODUCT_JOURNAL_NAME, 0) != 0 && errno != ENOENT) {
    FailFor(outcome, errno, "cannot remove the journal " + Join(productPath, PRODUCT_JOURNAL_NAME));
    return false;
  }
  SyncDirectory(product);
  DurableStep();
  return true;
}

/*
 * Tests the sizes in two halves: single LIST lines through ParseListLine, then whole listings
 * through the calls that remember, take and forget. The second half works on one store shared by
 * the process, so its steps build on each other: what one takes, replaces or forgets decides what
 * the next expects. It ends with the store emptied.
 */
#include "outside/ftpapi/listedsizes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each line a server may send, and the size it gives, or none (-1): only a
// regular file in exactly the ls -l form has one.
TEST(ListedSizes, OnlyAnLsLineOfARegularFileGivesASize) {
  struct Case {
    const char* why;
    const char* line;
    // Null marks a line that must be refused; its size is then not compared.
    const char* name;
    long long size;
  } cases[] = {
      {"vsftpd", "-rw-r--r--    1 0        0            4096 Dec 25 19:43 F00000.DAT", "F00000.DAT",
       4096},
      {"pyftpdlib", "-rw-r--r--   1 root     root     67108864 Dec 05 09:03 B00.ZIP", "B00.ZIP",
       67108864},
      {"an older file shows its year", "-rw-r--r--    1 ftp      ftp             0 Jan  1  1999 e",
       "e", 0},
      {"a name with blanks is the rest of the line",
       "-rw-r--r--    1 ftp      ftp            12 Dec 25 19:43 read me.txt", "read me.txt", 12},
      {"an access control list mark", "-rw-r--r--+   1 ftp ftp 7 Dec 25 19:43 acl", "acl", 7},
      {"over 4 GiB", "-rw-r--r--    1 ftp ftp 5000000000 Dec 25 19:43 big", "big", 5000000000LL},
      {"a directory", "drwxr-xr-x    2 ftp      ftp          4096 Dec 25 19:43 sub", nullptr, -1},
      {"a link: its size is the link's",
       "lrwxrwxrwx    1 ftp      ftp             7 Dec 25 19:43 l -> B00.ZIP", nullptr, -1},
      {"the total line of ls", "total 8", nullptr, -1},
      {"size first", "4096 F00000.DAT", nullptr, -1},
      {"a DOS listing", "12-25-26  07:43PM                 4096 F00000.DAT", nullptr, -1},
      {"no group", "-rw-r--r--    1 ftp            4096 Dec 25 19:43 F00000.DAT", nullptr, -1},
      {"a size that is no number", "-rw-r--r--    1 ftp ftp 4k Dec 25 19:43 F", nullptr, -1},
      {"a month of another language", "-rw-r--r--    1 ftp ftp 4 Dez 25 19:43 F", nullptr, -1},
      {"day 32", "-rw-r--r--    1 ftp ftp 4 Dec 32 19:43 F", nullptr, -1},
      {"an hour past 23", "-rw-r--r--    1 ftp ftp 4 Dec 25 24:00 F", nullptr, -1},
      {"no name", "-rw-r--r--    1 ftp ftp 4 Dec 25 19:43 ", nullptr, -1},
      {"odd permissions", "-rw-r--r-Q    1 ftp ftp 4 Dec 25 19:43 F", nullptr, -1},
      {"a leading blank", " -rw-r--r--    1 ftp ftp 4 Dec 25 19:43 F", nullptr, -1},
      {"a control character in the name", "-rw-r--r--    1 ftp ftp 4 Dec 25 19:43 F\tG", nullptr,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string name;
    long long size = -1;
    bool parsed = ParseListLine(c.line, name, size);
    EXPECT_EQ(parsed, c.name != nullptr);
    // ParseListLine sets name and size only on success, so only then are they compared.
    if (parsed) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(size, c.size);
    }
  }
}

// A size is known only for a name the name list gave and one line gives;
// taking it forgets it, a new listing of the directory replaces the old
// sizes, and a log-off forgets them all.
TEST(ListedSizes, ASizeIsTakenOnceForANameListedOnce) {
  // Shaped as CheckLogin builds it: host, user, password and an empty account, parted by line
  // ends.
  const std::string login = "127.0.0.1:21\nanonymous\npw\n";
  const std::string text =
      "-rw-r--r--    1 ftp ftp 10 Dec 25 19:43 A\r\n"
      "-rw-r--r--    1 ftp ftp 20 Dec 25 19:43 B\r\n"
      "-rw-r--r--    1 ftp ftp 21 Dec 25 19:43 B\r\n"
      "-rw-r--r--    1 ftp ftp 30 Dec 25 19:43 C\r\n"
      "-rw-r--r--    1 ftp ftp 40 Dec 25 19:43 D\r\n";
  // The key drops the trailing "/", so "/fixes/v4/A", cut at its last "/", finds this entry. B's
  // lines give 20 and 21 and cancel out, and D is not among the names, so only A with 10 and C
  // with 30 are kept.
  RememberListedSizes(login, "/fixes/v4/", text, {"A", "B", "C"});
  long long size = 0;
  EXPECT_TRUE(TakeListedSize(login, "/fixes/v4/A", size));
  EXPECT_EQ(size, 10);
  EXPECT_FALSE(TakeListedSize(login, "/fixes/v4/A", size)) << "taken once";
  EXPECT_FALSE(TakeListedSize(login, "/fixes/v4/B", size)) << "two lines name it";
  EXPECT_FALSE(TakeListedSize(login, "/fixes/v4/D", size)) << "not in the name list";
  EXPECT_FALSE(TakeListedSize(login + "x", "/fixes/v4/C", size)) << "another login";
  EXPECT_FALSE(TakeListedSize(login, "/fixes/v5/C", size)) << "another directory";
  // C's 30 is still held here, as the failed takes above asked under other keys. Without the "/"
  // the key is the same, so this listing replaces the entry and leaves only D with 5.
  RememberListedSizes(login, "/fixes/v4", "-rw-r--r--    1 ftp ftp 5 Dec 25 19:43 D\r\n", {"D"});
  EXPECT_FALSE(TakeListedSize(login, "/fixes/v4/C", size)) << "replaced by the new listing";
  // Adds a second directory, so that the log-off has two entries to clear, neither taken yet.
  RememberListedSizes(login, "/fixes/v5", text, {"C"});
  ForgetListedSizes();
  EXPECT_FALSE(TakeListedSize(login, "/fixes/v4/D", size));
  EXPECT_FALSE(TakeListedSize(login, "/fixes/v5/C", size));
}

}  // namespace

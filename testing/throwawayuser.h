// Users and groups of the machine made for one test and removed after it
// (useradd and groupadd in the constructor, userdel and groupdel in the
// destructor), so that a test can show what another user can and cannot do.
// They need root; `made` is false where they could not be made, and the
// test skips then.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ThrowawayGroup {
  ThrowawayGroup();
  ~ThrowawayGroup();
  ThrowawayGroup(const ThrowawayGroup&) = delete;
  ThrowawayGroup& operator=(const ThrowawayGroup&) = delete;
  std::string name;
  gid_t gid = 0;
  bool made = false;
};

struct ThrowawayUser {
  // A user with a group of its own, and also a member of `group` when given.
  explicit ThrowawayUser(const std::string& group = "");
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;
  // The command line that runs program with args as this user, with its
  // groups and the caller's environment.
  std::vector<std::string> As(const std::string& program,
                              const std::vector<std::string>& args) const;
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  bool made = false;
};

// Runs work in a child process that has become user (its groups too) and
// returns what work returned; "child failed" when the child could not
// become the user or died.
std::string AsUser(const ThrowawayUser& user, const std::function<std::string()>& work);

}  // namespace testing_support

// For the window layer's tests: a record of the messages a dialog
// procedure received, readable from the test's script thread.
#pragma once

#include <mutex>
#include <vector>

#include "platform/pm/pm.h"

struct LoggedMessage {
  ULONG msg;
  ULONG_PTR mp1;
  ULONG_PTR mp2;
};

class MessageLog {
 public:
  void Add(ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back({msg, reinterpret_cast<ULONG_PTR>(mp1), reinterpret_cast<ULONG_PTR>(mp2)});
  }
  std::vector<LoggedMessage> All() {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }
  // Messages msg, in order.
  std::vector<LoggedMessage> Of(ULONG msg) {
    std::vector<LoggedMessage> found;
    for (const LoggedMessage& entry : All())
      if (entry.msg == msg) found.push_back(entry);
    return found;
  }
  // WM_CONTROL notifications code from control id.
  int Notifications(ULONG id, USHORT code) {
    int count = 0;
    for (const LoggedMessage& entry : Of(WM_CONTROL))
      if ((entry.mp1 & 0xffff) == id && ((entry.mp1 >> 16) & 0xffff) == code) ++count;
    return count;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<LoggedMessage> entries_;
};

/*
 * Exercises the queue calls first inside one process (order, copying, waiting, closing, names),
 * then across processes and users, where the name's lock decides who holds a queue. ReadOne wraps
 * each read and frees the element it got, so the tests compare plain values. For the rest,
 * StartProber forks a child that tries to create the queue on demand, Ask sends it one byte and
 * returns its answer, and Stop kills it. Probers must be forked before the test creates the queue,
 * and the lock directory must be set before the fork, since children inherit both memory and
 * environment.
 */
#include "platform/dos/queue.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/memory.h"
#include "platform/dos/thread.h"
#include "platform/kit/kitlock.h"
#include "testing/testsupport.h"
#include "testing/throwawayuser.h"

using testing_support::Exists;
using testing_support::ListDir;
using testing_support::MakeDirs;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::ThrowawayGroup;
using testing_support::ThrowawayUser;
using testing_support::WriteFile;

namespace {

const char kTermQ[] = "\\QUEUES\\PDAPPS\\PDFIX\\INSTTERM.Q";

// A name of this test run only, so that parallel runs never meet.
std::string TestName(const char* tag) {
  // The process id is read at each call, so a forked child would build a different name. Tests
  // therefore build the name once and hand it to StartProber.
  return std::string("\\QUEUES\\VXKITTEST\\") + tag + "." + std::to_string(getpid());
}

// When rc is not NO_ERROR the other fields stay zero or empty, since a failing DosReadQueue writes
// none of its outputs.
struct Read {
  APIRET rc;
  REQUESTDATA request;
  std::string data;
  BYTE priority;
};

// With the default wait this blocks until an element arrives, the queue closes or the thread is
// stopped. Pass DCWW_NOWAIT wherever the queue may be empty and nothing else will write to it.
Read ReadOne(HQUEUE hq, BOOL32 wait = DCWW_WAIT) {
  Read read{};
  ULONG cb = 0;
  PVOID buffer = nullptr;
  read.rc = DosReadQueue(hq, &read.request, &cb, &buffer, 0, wait, &read.priority, 0);
  if (read.rc == NO_ERROR) {
    // The element carries no terminating zero, so its length has to come from cb. The bytes are
    // copied out before the buffer, which now belongs to the reader, is released.
    read.data.assign(static_cast<char*>(buffer), cb);
    EXPECT_EQ(DosFreeMem(buffer), 0u);
  }
  return read;
}

TEST(Queue, HandsOverCopiesInOrderWithRequestAndWriter) {
  HQUEUE hq = 0;
  ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO | QUE_NOCONVERT_ADDRESS, TestName("FIFO").c_str()), 0u);
  char buffer[8] = "first";
  ASSERT_EQ(DosWriteQueue(hq, 7, 5, buffer, 0), 0u);
  std::strcpy(buffer, "second");  // the writer's buffer is its own again
  ASSERT_EQ(DosWriteQueue(hq, 9, 6, buffer, 0), 0u);

  Read first = ReadOne(hq);
  EXPECT_EQ(first.rc, 0u);
  EXPECT_EQ(first.data, "first");
  EXPECT_EQ(first.request.ulData, 7u);
  EXPECT_EQ(first.request.pid, static_cast<PID>(getpid()));
  Read second = ReadOne(hq);
  EXPECT_EQ(second.data, "second");
  EXPECT_EQ(second.request.ulData, 9u);
  // Both elements are gone by now; a waiting read would block here for good.
  EXPECT_EQ(ReadOne(hq, DCWW_NOWAIT).rc, static_cast<APIRET>(ERROR_QUE_EMPTY));
  EXPECT_EQ(DosCloseQueue(hq), 0u);
  // Handles are counted upwards and closing erases the entry, so the old number finds no queue.
  EXPECT_EQ(DosCloseQueue(hq), static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
  EXPECT_EQ(ReadOne(hq, DCWW_NOWAIT).rc, static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
}

TEST(Queue, OrderFollowsTheQueueKind) {
  struct Case {
    ULONG kind;
    const char* expected;  // the elements "a" (priority 1), "b" (5), "c" (5) read back
  };
  // For QUE_PRIORITY: "a" (1) goes in first; "b" (5) stops in front of it, as 1 >= 5 is false; "c"
  // (5) passes "b", as 5 >= 5 holds, and stops before "a". That gives "bca". QUE_LIFO puts each
  // element at the front, giving "cba".
  const Case cases[] = {{QUE_FIFO, "abc"}, {QUE_LIFO, "cba"}, {QUE_PRIORITY, "bca"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    HQUEUE hq = 0;
    // The same name serves every round, which works only because the round before closed its
    // queue.
    ASSERT_EQ(DosCreateQueue(&hq, c.kind, TestName("ORDER").c_str()), 0u);
    DosWriteQueue(hq, 0, 1, const_cast<char*>("a"), 1);
    DosWriteQueue(hq, 0, 1, const_cast<char*>("b"), 5);
    DosWriteQueue(hq, 0, 1, const_cast<char*>("c"), 5);
    std::string order;
    for (int i = 0; i < 3; ++i) order += ReadOne(hq).data;
    EXPECT_EQ(order, c.expected);
    DosCloseQueue(hq);
  }
}

TEST(Queue, WaitingReadIsWokenByAWriteFromAnotherThread) {
  HQUEUE hq = 0;
  ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, TestName("WAIT").c_str()), 0u);
  std::thread writer([hq] {
    // The pause lets the reader reach its wait first. If it is late, the element is already queued
    // and the read still succeeds, so the timing cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    USHORT element[2] = {3, 0xFFFA};
    DosWriteQueue(hq, 0, sizeof element, element, 0);
  });
  Read read = ReadOne(hq);
  writer.join();
  ASSERT_EQ(read.rc, 0u);
  ASSERT_EQ(read.data.size(), 4u);
  USHORT element[2];
  std::memcpy(element, read.data.data(), 4);
  EXPECT_EQ(element[0], 3);
  EXPECT_EQ(element[1], 0xFFFA);
  DosCloseQueue(hq);
}

TEST(Queue, CloseWakesAWaitingReader) {
  HQUEUE hq = 0;
  ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, TestName("CLOSE").c_str()), 0u);
  std::thread closer([hq] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DosCloseQueue(hq);
  });
  // A reader that comes after the close gets the same code, since the handle is then no longer
  // registered.
  EXPECT_EQ(ReadOne(hq).rc, static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
  closer.join();
}

// Shared by the test and its reading thread, hence the atomics. 0xFFFF in rc means that the read
// has not returned yet. The record lives on the test's stack, so the test must not leave before
// the thread has finished with it.
struct StoppedReader {
  HQUEUE hq;
  std::atomic<bool> started{false};
  std::atomic<APIRET> rc{0xFFFF};
};

void ReadUntilStopped(ULONG_PTR param) {
  StoppedReader* reader = reinterpret_cast<StoppedReader*>(param);
  reader->started = true;
  reader->rc = ReadOne(reader->hq).rc;
}

TEST(Queue, AStoppedThreadGivesUpItsWait) {
  StoppedReader reader;
  ASSERT_EQ(DosCreateQueue(&reader.hq, QUE_FIFO, TestName("STOP").c_str()), 0u);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, ReadUntilStopped, reinterpret_cast<ULONG_PTR>(&reader), 0, 0),
            0u);
  while (!reader.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(DosKillThread(tid), 0u);
  // The waiting reader wakes at least every 100 ms to check whether it was stopped, so the answer
  // comes soon. The limit of 5000 rounds keeps a reader that does not stop from hanging the test.
  for (int i = 0; i < 5000 && reader.rc == 0xFFFF; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(reader.rc, static_cast<APIRET>(ERROR_INTERRUPT));
  DosCloseQueue(reader.hq);
}

TEST(Queue, NamesAreCheckedAndHeldOnceInTheProcess) {
  // The prefix "\QUEUES\" has 8 characters and a name must be longer. The empty name, the bare
  // prefix and "\PIPES\X" (also 8) fail on length, "INSTTERM.Q" (10) fails on the prefix, and the
  // last holds a newline, which is below 0x20.
  const char* invalid[] = {"", "INSTTERM.Q", "\\QUEUES\\", "\\PIPES\\X", "\\QUEUES\\A\nB"};
  for (const char* name : invalid) {
    HQUEUE hq = 0;
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, name), static_cast<APIRET>(ERROR_QUE_INVALID_NAME))
        << name;
  }
  std::string name = TestName("ONCE");
  std::string otherCase = name;
  for (char& c : otherCase) c = static_cast<char>(std::tolower(c));
  HQUEUE first = 0, second = 0;
  ASSERT_EQ(DosCreateQueue(&first, QUE_FIFO, name.c_str()), 0u);
  EXPECT_EQ(DosCreateQueue(&second, QUE_FIFO, otherCase.c_str()),
            static_cast<APIRET>(ERROR_QUE_DUPLICATE));

  HQUEUE opened = 0;
  PID owner = 0;
  EXPECT_EQ(DosOpenQueue(&owner, &opened, otherCase.c_str()), 0u);
  // Opening yields the creator's own handle rather than a new one, so the single close below ends
  // both.
  EXPECT_EQ(opened, first);
  EXPECT_EQ(owner, static_cast<PID>(getpid()));

  ASSERT_EQ(DosCloseQueue(first), 0u);
  EXPECT_EQ(DosOpenQueue(&owner, &opened, name.c_str()),
            static_cast<APIRET>(ERROR_QUE_NAME_NOT_EXIST));
  // Succeeds only if the close released the name's lock as well as the registry entry.
  ASSERT_EQ(DosCreateQueue(&second, QUE_FIFO, name.c_str()), 0u);
  DosCloseQueue(second);
}

// Who a prober is: its runtime directory, and, when user is set, another
// user (the prober becomes that user, with its groups, before it asks).
struct ProberIdentity {
  // Empty leaves the inherited XDG_RUNTIME_DIR as it is.
  std::string runtimeDirectory;
  const ThrowawayUser* user = nullptr;
};

// A process forked before the queue exists asks for the name each time it
// reads a byte from the pipe, and reports each answer on the other pipe.
struct Prober {
  // The descriptors are the parent's ends: ask is written to, answer is read from.
  pid_t pid;
  int ask;
  int answer;
};

// Forking copies the queue registry too. If the parent already held the name, the child would find
// it in its own copy and refuse without trying the machine-wide lock.
Prober StartProber(const std::string& name, const ProberIdentity& identity = ProberIdentity()) {
  int toChild[2], fromChild[2];
  EXPECT_EQ(pipe(toChild), 0);
  EXPECT_EQ(pipe(fromChild), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    if (!identity.runtimeDirectory.empty())
      setenv("XDG_RUNTIME_DIR", identity.runtimeDirectory.c_str(), 1);
    if (identity.user != nullptr) {
      // Lock files must serve the group whatever the creator's umask.
      umask(077);
      const ThrowawayUser& user = *identity.user;
      // The groups have to change while the process is still root; after setuid it may no longer
      // set them.
      if (initgroups(user.name.c_str(), user.gid) != 0 || setgid(user.gid) != 0 ||
          setuid(user.uid) != 0)
        _exit(1);
    }
    char command;
    HQUEUE held = 0;
    while (read(toChild[0], &command, 1) == 1) {
      // A queue created here is not closed, so after an answer of 0 the child holds the name until
      // it dies.
      APIRET rc = DosCreateQueue(&held, QUE_FIFO, name.c_str());
      USHORT reply = static_cast<USHORT>(rc);
      if (write(fromChild[1], &reply, sizeof reply) != sizeof reply) break;
    }
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    _exit(0);
  }
  close(toChild[0]);
  // With the parent's copy of the write end closed, a dead child makes the read in Ask return 0
  // instead of blocking.
  close(fromChild[1]);
  return Prober{pid, toChild[1], fromChild[0]};
}

// Returns the child's return code, or -1 when the pipe fails. The child ignores the value of the
// command byte.
int Ask(const Prober& prober, char command) {
  USHORT reply = 0xFFFF;
  if (write(prober.ask, &command, 1) != 1) return -1;
  if (read(prober.answer, &reply, sizeof reply) != sizeof reply) return -1;
  return reply;
}

void Stop(Prober& prober) {
  // SIGKILL leaves the child no chance to close its queue, so the name comes free through its
  // death alone. Waiting for it makes sure that it is gone before the caller tries the name.
  kill(prober.pid, SIGKILL);
  waitpid(prober.pid, nullptr, 0);
  close(prober.ask);
  close(prober.answer);
}

TEST(Queue, ASecondProcessIsRefusedWhileTheNameIsHeld) {
  std::string name = TestName("SYSTEMWIDE");
  // Another runtime directory: the name is the machine's, not the session's.
  TempDir otherRuntime;
  Prober prober = StartProber(name, ProberIdentity{otherRuntime.path()});

  HQUEUE hq = 0;
  ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), 0u);
  EXPECT_EQ(Ask(prober, 'c'), ERROR_QUE_DUPLICATE);
  ASSERT_EQ(DosCloseQueue(hq), 0u);
  EXPECT_EQ(Ask(prober, 'c'), 0);  // the other process holds it now
  EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), static_cast<APIRET>(ERROR_QUE_DUPLICATE));

  // A holder that dies lets go of the name.
  Stop(prober);
  ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), 0u);
  DosCloseQueue(hq);
}

// A lock directory as the package makes it: root's, writable by its group.
struct SharedLockDirectory {
  // The order of the members matters: path is built from root, and env from path.
  TempDir root;
  std::string path = root / "locks";
  ScopedEnv env{"VXKIT_LOCK_DIR", path};
  explicit SharedLockDirectory(gid_t group) {
    // Other users must be able to pass through the temporary directory to reach the locks.
    chmod(root.path().c_str(), 0755);
    MakeDirs(path);
    chown(path.c_str(), 0, group);
    chmod(path.c_str(), 0775);
  }
};

TEST(Queue, OneNameForRootAndTheKitsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a prober as another user";
  ThrowawayGroup group;
  ASSERT_TRUE(group.made);
  ThrowawayUser member(group.name), outsider;
  ASSERT_TRUE(member.made && outsider.made);
  // Set up before the probers start, so that they inherit VXKIT_LOCK_DIR.
  SharedLockDirectory shared(group.gid);
  std::string name = TestName("USERS");
  TempDir otherRuntime;
  Prober root = StartProber(name, ProberIdentity{otherRuntime.path()});
  Prober other = StartProber(name, ProberIdentity{otherRuntime.path(), &member});
  Prober stranger = StartProber(name, ProberIdentity{otherRuntime.path(), &outsider});

  // A holder of one user refuses the other, both ways.
  ASSERT_EQ(Ask(root, 'c'), 0);
  EXPECT_EQ(Ask(other, 'c'), ERROR_QUE_DUPLICATE);
  // A user outside the group cannot use the lock at all, held or not.
  EXPECT_EQ(Ask(stranger, 'c'), ERROR_QUE_NO_MEMORY);
  // The root holder dies and leaves its lock file (made under umask 077):
  // the member takes the name through that same file.
  Stop(root);
  ASSERT_EQ(ListDir(shared.path).size(), 1u);
  EXPECT_EQ(Ask(stranger, 'c'), ERROR_QUE_NO_MEMORY);
  EXPECT_EQ(Ask(other, 'c'), 0);
  HQUEUE hq = 0;
  EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), static_cast<APIRET>(ERROR_QUE_DUPLICATE));
  Stop(other);
  Stop(stranger);
  ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), 0u);
  DosCloseQueue(hq);
}

// The lock file's name in a lock directory of its own: the one entry that
// holding the queue makes there.
std::string LockFileOf(const std::string& name, const std::string& directory) {
  ScopedEnv env("VXKIT_LOCK_DIR", directory);
  HQUEUE hq = 0;
  EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()), 0u);
  // Listed while the queue is held, because closing it removes the file.
  std::vector<std::string> entries = ListDir(directory);
  DosCloseQueue(hq);
  EXPECT_TRUE(ListDir(directory).empty());  // the holder removes it
  return entries.size() == 1 ? directory + "/" + entries[0] : std::string();
}

TEST(Queue, ALockFileThatIsNoPlainFileIsNeitherFollowedNorTakenForHeld) {
  std::string name = TestName("PLANTED");
  TempDir dir;
  MakeDirs(dir / "locks");
  // Learned by making the lock once, so the test need not repeat the encoding of the name, in
  // which a backslash, for example, becomes %5C.
  std::string lockFile = LockFileOf(name, dir / "locks");
  ASSERT_FALSE(lockFile.empty());
  ScopedEnv env("VXKIT_LOCK_DIR", dir / "locks");
  WriteFile(dir / "precious", "keep");
  struct Case {
    const char* what;
    std::function<int()> plant;
  } cases[] = {
      {"link to a file", [&] { return symlink((dir / "precious").c_str(), lockFile.c_str()); }},
      {"dangling link", [&] { return symlink((dir / "made").c_str(), lockFile.c_str()); }},
      {"FIFO", [&] { return mkfifo(lockFile.c_str(), 0666); }},
      {"directory", [&] { return mkdir(lockFile.c_str(), 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.plant(), 0);
    HQUEUE hq = 0;
    // The code must not be ERROR_QUE_DUPLICATE, which would claim that another holder has the
    // name.
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, name.c_str()),
              static_cast<APIRET>(ERROR_QUE_NO_MEMORY));
    std::string cause;
    EXPECT_EQ(LastKitLockRefusal(cause), KITLOCK_UNUSABLE);
    // rfind from position 0 compares only the start of the text; what follows depends on the kind
    // of thing planted.
    EXPECT_EQ(cause.rfind(lockFile + " is not a lock the kit made: it is ", 0), 0u) << cause;
    EXPECT_EQ(ReadFile(dir / "precious"), "keep");
    EXPECT_FALSE(Exists(dir / "made"));
    std::error_code ignored;
    // Removes a link itself, not its target, and so clears the place for the next case.
    std::filesystem::remove(lockFile, ignored);
  }
}

TEST(Queue, ALockDirectoryThatOthersCouldChangeIsRefused) {
  TempDir dir;
  MakeDirs(dir / "open");
  // chmod sets the exact mode, whatever the umask left when the directory was made.
  chmod((dir / "open").c_str(), 0777);  // writable by all, not sticky
  MakeDirs(dir / "sticky");
  chmod((dir / "sticky").c_str(), 01777);  // as /run/lock is
  MakeDirs(dir / "group");
  chmod((dir / "group").c_str(), 0775);
  struct Case {
    std::string directory;
    // Write permission for the group is accepted, write permission for everyone is not, even with
    // the sticky bit. The "missing" directory is deliberately not made.
    APIRET rc;
  } cases[] = {{dir / "open", ERROR_QUE_NO_MEMORY},
               {dir / "missing", ERROR_QUE_NO_MEMORY},
               {dir / "sticky", ERROR_QUE_NO_MEMORY},
               {dir / "group", NO_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    ScopedEnv env("VXKIT_LOCK_DIR", c.directory);
    HQUEUE hq = 0;
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, TestName("LOCKDIR").c_str()), c.rc);
    if (c.rc == NO_ERROR) DosCloseQueue(hq);
  }
}

TEST(Queue, TheTerminationQueueNameIsAccepted) {
  HQUEUE hq = 0;
  // This name is fixed rather than tied to the run, so either result passes;
  // ERROR_QUE_INVALID_NAME would fail the test.
  APIRET rc = DosCreateQueue(&hq, QUE_FIFO | QUE_NOCONVERT_ADDRESS, kTermQ);
  // Another kit program of this user may hold it at this moment.
  ASSERT_TRUE(rc == NO_ERROR || rc == ERROR_QUE_DUPLICATE) << rc;
  if (rc == NO_ERROR) DosCloseQueue(hq);
}

}  // namespace

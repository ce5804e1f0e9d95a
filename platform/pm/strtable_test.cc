// Anchor blocks, string tables and the start and end of the window system:
// strings load with no window system at all, which starts with the first
// message queue and ends with the last.
#include <gtest/gtest.h>

#include <QApplication>
#include <thread>

#include "platform/pm/pm.h"

namespace {

const STRINGRESOURCE Strings[] = {{1, "Software Update"},
                                  {42, "Obtaining a list of available versions"}};
const DIALOGRESOURCE Empty = {10, "Empty", FCF_TITLEBAR, FS_DLGBORDER, 0, 0, 50, 20, nullptr, 0};
const DIALOGRESOURCE* const Dialogs[] = {&Empty};

}  // namespace

const PROGRAMRESOURCES ProgramResources = {Strings, 2, Dialogs, 1, nullptr, 0, nullptr, 0};

TEST(WindowSystem, StringsLoadWithoutItAndQueuesStartAndEndIt) {
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  char text[16];
  EXPECT_EQ(WinLoadString(hab, 0, 42, sizeof text, text), 15);
  EXPECT_STREQ(text, "Obtaining a lis");
  EXPECT_EQ(WinLoadString(0, 0, 1, sizeof text, text), 15);
  EXPECT_EQ(WinLoadString(hab, 0, 7, sizeof text, text), 0);
  EXPECT_STREQ(text, "");
  // Without a window system nothing shows and nothing is posted.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "x", "y", 0, MB_OK), ULONG(MBID_ERROR));
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 10, nullptr), 0u);
  EXPECT_FALSE(WinPostMsg(HWND_DESKTOP, WM_USER, MPVOID, MPVOID));
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 0, 1), 0u);

  for (int round = 0; round < 2; ++round) {
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u) << round;
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    // The same thread shares its queue; another thread gets none.
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), hmq);
    HMQ other = 1;
    std::thread([&] { other = WinCreateMsgQueue(hab, 0); }).join();
    EXPECT_EQ(other, 0u);
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, 0, 10, nullptr);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(WinDestroyMsgQueue(hmq));
    EXPECT_TRUE(WinIsWindow(hab, dialog));  // the outer user still has the queue
    EXPECT_TRUE(WinDestroyMsgQueue(hmq));
    EXPECT_FALSE(WinIsWindow(hab, dialog));
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(WinDestroyMsgQueue(hmq));
  }
  EXPECT_TRUE(WinTerminate(hab));
}

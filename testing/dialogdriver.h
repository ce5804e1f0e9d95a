// A test driver that acts on the kit's dialogs as a user would, through Qt
// input events (mouse clicks, typed keys), and reads back what the user
// would see.  The dialog runs its real modal loop on the test's main thread
// while the test's script runs on a second thread; every call of the script
// is carried out on the window thread and waits for the events it caused,
// so that nested modal dialogs, message boxes and the file dialog can be
// driven in the same straight line of code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/pm/pmdef.h"
#include "platform/pm/window.h"
#include "platform/pm/winpos.h"

namespace dialogdriver {

// How long a wait for what a step brings about lasts by default.  A wait
// returns as soon as its condition holds, so the deadline only has to be
// long enough for a machine under heavy load.
const int kWaitMs = 30000;

enum DriverKey {
  KEY_ENTER,     // the main Enter key (VK_NEWLINE)
  KEY_PADENTER,  // Enter on the numeric pad (VK_ENTER)
  KEY_ESCAPE,
  KEY_F1,
  KEY_TAB,
  KEY_BACKTAB,
  KEY_SPACE,
  KEY_UP,
  KEY_DOWN,
  KEY_LEFT,
  KEY_RIGHT,
  KEY_HOME,
  KEY_END,
  KEY_BACKSPACE,
  KEY_DELETE,
};

struct MessageBoxInfo {
  bool shown = false;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // labels, left to right
  std::string icon;                  // "warning", "information", "question", "critical", ""
  std::string frame;                 // what its frame offers, as FrameButtons says
};

struct ControlInfo {
  HWND hwnd = 0;
  ULONG id = 0;
  ULONG cls = 0;                     // WC_*
  std::string text;                  // as the window text, "~" included
  int x = 0, y = 0, cx = 0, cy = 0;  // pixels, Qt coordinates in the dialog
  int textWidth = 0;                 // pixels the text needs in the control's font
  int textHeight = 0;                // pixels of one line of the control's font
  bool visible = false;
  bool enabled = false;
};

class DialogDriver {
 public:
  // Starts the window system on the calling thread (the test's main
  // thread) when it is not up yet; the anchor block and queue stay for the
  // rest of the test program.
  DialogDriver();
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  HAB Anchor() const;

  // Runs body on this thread (the window thread), typically a WinDlgBox call
  // or a program's entry function, while script runs on a second thread.
  // When the script has returned, dialogs still open are dismissed with
  // DID_ERROR (message boxes and file dialogs cancelled) so that body
  // returns.  The result is body's.  A script that outlives timeoutMs
  // fails the test.
  long Run(const std::function<long()>& body, const std::function<void()>& script,
           int timeoutMs = 4 * kWaitMs);
  // Run with WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, proc, 0, id, createParams).
  ULONG RunDialog(PFNWP proc, ULONG id, void* createParams, const std::function<void()>& script,
                  int timeoutMs = 4 * kWaitMs);

  // Waiting (script thread).  The condition runs on the window thread and
  // is tried every 10 ms; false when the time ran out.
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs);
  // The showing dialog with window id id (the newest when several); 0 when
  // none appeared in time.
  HWND WaitForDialog(ULONG id, int timeoutMs = kWaitMs);
  bool WaitForDialogGone(HWND dialog, int timeoutMs = kWaitMs);
  // Runs fn on the window thread and returns when it has returned and the
  // messages it posted have been handled (or a modal loop it opened runs).
  void OnWindowThread(const std::function<void()>& fn);
  // Waits until every thread DosCreateThread started before the call has
  // ended, then until what they posted has been handled: afterwards no
  // worker of the dialog can still change what it shows.  False when the
  // time ran out first.
  bool WaitForWorkersToEnd(int timeoutMs = kWaitMs);

  // Acting.  Each names a dialog and a control id in it.
  void Click(HWND dialog, ULONG id);  // left button, in the middle
  void DoubleClick(HWND dialog, ULONG id);
  void Type(HWND dialog, ULONG id, const std::string& text);  // focuses id, then keys
  void ClearText(HWND dialog, ULONG id);                      // select all, delete
  void Key(HWND dialog, DriverKey key);                       // to the dialog's focus window
  void KeyTo(HWND dialog, ULONG id, DriverKey key);           // focuses id first
  // A key pressed on id and held: its press, then the window system's
  // repeats of it, and no release.
  void HoldKey(HWND dialog, ULONG id, DriverKey key, int repeats);
  void Mnemonic(HWND dialog, char letter);  // Alt + letter
  // A list box item clicked, or a combo box's list opened and an item
  // clicked; index in list order.
  void ChooseItem(HWND dialog, ULONG id, int index);
  void DoubleClickItem(HWND dialog, ULONG id, int index);
  void Close(HWND dialog);     // the frame's close button / system menu Close
  void Minimize(HWND dialog);  // the frame's minimize button
  void SwitchTo(HWND dialog);  // choosing the dialog's Window List entry

  // Reading what the user sees.
  std::string Title(HWND dialog);
  std::string Text(HWND dialog, ULONG id);
  bool Checked(HWND dialog, ULONG id);
  // Whether the user can act on it: the control and its dialog enabled.
  bool Enabled(HWND dialog, ULONG id);
  bool Visible(HWND dialog, ULONG id);  // WinIsWindowVisible
  bool Focused(HWND dialog, ULONG id);
  ULONG FocusId(HWND dialog);                             // id of the focus window, 0 none
  std::vector<std::string> Items(HWND dialog, ULONG id);  // list or combo items
  int Selection(HWND dialog, ULONG id);                   // selected index, -1 none
  bool DialogVisible(HWND dialog);                        // WinIsWindowVisible of the dialog
  bool HasIcon(HWND dialog);
  // The dialog's controls in template order.
  std::vector<ControlInfo> Controls(HWND dialog);
  // Dialog position as WinQueryWindowPos gives it.
  SWP Position(HWND dialog);

  // Message boxes.  Every box shown since the driver started is recorded.
  MessageBoxInfo WaitForMessageBox(int timeoutMs = kWaitMs);  // shown = false on timeout
  bool MessageBoxShowing();
  // Presses the button with this label ("OK", "Cancel", ...) of the box
  // showing; false when there is none.
  bool PressMessageBoxButton(const std::string& label);
  // A key pressed while the box showing has the keyboard.
  void MessageBoxKey(DriverKey key);
  // Only the repeats of a key held since before the box came up.
  void MessageBoxKeyRepeats(DriverKey key, int repeats);
  std::vector<MessageBoxInfo> MessageBoxesShown();

  // The file dialog.
  bool WaitForFileDialog(int timeoutMs = kWaitMs);
  std::string FileDialogTitle();
  // Names the dialog lists in its current directory, after its filter.
  std::vector<std::string> FileDialogNames();
  // Types path into the file name field and presses Open.
  void ChooseFile(const std::string& path);
  void CancelFileDialog();
  void PressFileDialogHelp();

  // The help window.
  bool WaitForHelp(int timeoutMs = kWaitMs);
  bool HelpShowing();
  std::string HelpTitle();
  std::string HelpText();  // heading and text of the panel shown
  ULONG HelpPanel();       // number of the panel shown, 0 none
  void CloseHelp();

  // Writes the dialog's client area as a PNG file; false on failure.
  bool Screenshot(HWND dialog, const std::string& pngPath);
  // Sets the application's font to points (0: back to the font the
  // application started with), for the dialogs built after it.
  void SetFontPoints(int points);
  // What a window manager is asked to put on the frame of dialog: the words
  // "title", "close", "minimize", "maximize" for each it offers, in that
  // order, separated by blanks.
  std::string FrameButtons(HWND dialog);
  // Gives the application a dark palette (as a dark desktop theme does) or
  // back the one it started with, for what is drawn after it.
  void SetDarkPalette(bool dark);
  // The highest contrast (WCAG 2, 1 to 21) against the window colour of the
  // lines that mark control id as a control: a radio or check indicator,
  // else the outer two pixels of its rectangle (an entry field's frame).
  double EdgeContrast(HWND dialog, ULONG id);
  // What a user would see wrongly laid out in dialog, one line each: a
  // control's text (a group box: its title) that a control over it covers,
  // or a control that crosses the frame of the group box holding it.
  std::vector<std::string> LayoutFaults(HWND dialog);

 private:
  struct State;
  State* state_;
};

}  // namespace dialogdriver

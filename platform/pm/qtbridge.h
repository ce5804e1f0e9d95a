// For the platform's own tests and the dialog test driver only (programs
// never include it): the Qt widget behind a window handle and back.  Both
// must be called on the window thread.
#pragma once

#include "platform/pm/pmdef.h"

class QRect;
class QWidget;

QWidget* PmWidgetFromWindow(HWND hwnd);
// The window whose widget is widget (or, with nearest, its nearest ancestor
// that is a window); 0 when none.
HWND PmWindowFromWidget(const QWidget* widget, bool nearest = false);
// The window class (WC_*) and template style of a window, 0 for none.
ULONG PmWindowClass(HWND hwnd);
ULONG PmWindowStyle(HWND hwnd);
// The children of a dialog in template order.
int PmChildCount(HWND hwnd);
HWND PmChildAt(HWND hwnd, int index);
// True while hwnd runs its modal loop and has not been dismissed (a
// dismissed dialog's loop is ending, with its result set).
bool PmInModalLoop(HWND hwnd);
// How many dialog modal loops run at this moment.
int PmModalDepth();
// Posted messages not yet delivered.
int PmPendingPosts();
// Where a control shows its own text (a group box: its title's ink), in
// its dialog's coordinates; empty when it shows none.
QRect PmControlTextRect(HWND hwnd);
// The inner edges of a group box's frame, in its dialog's coordinates:
// what a control inside the group must keep within; empty for any other.
QRect PmGroupFrameInside(HWND hwnd);

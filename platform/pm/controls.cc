// The control factory: the widget of each template class, its place in
// dialog units, and the class procedure and window text of each kind, which
// live in a file of their own (static.cc, button.cc, entryfield.cc,
// listbox.cc, combobox.cc).
#include "platform/pm/controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

#include "platform/pm/controlkinds.h"
#include "platform/pm/qtbridge.h"

// The send is synchronous: the owner handles WM_CONTROL before this returns and may destroy the
// control meanwhile. A caller with more to do must look the control up again by its handle, as
// SelectionChanged in combobox.cc does.
void PmNotifyOwner(PMWINDOW* control, USHORT code) {
  if (control == nullptr) return;
  WinSendMsg(control->owner, WM_CONTROL, MPFROM2SHORT(control->id, code),
             MPFROMHWND(control->hwnd));
}

// The handle, style and text in control must be filled in before the call, because the kinds read
// them while building and their signal handlers keep the handle, not the pointer.
QWidget* PmCreateControl(PMWINDOW* dialog, PMWINDOW* control, const DIALOGITEM& item,
                         QWidget* parent) {
  QWidget* widget = nullptr;
  switch (item.cls) {
    case WC_STATIC:
      widget = PmCreateStatic(control, parent);
      break;
    case WC_BUTTON:
      widget = PmCreateButton(control, parent);
      break;
    case WC_ENTRYFIELD:
      widget = PmCreateEntryField(control, parent);
      break;
    case WC_LISTBOX:
      widget = PmCreateListBox(control, parent);
      break;
    case WC_COMBOBOX:
      widget = PmCreateComboBox(control, parent);
      break;
    default:
      widget = new QWidget(parent);
      break;
  }
  widget->setObjectName(QStringLiteral("pm%1").arg(item.id));
  return widget;
}

// Dialog units count upwards from the dialog's bottom edge and Qt's pixels downwards from its top,
// so the dialog must have its height before its controls are placed. With height 200, uy 2, duY 10
// and duCy 8, bottom is 180 and top 164.
void PmPlaceControl(PMWINDOW* dialog, PMWINDOW* control) {
  QWidget* widget = control->widget;
  if (widget == nullptr || !dialog->widget) return;
  int height = dialog->widget->height();
  double ux = dialog->unitX;
  double uy = dialog->unitY;
  // Sizes are rounded on their own, so that a control of 8 units up is
  // exactly one line of its font.
  int left = static_cast<int>(std::lround(control->duX * ux));
  // With ux 1.5, duX 3 and duCx 3, left is 5 and the width 5, giving 10; rounding the far edge
  // itself would give 9 and a width of 4.
  int right = left + static_cast<int>(std::lround(control->duCx * ux));
  int bottom = height - static_cast<int>(std::lround(control->duY * uy));
  int top = bottom - static_cast<int>(std::lround(control->duCy * uy));
  // For a drop-down style, bottom moves up to the end of the box. From top 20 and bottom 120, a
  // box 22 high ends at 42, and the remaining 78 pixels set how many items the list shows.
  if (control->cls == WC_COMBOBOX) PmFitComboBox(control, top, &bottom);
  if (control->cls == WC_ENTRYFIELD) PmFitEntryField(control, &left, &top, &right, &bottom);
  widget->setGeometry(left, top, right - left, bottom - top);
}

MRESULT PmControlProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (control->cls) {
    case WC_BUTTON:
      return PmButtonProc(control, msg, mp1, mp2);
    case WC_ENTRYFIELD:
      return PmEntryFieldProc(control, msg, mp1, mp2);
    case WC_LISTBOX:
      return PmListBoxProc(control, msg, mp1, mp2);
    case WC_COMBOBOX:
      return PmComboBoxProc(control, msg, mp1, mp2);
    default:
      return 0;
  }
}

// An editable combo box stores the text through its editTextChanged handler, which also notifies
// the owner; a drop-down list ignores the call.
void PmSetControlText(PMWINDOW* control, const std::string& text) {
  if (!control->widget) return;
  switch (control->cls) {
    case WC_STATIC:
      PmSetStaticText(control, text);
      return;
    case WC_BUTTON:
      PmSetButtonText(control, text);
      return;
    case WC_ENTRYFIELD:
      PmSetEntryFieldText(control, text);
      return;
    case WC_COMBOBOX:
      PmSetComboBoxText(control, text);
      return;
    default:
      control->text = text;
      return;
  }
}

// This is the stored copy, not the widget's own text, so each change made in a widget must be
// written back to control->text.
std::string PmControlText(PMWINDOW* control) { return control->text; }

// The result is in the parent's coordinates, and empty where there is no text to measure.
QRect PmControlTextRect(HWND hwnd) {
  PMWINDOW* control = PmFindWindow(hwnd);
  QWidget* widget = control != nullptr ? control->widget.data() : nullptr;
  if (widget == nullptr || widget->isWindow()) return QRect();
  QPoint origin = widget->pos();
  if (PmIsGroupBox(widget)) return PmMeasureGroupBox(widget).title.translated(origin);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->text().isEmpty()) return QRect();
    QRect shown = label->fontMetrics().boundingRect(
        label->contentsRect(),
        static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
        label->text());
    // Text too long for its label measures larger than the label, so only the visible part counts.
    return shown.intersected(label->contentsRect()).translated(origin);
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (control->cls == WC_BUTTON) {
      ULONG type = control->style & 0x000f;
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) element = QStyle::SE_CheckBoxContents;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
        element = QStyle::SE_RadioButtonContents;
    }
    // The text's line, centred in the contents as the style draws it.
    QRect contents = button->style()->subElementRect(element, &option, button);
    int line = std::min(contents.height(), button->fontMetrics().height());
    // Contents at top 10, 30 high, with a 16-pixel line give top 17. setTop keeps the bottom edge,
    // so the height must be set afterwards.
    contents.setTop(contents.top() + (contents.height() - line) / 2);
    contents.setHeight(line);
    return contents.translated(origin);
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->contentsRect().translated(origin);
  return QRect();
}

QRect PmGroupFrameInside(HWND hwnd) {
  PMWINDOW* control = PmFindWindow(hwnd);
  QWidget* widget = control != nullptr ? control->widget.data() : nullptr;
  if (widget == nullptr || !PmIsGroupBox(widget)) return QRect();
  // The frame's lines are one pixel wide on each edge.
  return PmMeasureGroupBox(widget).frame.adjusted(1, 1, -1, -1).translated(widget->pos());
}

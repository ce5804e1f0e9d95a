// The control factory: the widget of each template class, its place in
// dialog units, and the class procedure and window text of each kind, which
// live in a file of their own (static.cc, button.cc, entryfield.cc,
// listbox.cc, combobox.cc).
#include "platform/pm/controls.h"

#include <cmath>

#include "platform/pm/controlkinds.h"

void PmNotifyOwner(PMWINDOW* control, USHORT code) {
  if (control == nullptr) return;
  WinSendMsg(control->owner, WM_CONTROL, MPFROM2SHORT(control->id, code),
             MPFROMHWND(control->hwnd));
}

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

void PmPlaceControl(PMWINDOW* dialog, PMWINDOW* control) {
  QWidget* widget = control->widget;
  if (widget == nullptr || !dialog->widget) return;
  int height = dialog->widget->height();
  double ux = dialog->unitX;
  double uy = dialog->unitY;
  // Sizes are rounded on their own, so that a control of 8 units up is
  // exactly one line of its font.
  int left = static_cast<int>(std::lround(control->duX * ux));
  int right = left + static_cast<int>(std::lround(control->duCx * ux));
  int bottom = height - static_cast<int>(std::lround(control->duY * uy));
  int top = bottom - static_cast<int>(std::lround(control->duCy * uy));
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

std::string PmControlText(PMWINDOW* control) { return control->text; }

// Combo boxes: a QComboBox over the same items as a list box.  The box
// reports CBN_LBSELECT when the selection of its list changes and
// CBN_EFCHANGE once for each change of its text, whether the user typed it
// or a selection brought it.  Inserting or deleting items never chooses an
// item of a drop-down list.
#include <QComboBox>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "platform/pm/controlkinds.h"
#include "platform/pm/listitems.h"

namespace {

void SelectionChanged(PMWINDOW* control) {
  PmItems items(control->widget);
  HWND hwnd = control->hwnd;
  PmNotifyOwner(control, CBN_LBSELECT);
  control = PmFindWindow(hwnd);
  if (control == nullptr) return;
  int index = items.combo()->currentIndex();
  std::string text = index >= 0 ? items.text(index) : std::string();
  if (text != control->text) {
    control->text = text;
    PmNotifyOwner(control, CBN_EFCHANGE);
  }
}

}  // namespace

QWidget* PmCreateComboBox(PMWINDOW* control, QWidget* parent) {
  HWND hwnd = control->hwnd;
  ULONG style = control->style;
  auto* combo = new QComboBox(parent);
  bool editable = !(style & CBS_DROPDOWNLIST);
  combo->setEditable(editable);
  combo->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  control->text.clear();
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [hwnd](int) {
    if (PMWINDOW* self = PmFindWindow(hwnd)) SelectionChanged(self);
  });
  if (editable) {
    QObject::connect(combo, &QComboBox::editTextChanged, combo, [hwnd](const QString& text) {
      PMWINDOW* self = PmFindWindow(hwnd);
      if (self == nullptr) return;
      std::string bytes = PmFromQt(text);
      if (bytes == self->text) return;
      self->text = bytes;
      PmNotifyOwner(self, CBN_EFCHANGE);
    });
  }
  return combo;
}

MRESULT PmComboBoxProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PmItems items(control->widget);
  QComboBox* combo = items.combo();
  if (combo == nullptr) return 0;
  switch (msg) {
    case LM_INSERTITEM: {
      std::string text = mp2 != nullptr ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
      LONG index = PmItemInsertIndex(items, static_cast<SHORT>(SHORT1FROMMP(mp1)), text);
      if (index == LIT_ERROR) return MRFROMLONG(static_cast<ULONG>(LIT_ERROR));
      int current = combo->currentIndex();
      QSignalBlocker block(combo);
      items.insert(index, text);
      combo->setCurrentIndex(current < 0 ? -1 : (index <= current ? current + 1 : current));
      return MRFROMLONG(index);
    }
    case LM_DELETEITEM: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index)) return MRFROMLONG(items.count());
      QSignalBlocker block(combo);
      items.remove(index);
      if (combo->currentIndex() < 0) control->text.clear();
      return MRFROMLONG(items.count());
    }
    case LM_DELETEALL: {
      QSignalBlocker block(combo);
      items.clear();
      control->text.clear();
      return MRFROMLONG(TRUE);
    }
    case LM_SELECTITEM: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      bool select = LONGFROMMP(mp2) != 0;
      if (select && !items.has(index)) return MRFROMLONG(FALSE);
      if (!select && index != LIT_NONE && index != combo->currentIndex()) return MRFROMLONG(TRUE);
      {
        QSignalBlocker block(combo);
        combo->setCurrentIndex(select ? index : -1);
      }
      SelectionChanged(control);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION: {
      // A combo box has one selected item at most.
      int after = static_cast<SHORT>(SHORT1FROMMP(mp1));
      bool first = after < 0 && combo->currentIndex() >= 0;
      return MRFROMLONG(static_cast<ULONG>(first ? combo->currentIndex() : LIT_NONE));
    }
    case LM_SETTOPINDEX:
      return MRFROMLONG(FALSE);  // the dropped list scrolls itself
    case LM_QUERYTOPINDEX:
      return MRFROMLONG(static_cast<ULONG>(LIT_NONE));
    default:
      return PmItemsProc(control, msg, mp1, mp2);
  }
}

void PmSetComboBoxText(PMWINDOW* control, const std::string& text) {
  auto* combo = static_cast<QComboBox*>(control->widget.data());
  if (combo->isEditable()) combo->setEditText(PmToQt(text));  // reports CBN_EFCHANGE
}

void PmFitComboBox(PMWINDOW* control, int top, int* bottom) {
  if (!(control->style & (CBS_DROPDOWN | CBS_DROPDOWNLIST))) return;
  auto* combo = static_cast<QComboBox*>(control->widget.data());
  // The box is as high as an entry field with a margin, as PM draws a
  // combo box's entry field: a style's taller combo would cross the edge of
  // the group that a template fits round an entry field's height.
  QStyleOptionFrame frame;
  frame.initFrom(combo);
  frame.lineWidth = combo->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, combo);
  int lineHeight = std::max(combo->fontMetrics().height(), 14) + 2;
  int entryHeight = combo->style()
                        ->sizeFromContents(QStyle::CT_LineEdit, &frame, QSize(0, lineHeight), combo)
                        .height();
  int boxHeight = std::min(combo->sizeHint().height(), std::max(entryHeight, lineHeight));
  int listHeight = *bottom - top - boxHeight;
  int itemHeight = std::max(1, combo->fontMetrics().height() + 2);
  combo->setMaxVisibleItems(std::max(1, listHeight / itemHeight));
  *bottom = top + boxHeight;
}

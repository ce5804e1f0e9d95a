// List boxes: a QListWidget whose items keep the program's bytes.  A change
// of selection, by the user or by LM_SELECTITEM, reports LN_SELECT; a double
// click on an item reports LN_ENTER (Enter is reported by the dialog, which
// sees the key first).
#include <QListWidget>
#include <QSignalBlocker>

#include "platform/pm/controlkinds.h"
#include "platform/pm/listitems.h"

// Creates the list widget for a list box control and carries out the LM_ messages sent to it. User
// actions travel outward: Qt's signals become LN_ notifications to the owner. Messages travel
// inward through PmListBoxProc, which works on the rows through PmItems and leaves what it does
// not handle to PmItemsProc. Inserting and deleting block the list's signals, so they send no
// LN_SELECT, while selecting leaves them on. The signal handlers keep the window handle and look
// the control up each time, not the PMWINDOW pointer.
QWidget* PmCreateListBox(PMWINDOW* control, QWidget* parent) {
  HWND hwnd = control->hwnd;
  ULONG style = control->style;
  auto* list = new QListWidget(parent);
  list->setSelectionMode((style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                  : QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy((style & LS_HORZSCROLL) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setTextElideMode(Qt::ElideNone);
  list->setWordWrap(false);
  list->setUniformItemSizes(true);
  list->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                   [hwnd] { PmNotifyOwner(PmFindWindow(hwnd), LN_SELECT); });
  QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                   [hwnd](QListWidgetItem*) { PmNotifyOwner(PmFindWindow(hwnd), LN_ENTER); });
  return list;
}

MRESULT PmListBoxProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PmItems items(control->widget);
  QListWidget* list = items.list();
  if (list == nullptr) return 0;
  switch (msg) {
    case LM_INSERTITEM: {
      // A null text inserts an empty item.
      std::string text = mp2 != nullptr ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
      LONG index = PmItemInsertIndex(items, static_cast<SHORT>(SHORT1FROMMP(mp1)), text);
      if (index == LIT_ERROR) return MRFROMLONG(static_cast<ULONG>(LIT_ERROR));
      // Adding a row can disturb the current item or selection, which the owner must not take for
      // a choice by the user. Only the list's own signals are held back; its model still tells the
      // view to redraw.
      QSignalBlocker block(list);
      items.insert(index, text);
      return MRFROMLONG(index);
    }
    case LM_DELETEITEM: {
      // The low half of mp1 is unsigned, and the cast brings back negative values such as
      // LIT_NONE.
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      // Deleting a row that does not exist changes nothing and answers with the present count.
      if (!items.has(index)) return MRFROMLONG(items.count());
      QSignalBlocker block(list);
      items.remove(index);
      return MRFROMLONG(items.count());
    }
    case LM_DELETEALL: {
      QSignalBlocker block(list);
      items.clear();
      return MRFROMLONG(TRUE);
    }
    case LM_SELECTITEM: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      bool select = LONGFROMMP(mp2) != 0;
      // LIT_NONE is not a row, so it has to be handled before the range check, which would refuse
      // it.
      if (index == LIT_NONE && !select) {
        list->clearSelection();
        return MRFROMLONG(TRUE);
      }
      if (!items.has(index)) return MRFROMLONG(FALSE);
      if (select) {
        list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        list->scrollToItem(list->item(index));
      } else {
        list->item(index)->setSelected(false);
      }
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION: {
      // The first selected item after mp1 (LIT_FIRST: from the top).
      int after = static_cast<SHORT>(SHORT1FROMMP(mp1));
      // LIT_FIRST is -1, so the search starts at row 0. Passing each answer back in walks a
      // multiple selection: with rows 1 and 4 selected the answers are 1, 4 and then LIT_NONE.
      for (int i = after + 1; i < list->count(); ++i)
        if (list->item(i)->isSelected()) return MRFROMLONG(i);
      return MRFROMLONG(static_cast<ULONG>(LIT_NONE));
    }
    case LM_SETTOPINDEX: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index)) return MRFROMLONG(FALSE);
      // Near the end of the list there may be too few rows below to bring this one to the top, so
      // LM_QUERYTOPINDEX can then answer with a smaller index.
      list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYTOPINDEX: {
      if (items.count() == 0) return MRFROMLONG(static_cast<ULONG>(LIT_NONE));
      // Takes the item just inside the top left corner of the visible area as the top one; if none
      // is there the answer is row 0.
      QListWidgetItem* top = list->itemAt(2, 2);
      return MRFROMLONG(top != nullptr ? list->row(top) : 0);
    }
    default:
      return PmItemsProc(control, msg, mp1, mp2);
  }
}

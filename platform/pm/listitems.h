// The items of a list box or of a combo box's list, with the same calls for
// both, and the LM_ messages whose answer does not depend on which of the
// two holds them.  Item texts are kept as the bytes given, so that what a
// program reads back is what it stored.  Only platform/pm includes this.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <string>

#include "platform/pm/pmprivate.h"

class PmItems {
 public:
  explicit PmItems(QWidget* widget)
      : list_(qobject_cast<QListWidget*>(widget)), combo_(qobject_cast<QComboBox*>(widget)) {}
  bool valid() const { return list_ != nullptr || combo_ != nullptr; }
  int count() const { return list_ ? list_->count() : combo_->count(); }
  bool has(int index) const { return index >= 0 && index < count(); }
  std::string text(int index) const;
  ULONG_PTR handle(int index) const;
  void insert(int index, const std::string& text);
  void setText(int index, const std::string& text);
  void setHandle(int index, ULONG_PTR handle);
  void remove(int index);
  void clear();
  QListWidget* list() const { return list_; }
  QComboBox* combo() const { return combo_; }

 private:
  QVariant data(int index, int role) const;
  QListWidget* list_;
  QComboBox* combo_;
};

// Where LM_INSERTITEM with mp1 where puts text: an index from 0 to the
// count, or LIT_ERROR.  Sorted insertion goes after the items that compare
// equal, so that equal texts keep the order in which they came.
LONG PmItemInsertIndex(const PmItems& items, LONG where, const std::string& text);

// Answers LM_QUERYITEMCOUNT, LM_SETITEMTEXT, LM_QUERYITEMTEXTLENGTH,
// LM_QUERYITEMTEXT, LM_SETITEMHANDLE, LM_QUERYITEMHANDLE and
// LM_SEARCHSTRING; 0 for every other message.
MRESULT PmItemsProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2);

// Items of list boxes and combo boxes: the text bytes and handle of each
// item ride on the Qt item as data, beside the text Qt shows.
#include "platform/pm/listitems.h"

#include <QSignalBlocker>
#include <cctype>

namespace {

// Each item carries its original bytes and a handle under two private data roles, next to the
// converted text that Qt displays, in a list widget and a combo box alike. PmItemsProc wraps the
// control's widget in a PmItems, gives up if it is neither kind, and answers messages by index
// through the accessors. Reads share one bounds-checked lookup, while the writers index straight
// into the widget, so their callers check has() first. Searching and sorted placement compare the
// stored bytes, not the displayed text.
const int kBytesRole = Qt::UserRole + 1;
const int kHandleRole = Qt::UserRole + 2;

// Letter case folded the way the kit's code page folds ASCII.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // tolower is undefined for negative values other than EOF, which bytes above 127 would be
    // where char is signed.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // The common part is equal here, so the shorter text sorts first: "beta" comes before "Beta 1".
  return a.size() < b.size() ? -1 : 1;
}

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

LONG SearchItems(const PmItems& items, USHORT flags, SHORT start, const std::string& wanted) {
  int n = items.count();
  if (n == 0) return LIT_NONE;
  bool exact = (flags & LSS_CASESENSITIVE) != 0;
  std::string needle = exact ? wanted : Folded(wanted);
  auto matches = [&](int index) {
    std::string text = exact ? items.text(index) : Folded(items.text(index));
    // Substring wins when both flags are set. With neither flag the whole text must be equal.
    if (flags & LSS_SUBSTRING) return text.find(needle) != std::string::npos;
    if (flags & LSS_PREFIX) return text.compare(0, needle.size(), needle) == 0;
    return text == needle;
  };
  // From the first item for LIT_FIRST, else from the one after start, round
  // to start itself.
  int first = (start == LIT_FIRST || start < 0 || start >= n) ? 0 : start + 1;
  for (int step = 0; step < n; ++step) {
    // With 4 items and start 3, first is 4 and the remainders run 0, 1, 2, 3, so the start item is
    // tried last.
    int index = (first + step) % n;
    if (matches(index)) return index;
  }
  return LIT_NONE;
}

}  // namespace

std::string PmItems::text(int index) const {
  // A bad index yields an invalid variant and so an empty text.
  QByteArray bytes = data(index, kBytesRole).toByteArray();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

ULONG_PTR PmItems::handle(int index) const {
  return static_cast<ULONG_PTR>(data(index, kHandleRole).toULongLong());
}

void PmItems::insert(int index, const std::string& text) {
  QString shown = PmToQt(text);
  QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  if (list_) {
    auto* item = new QListWidgetItem(shown);
    item->setData(kBytesRole, bytes);
    // Until a handle is set, the query answers zero.
    item->setData(kHandleRole, QVariant::fromValue<qulonglong>(0));
    // The list widget takes ownership of the item.
    list_->insertItem(index, item);
  } else {
    combo_->insertItem(index, shown);
    // The row must exist before data can be attached to it, so the insertion comes first.
    combo_->setItemData(index, bytes, kBytesRole);
    combo_->setItemData(index, QVariant::fromValue<qulonglong>(0), kHandleRole);
  }
}

void PmItems::setText(int index, const std::string& text) {
  QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  if (list_) {
    list_->item(index)->setText(PmToQt(text));
    list_->item(index)->setData(kBytesRole, bytes);
  } else {
    combo_->setItemText(index, PmToQt(text));
    combo_->setItemData(index, bytes, kBytesRole);
  }
}

void PmItems::setHandle(int index, ULONG_PTR handle) {
  QVariant value = QVariant::fromValue<qulonglong>(handle);
  if (list_)
    list_->item(index)->setData(kHandleRole, value);
  else
    combo_->setItemData(index, value, kHandleRole);
}

// takeItem gives ownership back to the caller, hence the delete in the list case.
void PmItems::remove(int index) {
  if (list_)
    delete list_->takeItem(index);
  else
    combo_->removeItem(index);
}

void PmItems::clear() {
  if (list_)
    list_->clear();
  else
    combo_->clear();
}

QVariant PmItems::data(int index, int role) const {
  if (!has(index)) return QVariant();
  return list_ ? list_->item(index)->data(role) : combo_->itemData(index, role);
}

LONG PmItemInsertIndex(const PmItems& items, LONG where, const std::string& text) {
  int n = items.count();
  if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
    for (int i = 0; i < n; ++i) {
      int order = CompareNoCase(items.text(i), text);
      // Stopping at a strict difference puts equal texts behind one another: "alpha" put into
      // "Alpha", "beta 2" passes the equal item and gets index 1.
      if (where == LIT_SORTASCENDING ? order > 0 : order < 0) return i;
    }
    return n;
  }
  if (where >= 0 && where < n) return where;
  // An index past the end is treated as the end; negative values that are not one of the special
  // constants are errors.
  if (where == LIT_END || where >= 0) return n;
  return LIT_ERROR;
}

MRESULT PmItemsProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PmItems items(control->widget);
  if (!items.valid()) return 0;
  switch (msg) {
    case LM_QUERYITEMCOUNT:
      return MRFROMLONG(items.count());
    case LM_SETITEMTEXT: {
      // The cast restores the sign, so that 0xFFFF becomes -1 and has() rejects it.
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index) || mp2 == nullptr) return MRFROMLONG(FALSE);
      // Handlers connected to the widget's signals do not run for a text the program itself sets.
      QSignalBlocker block(control->widget.data());
      items.setText(index, static_cast<const char*>(PVOIDFROMMP(mp2)));
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMTEXTLENGTH: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index)) return MRFROMLONG(static_cast<ULONG>(LIT_ERROR));
      return MRFROMLONG(items.text(index).size());
    }
    case LM_QUERYITEMTEXT: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      LONG room = SHORT2FROMMP(mp1);
      char* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
      if (!items.has(index)) {
        // The caller finds an empty string instead of stale bytes, provided there is room for the
        // terminator.
        if (buffer != nullptr && room > 0) buffer[0] = '\0';
        return 0;
      }
      return MRFROMLONG(PmCopyText(items.text(index), room, buffer));
    }
    case LM_SETITEMHANDLE: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index)) return MRFROMLONG(FALSE);
      items.setHandle(index, reinterpret_cast<ULONG_PTR>(mp2));
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYITEMHANDLE: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index)) return 0;
      return reinterpret_cast<MRESULT>(items.handle(index));
    }
    case LM_SEARCHSTRING: {
      // A null text is searched for as an empty one, which matches the first item tried in
      // substring or prefix mode.
      std::string wanted = mp2 != nullptr ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
      LONG found =
          SearchItems(items, SHORT1FROMMP(mp1), static_cast<SHORT>(SHORT2FROMMP(mp1)), wanted);
      return MRFROMLONG(static_cast<ULONG>(found));
    }
    default:
      return 0;
  }
}

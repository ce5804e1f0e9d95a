// Controls: the Qt widget of each template class, its placing in dialog
// units, the class procedure answering BM_, EM_ and LM_ messages, and the
// notifications to the owner.  Item texts are kept as the bytes given, so
// that what a program reads back is what it stored.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/pm/pmprivate.h"

namespace {

const int kBytesRole = Qt::UserRole + 1;
const int kHandleRole = Qt::UserRole + 2;

ULONG ButtonType(ULONG style) { return style & 0x000f; }

bool IsAutoButton(ULONG style) {
  ULONG type = ButtonType(style);
  return type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON;
}

// Whether the last button press came from the pointer, for WM_COMMAND's
// second parameter.
bool pointerPress = false;

class PointerWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) pointerPress = true;
    if (event->type() == QEvent::KeyPress) pointerPress = false;
    return false;
  }
};

// Letter case folded the way the kit's code page folds ASCII.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// The items of a list box or combo box, with the same calls for both.
class Items {
 public:
  explicit Items(QWidget* widget)
      : list_(qobject_cast<QListWidget*>(widget)), combo_(qobject_cast<QComboBox*>(widget)) {}
  bool valid() const { return list_ != nullptr || combo_ != nullptr; }
  int count() const { return list_ ? list_->count() : combo_->count(); }
  bool has(int index) const { return index >= 0 && index < count(); }
  std::string text(int index) const {
    QByteArray bytes = data(index, kBytesRole).toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  ULONG_PTR handle(int index) const {
    return static_cast<ULONG_PTR>(data(index, kHandleRole).toULongLong());
  }
  void insert(int index, const std::string& text) {
    QString shown = PmToQt(text);
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (list_) {
      auto* item = new QListWidgetItem(shown);
      item->setData(kBytesRole, bytes);
      item->setData(kHandleRole, QVariant::fromValue<qulonglong>(0));
      list_->insertItem(index, item);
    } else {
      combo_->insertItem(index, shown);
      combo_->setItemData(index, bytes, kBytesRole);
      combo_->setItemData(index, QVariant::fromValue<qulonglong>(0), kHandleRole);
    }
  }
  void setText(int index, const std::string& text) {
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    if (list_) {
      list_->item(index)->setText(PmToQt(text));
      list_->item(index)->setData(kBytesRole, bytes);
    } else {
      combo_->setItemText(index, PmToQt(text));
      combo_->setItemData(index, bytes, kBytesRole);
    }
  }
  void setHandle(int index, ULONG_PTR handle) {
    QVariant value = QVariant::fromValue<qulonglong>(handle);
    if (list_)
      list_->item(index)->setData(kHandleRole, value);
    else
      combo_->setItemData(index, value, kHandleRole);
  }
  void remove(int index) {
    if (list_)
      delete list_->takeItem(index);
    else
      combo_->removeItem(index);
  }
  void clear() {
    if (list_)
      list_->clear();
    else
      combo_->clear();
  }
  int selected(int after) const {
    if (combo_) return after < 0 && combo_->currentIndex() >= 0 ? combo_->currentIndex() : LIT_NONE;
    for (int i = after + 1; i < list_->count(); ++i)
      if (list_->item(i)->isSelected()) return i;
    return LIT_NONE;
  }
  QListWidget* list() const { return list_; }
  QComboBox* combo() const { return combo_; }

 private:
  QVariant data(int index, int role) const {
    if (!has(index)) return QVariant();
    return list_ ? list_->item(index)->data(role) : combo_->itemData(index, role);
  }
  QListWidget* list_;
  QComboBox* combo_;
};

// A combo box reports a change of its text once per change.
void ComboSelectionChanged(PMWINDOW* control) {
  Items items(control->widget);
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

LONG SearchItems(const Items& items, USHORT flags, SHORT start, const std::string& wanted) {
  int n = items.count();
  if (n == 0) return LIT_NONE;
  bool exact = (flags & LSS_CASESENSITIVE) != 0;
  std::string needle = exact ? wanted : Folded(wanted);
  auto matches = [&](int index) {
    std::string text = exact ? items.text(index) : Folded(items.text(index));
    if (flags & LSS_SUBSTRING) return text.find(needle) != std::string::npos;
    if (flags & LSS_PREFIX) return text.compare(0, needle.size(), needle) == 0;
    return text == needle;
  };
  // From the first item for LIT_FIRST, else from the one after start, round
  // to start itself.
  int first = (start == LIT_FIRST || start < 0 || start >= n) ? 0 : start + 1;
  for (int step = 0; step < n; ++step) {
    int index = (first + step) % n;
    if (matches(index)) return index;
  }
  return LIT_NONE;
}

MRESULT ListProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Items items(control->widget);
  if (!items.valid()) return 0;
  QComboBox* combo = items.combo();
  switch (msg) {
    case LM_QUERYITEMCOUNT:
      return MRFROMLONG(items.count());
    case LM_INSERTITEM: {
      std::string text = mp2 != nullptr ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
      LONG where = static_cast<SHORT>(SHORT1FROMMP(mp1));
      int n = items.count();
      int index = n;
      if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
        // After the items that compare equal, so that equal texts keep
        // the order in which they came.
        for (int i = 0; i < n; ++i) {
          int order = CompareNoCase(items.text(i), text);
          if (where == LIT_SORTASCENDING ? order > 0 : order < 0) {
            index = i;
            break;
          }
        }
      } else if (where >= 0 && where < n) {
        index = where;
      } else if (where != LIT_END && where >= 0) {
        index = n;
      } else if (where != LIT_END) {
        return MRFROMLONG(static_cast<ULONG>(LIT_ERROR));
      }
      if (combo != nullptr) {
        // Inserting never chooses an item of a drop-down list.
        int current = combo->currentIndex();
        QSignalBlocker block(combo);
        items.insert(index, text);
        combo->setCurrentIndex(current < 0 ? -1 : (index <= current ? current + 1 : current));
      } else {
        QSignalBlocker block(items.list());
        items.insert(index, text);
      }
      return MRFROMLONG(index);
    }
    case LM_DELETEITEM: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index)) return MRFROMLONG(items.count());
      QSignalBlocker block(control->widget.data());
      items.remove(index);
      if (combo != nullptr && combo->currentIndex() < 0) control->text.clear();
      return MRFROMLONG(items.count());
    }
    case LM_DELETEALL: {
      QSignalBlocker block(control->widget.data());
      items.clear();
      if (combo != nullptr) control->text.clear();
      return MRFROMLONG(TRUE);
    }
    case LM_SELECTITEM: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      bool select = LONGFROMMP(mp2) != 0;
      if (combo != nullptr) {
        if (select && !items.has(index)) return MRFROMLONG(FALSE);
        if (!select && index != LIT_NONE && index != combo->currentIndex()) return MRFROMLONG(TRUE);
        {
          QSignalBlocker block(combo);
          combo->setCurrentIndex(select ? index : -1);
        }
        ComboSelectionChanged(control);
        return MRFROMLONG(TRUE);
      }
      QListWidget* list = items.list();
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
    case LM_QUERYSELECTION:
      return MRFROMLONG(static_cast<ULONG>(items.selected(static_cast<SHORT>(SHORT1FROMMP(mp1)))));
    case LM_SETITEMTEXT: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!items.has(index) || mp2 == nullptr) return MRFROMLONG(FALSE);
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
      std::string wanted = mp2 != nullptr ? static_cast<const char*>(PVOIDFROMMP(mp2)) : "";
      LONG found =
          SearchItems(items, SHORT1FROMMP(mp1), static_cast<SHORT>(SHORT2FROMMP(mp1)), wanted);
      return MRFROMLONG(static_cast<ULONG>(found));
    }
    case LM_SETTOPINDEX: {
      int index = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (items.list() == nullptr || !items.has(index)) return MRFROMLONG(FALSE);
      items.list()->scrollToItem(items.list()->item(index), QAbstractItemView::PositionAtTop);
      return MRFROMLONG(TRUE);
    }
    case LM_QUERYTOPINDEX: {
      if (items.list() == nullptr || items.count() == 0)
        return MRFROMLONG(static_cast<ULONG>(LIT_NONE));
      QListWidgetItem* top = items.list()->itemAt(2, 2);
      return MRFROMLONG(top != nullptr ? items.list()->row(top) : 0);
    }
    default:
      return 0;
  }
}

MRESULT ButtonProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* button = qobject_cast<QAbstractButton*>(control->widget.data());
  if (button == nullptr) return 0;
  switch (msg) {
    case BM_CLICK:
      button->click();
      return 0;
    case BM_QUERYCHECK:
      return MRFROMLONG(button->isChecked() ? 1 : 0);
    case BM_SETCHECK: {
      bool was = button->isChecked();
      bool check = SHORT1FROMMP(mp1) != 0;
      QButtonGroup* group = control->radioGroup;
      // An exclusive group would refuse to clear its checked button.
      if (group != nullptr && !check) group->setExclusive(false);
      button->setChecked(check);
      if (group != nullptr && !check) group->setExclusive(true);
      return MRFROMLONG(was ? 1 : 0);
    }
    case BM_QUERYCHECKINDEX: {
      if (control->radioGroup == nullptr) return MRFROMLONG(static_cast<ULONG>(-1));
      QList<QAbstractButton*> buttons = control->radioGroup->buttons();
      for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked()) return MRFROMLONG(i);
      return MRFROMLONG(static_cast<ULONG>(-1));
    }
    case BM_SETDEFAULT:
      if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(SHORT1FROMMP(mp1) != 0);
      return MRFROMLONG(TRUE);
    default:
      return 0;
  }
}

MRESULT EntryProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto* edit = qobject_cast<QLineEdit*>(control->widget.data());
  if (edit == nullptr) return 0;
  switch (msg) {
    case EM_SETTEXTLIMIT: {
      LONG limit = SHORT1FROMMP(mp1);
      control->textLimit = limit;
      // A limit below the text already there keeps the text: nothing the
      // program put in is lost.
      edit->setMaxLength(std::max<int>(limit, static_cast<int>(edit->text().size())));
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYCHANGED: {
      bool changed = control->changed;
      control->changed = false;
      return MRFROMLONG(changed ? TRUE : FALSE);
    }
    case EM_SETSEL: {
      int first = SHORT1FROMMP(mp1);
      int last = SHORT2FROMMP(mp1);
      edit->setSelection(first, last - first);
      return MRFROMLONG(TRUE);
    }
    case EM_QUERYREADONLY:
      return MRFROMLONG(edit->isReadOnly() ? TRUE : FALSE);
    case EM_SETREADONLY: {
      bool was = edit->isReadOnly();
      edit->setReadOnly(SHORT1FROMMP(mp1) != 0);
      return MRFROMLONG(was ? TRUE : FALSE);
    }
    default:
      return 0;
  }
}

Qt::Alignment TextAlignment(ULONG style) {
  Qt::Alignment alignment = Qt::AlignLeft;
  if (style & DT_CENTER) alignment = Qt::AlignHCenter;
  if (style & DT_RIGHT) alignment = Qt::AlignRight;
  if (style & DT_VCENTER)
    alignment |= Qt::AlignVCenter;
  else if (style & DT_BOTTOM)
    alignment |= Qt::AlignBottom;
  else
    alignment |= Qt::AlignTop;
  return alignment;
}

// Qt text of a static control: "~" is a mnemonic only with DT_MNEMONIC.
QString StaticText(ULONG style, const std::string& text, bool ampersandIsMnemonic) {
  if (style & DT_MNEMONIC) return PmMnemonicText(text);
  QString plain = PmToQt(text);
  if (ampersandIsMnemonic) plain.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return plain;
}

Qt::FocusPolicy ButtonFocus(ULONG style) {
  bool tab = (style & WS_TABSTOP) != 0;
  bool pointer = (style & BS_NOPOINTERFOCUS) == 0;
  if (tab && pointer) return Qt::StrongFocus;
  if (tab) return Qt::TabFocus;
  if (pointer) return Qt::ClickFocus;
  return Qt::NoFocus;
}

}  // namespace

void PmNotifyOwner(PMWINDOW* control, USHORT code) {
  if (control == nullptr) return;
  WinSendMsg(control->owner, WM_CONTROL, MPFROM2SHORT(control->id, code),
             MPFROMHWND(control->hwnd));
}

QWidget* PmCreateControl(PMWINDOW* dialog, PMWINDOW* control, const DIALOGITEM& item,
                         QWidget* parent) {
  HWND hwnd = control->hwnd;
  ULONG style = item.style;
  QWidget* widget = nullptr;
  switch (item.cls) {
    case WC_STATIC: {
      if ((style & 0x000f) == SS_GROUPBOX) {
        widget = new QGroupBox(StaticText(style, control->text, true), parent);
      } else {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(StaticText(style, control->text, false));
        label->setAlignment(TextAlignment(style));
        label->setWordWrap((style & DT_WORDBREAK) != 0);
        label->setMargin(0);
        label->setIndent(0);
        widget = label;
      }
      break;
    }
    case WC_BUTTON: {
      ULONG type = ButtonType(style);
      QAbstractButton* button;
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        button = new QCheckBox(PmMnemonicText(control->text), parent);
      } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        auto* radio = new QRadioButton(PmMnemonicText(control->text), parent);
        radio->setAutoExclusive(false);  // groups follow the template
        button = radio;
      } else {
        auto* push = new QPushButton(PmMnemonicText(control->text), parent);
        push->setAutoDefault(false);
        push->setDefault((style & BS_DEFAULT) != 0);
        button = push;
      }
      button->setFocusPolicy(ButtonFocus(style));
      // One watcher per window system; it goes with the application.
      static QPointer<PointerWatch> watch;
      if (!watch) watch = new PointerWatch(qApp);
      button->installEventFilter(watch);
      QObject::connect(button, &QAbstractButton::clicked, button, [hwnd, type, style](bool) {
        PMWINDOW* self = PmFindWindow(hwnd);
        if (self == nullptr) return;
        if (type == BS_PUSHBUTTON) {
          ULONG msg = (style & BS_HELP) ? WM_HELP : WM_COMMAND;
          WinPostMsg(self->owner, msg, MPFROMSHORT(self->id),
                     MPFROM2SHORT(CMDSRC_PUSHBUTTON, pointerPress ? TRUE : FALSE));
          return;
        }
        if (!IsAutoButton(style)) {
          // A button that is not automatic leaves its state to the program.
          auto* b = qobject_cast<QAbstractButton*>(self->widget.data());
          QSignalBlocker block(b);
          b->setChecked(!b->isChecked());
        }
        PmNotifyOwner(self, BN_CLICKED);
      });
      widget = button;
      break;
    }
    case WC_ENTRYFIELD: {
      auto* edit = new QLineEdit(parent);
      edit->setMaxLength(static_cast<int>(control->textLimit));
      edit->setFrame((style & ES_MARGIN) != 0);
      edit->setReadOnly((style & ES_READONLY) != 0);
      if (style & ES_CENTER) edit->setAlignment(Qt::AlignHCenter);
      if (style & ES_RIGHT) edit->setAlignment(Qt::AlignRight);
      edit->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
      if (!control->text.empty()) edit->setText(PmToQt(control->text));
      QObject::connect(edit, &QLineEdit::textEdited, edit, [hwnd](const QString& text) {
        PMWINDOW* self = PmFindWindow(hwnd);
        if (self == nullptr) return;
        self->text = PmFromQt(text);
        self->changed = true;
        PmNotifyOwner(self, EN_CHANGE);
      });
      widget = edit;
      break;
    }
    case WC_LISTBOX: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode((style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                      : QAbstractItemView::SingleSelection);
      list->setHorizontalScrollBarPolicy((style & LS_HORZSCROLL) ? Qt::ScrollBarAlwaysOn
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
      widget = list;
      break;
    }
    case WC_COMBOBOX: {
      auto* combo = new QComboBox(parent);
      bool editable = !(style & CBS_DROPDOWNLIST);
      combo->setEditable(editable);
      combo->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      control->text.clear();
      QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [hwnd](int) {
        if (PMWINDOW* self = PmFindWindow(hwnd)) ComboSelectionChanged(self);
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
      widget = combo;
      break;
    }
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
  if (control->cls == WC_COMBOBOX && (control->style & (CBS_DROPDOWN | CBS_DROPDOWNLIST))) {
    // The template's rectangle holds the dropped list too; the box itself
    // sits at its top.
    int boxHeight = widget->sizeHint().height();
    int listHeight = bottom - top - boxHeight;
    int lineHeight = std::max(1, widget->fontMetrics().height() + 2);
    static_cast<QComboBox*>(widget)->setMaxVisibleItems(std::max(1, listHeight / lineHeight));
    bottom = top + boxHeight;
  }
  if (control->cls == WC_ENTRYFIELD && (control->style & ES_MARGIN)) {
    // The margin is drawn round the text rectangle, as PM draws it.
    int need = widget->sizeHint().height() - (bottom - top);
    if (need > 0) {
      top -= need / 2;
      bottom += need - need / 2;
    }
    int frame = widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget) + 1;
    left -= frame;
    right += frame;
  }
  widget->setGeometry(left, top, right - left, bottom - top);
}

MRESULT PmControlProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (control->cls) {
    case WC_BUTTON:
      return ButtonProc(control, msg, mp1, mp2);
    case WC_ENTRYFIELD:
      return EntryProc(control, msg, mp1, mp2);
    case WC_LISTBOX:
    case WC_COMBOBOX:
      return ListProc(control, msg, mp1, mp2);
    default:
      return 0;
  }
}

void PmSetControlText(PMWINDOW* control, const std::string& text) {
  QWidget* widget = control->widget;
  if (widget == nullptr) return;
  switch (control->cls) {
    case WC_STATIC:
      control->text = text;
      if (auto* box = qobject_cast<QGroupBox*>(widget))
        box->setTitle(StaticText(control->style, text, true));
      else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(StaticText(control->style, text, false));
      return;
    case WC_BUTTON:
      control->text = text;
      static_cast<QAbstractButton*>(widget)->setText(PmMnemonicText(text));
      return;
    case WC_ENTRYFIELD: {
      auto* edit = static_cast<QLineEdit*>(widget);
      QString shown = PmToQt(text);
      // A text longer than the limit raises the limit: what the program
      // puts in is never cut.
      if (shown.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(shown.size()));
      {
        QSignalBlocker block(edit);
        edit->setText(shown);
      }
      control->text = text;
      control->changed = true;
      PmNotifyOwner(control, EN_CHANGE);
      return;
    }
    case WC_COMBOBOX: {
      auto* combo = static_cast<QComboBox*>(widget);
      if (combo->isEditable()) {
        combo->setEditText(PmToQt(text));  // reports CBN_EFCHANGE
      }
      return;
    }
    default:
      control->text = text;
      return;
  }
}

std::string PmControlText(PMWINDOW* control) { return control->text; }

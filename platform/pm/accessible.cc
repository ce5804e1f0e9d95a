// Accessible interfaces for what Qt's own would report wrongly: a dialog
// frame (Qt sees a plain widget, a "filler"), a radio button in a group of
// the template's (Qt reports a button that is not auto-exclusive as a check
// box), a group box (a QLabel here, so that Qt names the control it labels)
// and a combo box (named by its label, not by its current value).  Labels:
// the static text just before a control in template order labels it; else
// the innermost group box whose rectangle holds it does.
#include "platform/pm/accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QWindow>

#include "platform/pm/controlkinds.h"
#include "platform/pm/qtbridge.h"

namespace {

// "&x" marks a mnemonic in Qt's texts, "&&" an ampersand.
QString StripMnemonic(const QString& text) {
  // The character after an "&" is copied without a look at it, so "Save && E&xit" becomes "Save &
  // Exit"; a lone "&" at the very end stays.
  QString stripped;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    stripped += text[i];
  }
  return stripped;
}

// "&Open" gives Alt+O in the platform's spelling. A text without a mnemonic gives an empty string,
// which the keyBindingsForAction methods turn into an empty list.
QString MnemonicKey(const QString& text) {
  return QKeySequence::mnemonic(text).toString(QKeySequence::NativeText);
}

// The label of a control: the QLabel among its siblings whose buddy it is.
QLabel* BuddyLabel(const QWidget* widget) {
  QWidget* parent = widget->parentWidget();
  if (parent == nullptr) return nullptr;
  for (QObject* child : parent->children()) {
    auto* label = qobject_cast<QLabel*>(child);
    // The buddy links are those that PmLabelControls sets; a control that got none there has no
    // label here.
    if (label != nullptr && label->buddy() == widget) return label;
  }
  return nullptr;
}

// Its controls are told in template (tab) order, whatever their stacking.
class FrameAccessible : public QAccessibleWidget {
 public:
  explicit FrameAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}
  // When this is 0, childCount, child and indexOfChild all fall back to Qt's own children, so the
  // three stay consistent with one another.
  HWND Handle() const { return PmWindowFromWidget(widget(), false); }
  int childCount() const override {
    HWND hwnd = Handle();
    return hwnd != 0 ? PmChildCount(hwnd) : QAccessibleWidget::childCount();
  }
  QAccessibleInterface* child(int index) const override {
    HWND hwnd = Handle();
    if (hwnd == 0) return QAccessibleWidget::child(index);
    // index is a position in the PM child list, not in Qt's. A child window without a widget gives
    // nullptr, and the others keep their positions.
    QWidget* control = PmWidgetFromWindow(PmChildAt(hwnd, index));
    return control != nullptr ? QAccessible::queryAccessibleInterface(control) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    HWND hwnd = Handle();
    if (hwnd == 0) return QAccessibleWidget::indexOfChild(child);
    // The reverse of child(), so it must count in the same order. It compares the widgets behind
    // the interfaces, not the interface pointers; a null child ends the loop at once and gives -1.
    for (int i = 0; child != nullptr && i < PmChildCount(hwnd); ++i)
      if (PmWidgetFromWindow(PmChildAt(hwnd, i)) == child->object()) return i;
    return -1;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    HWND hwnd = PmWindowFromWidget(widget(), false);
    // PmInModalLoop covers a dialog that is modal through its message loop and not through Qt's
    // flag. The state is only ever set here, so what Qt reports is kept.
    if (widget()->isModal() || (hwnd != 0 && PmInModalLoop(hwnd))) state.modal = true;
    return state;
  }
};

// QAccessibleWidget knows nothing of buttons, so the name, the checked state and the toggle action
// are all supplied here from the button itself.
class RadioAccessible : public QAccessibleWidget {
 public:
  explicit RadioAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::RadioButton) {}
  // The cast holds because Factory creates this class for a QRadioButton only.
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  QString text(QAccessible::Text t) const override {
    // An accessible name set on the widget takes precedence: it skips this branch and is answered
    // by QAccessibleWidget.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return StripMnemonic(button()->text());
    if (t == QAccessible::Accelerator) return MnemonicKey(button()->text());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    return state;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << toggleAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    // Press is accepted as well as toggle, with the same effect. click() emits the button's
    // signals as a user's click does, so the program's handlers run; on a disabled button the
    // action is dropped.
    if (action == toggleAction() || action == pressAction()) {
      if (widget()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  QStringList keyBindingsForAction(const QString&) const override {
    QString key = MnemonicKey(button()->text());
    return key.isEmpty() ? QStringList() : QStringList(key);
  }
};

class GroupAccessible : public QAccessibleWidget {
 public:
  explicit GroupAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
  // Relies on PmIsGroupBox, which Factory asks first, being true for QLabel widgets only.
  QLabel* label() const { return static_cast<QLabel*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return StripMnemonic(label()->text());
    return QAccessibleWidget::text(t);
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto relations = QAccessibleWidget::relations(match);
    // The labelled control is added to Qt's own relations when match asks for it. A buddy without
    // an accessible interface is left out, so that no null pointer enters the list.
    if ((match & QAccessible::Labelled) && label()->buddy() != nullptr)
      if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(label()->buddy()))
        relations.append({buddy, QAccessible::Labelled});
    return relations;
  }
};

// The combo box keeps Qt's children (its list) and value; only its name
// comes from its label.
class ComboAccessible : public QAccessibleWidget {
 public:
  explicit ComboAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
  QLabel* Label() const { return BuddyLabel(widget()); }
  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: {
        // The order is the explicit accessible name, then the label's text, then an empty string.
        // The current text is not used as a name, since it is already reported as the value.
        if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
        QLabel* label = Label();
        return label != nullptr ? StripMnemonic(label->text()) : QString();
      }
      case QAccessible::Value:
        return combo()->currentText();
      case QAccessible::Accelerator: {
        QLabel* label = Label();
        return label != nullptr ? MnemonicKey(label->text()) : QString();
      }
      default:
        return QAccessibleWidget::text(t);
    }
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // The box counts as expanded while its list is on screen, the same test by which doAction
    // chooses between opening and closing.
    state.expanded = combo()->view() != nullptr && combo()->view()->isVisible();
    state.editable = combo()->isEditable();
    return state;
  }
  // The list view is the one child, at index 0; child and indexOfChild keep to the same rule and
  // must change together with this.
  int childCount() const override { return combo()->view() != nullptr ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    if (index != 0 || combo()->view() == nullptr) return nullptr;
    return QAccessible::queryAccessibleInterface(combo()->view());
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == combo()->view() ? 0 : -1;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << showMenuAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      // One action serves both ways: a visible list is closed, otherwise it is opened.
      if (combo()->view() != nullptr && combo()->view()->isVisible())
        combo()->hidePopup();
      else
        combo()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    QString key = text(QAccessible::Accelerator);
    return key.isEmpty() ? QStringList() : QStringList(key);
  }
};

// One item of a list box: its text, whether it is selected or current.
class ItemAccessible : public QAccessibleInterface {
 public:
  // An item is known by its row number alone, so after a change in the list the same object speaks
  // for whatever now stands in that row.
  ItemAccessible(QListWidget* list, int row) : list_(list), row_(row) {}
  // The QPointer becomes null when the list is destroyed, and a shortened list leaves rows past
  // its end. text, rect and state check this first, because item(row_) is null for such a row.
  bool isValid() const override { return list_ && row_ < list_->count(); }
  // A QListWidgetItem is no QObject, so there is none to return. Qt therefore cannot find this
  // interface through an object, and ListAccessible registers it and keeps its id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return QString();
    return list_->item(row_)->text();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return QRect();
    // visualItemRect answers in viewport coordinates, while accessibility clients expect screen
    // coordinates; hence the mapping through the viewport and not through the list.
    QRect item = list_->visualItemRect(list_->item(row_));
    return QRect(list_->viewport()->mapToGlobal(item.topLeft()), item.size());
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    QListWidgetItem* item = list_->item(row_);
    state.selectable = true;
    state.selected = item->isSelected();
    state.focusable = true;
    // Keyboard focus belongs to the list widget, so an item has it when the list does and the
    // item's row is the current one.
    state.focused = list_->hasFocus() && list_->currentRow() == row_;
    // A row scrolled out of view has a rectangle outside the viewport and is reported as
    // invisible, though it stays a valid child.
    if (!list_->viewport()->rect().intersects(list_->visualItemRect(item))) state.invisible = true;
    return state;
  }

 private:
  QPointer<QListWidget> list_;
  int row_;
};

// A list box: its items as children, named after its label.
class ListAccessible : public QAccessibleWidget {
 public:
  explicit ListAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::List) {}
  // No QObject stands behind the item interfaces whose end would remove them from Qt's cache, so
  // they are deleted by id here.
  ~ListAccessible() override { Forget(); }
  QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
  int childCount() const override { return list()->count(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= list()->count()) return nullptr;
    // A changed row count discards the whole cache. With 3 cached items and 5 rows, Forget deletes
    // the 3 and the loop below registers rows 0 to 4. This also ends the item interfaces handed
    // out before, so they must not be kept across such a change.
    if (items_.size() != static_cast<size_t>(list()->count())) Forget();
    while (items_.size() < static_cast<size_t>(list()->count())) {
      auto* item = new ItemAccessible(list(), static_cast<int>(items_.size()));
      // Registering hands the interface over to Qt's cache; from then on it is reached and deleted
      // through its id.
      items_.push_back(QAccessible::registerAccessibleInterface(item));
    }
    return QAccessible::accessibleInterface(items_[static_cast<size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Searches the items that child() has registered so far, without creating any, so an interface
    // from elsewhere gives -1.
    for (size_t i = 0; i < items_.size(); ++i)
      if (QAccessible::accessibleInterface(items_[i]) == child) return static_cast<int>(i);
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    QLabel* label = BuddyLabel(widget());
    // Without a label, or with an explicit accessible name, the answer is left to
    // QAccessibleWidget.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && label != nullptr)
      return StripMnemonic(label->text());
    if (t == QAccessible::Accelerator && label != nullptr) return MnemonicKey(label->text());
    return QAccessibleWidget::text(t);
  }
  QStringList keyBindingsForAction(const QString&) const override {
    QString key = text(QAccessible::Accelerator);
    return key.isEmpty() ? QStringList() : QStringList(key);
  }

 private:
  // Const because child() is const and has to rebuild the cache; items_ is mutable for the same
  // reason.
  void Forget() const {
    for (QAccessible::Id id : items_) QAccessible::deleteAccessibleInterface(id);
    items_.clear();
  }
  mutable std::vector<QAccessible::Id> items_;
};

// Returning nullptr declines the object, and Qt then looks for an interface elsewhere, so widgets
// not named here keep the one they had. The dialog frame is tested first, before the tests by
// widget class.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  if (PmIsDialogFrame(widget)) return new FrameAccessible(widget);
  if (widget->isWindow() && widget->objectName() == QLatin1String("pmHelpWindow"))
    return new QAccessibleWidget(widget, QAccessible::Window);
  if (qobject_cast<QRadioButton*>(widget) != nullptr) return new RadioAccessible(widget);
  if (PmIsGroupBox(widget)) return new GroupAccessible(widget);
  // A combo box with no PM window behind it is declined and keeps Qt's own interface.
  if (qobject_cast<QComboBox*>(widget) != nullptr && PmWindowFromWidget(widget, false) != 0)
    return new ComboAccessible(widget);
  if (qobject_cast<QListWidget*>(widget) != nullptr) return new ListAccessible(widget);
  return nullptr;
}

// These classes show their content and no caption of their own, so they need a name from
// elsewhere.
bool Labelled(const PMWINDOW* control) {
  return control->cls == WC_ENTRYFIELD || control->cls == WC_LISTBOX || control->cls == WC_COMBOBOX;
}

// Edges may coincide: a group at x 10 with width 100 holds a control at x 10 with width 100, but
// not the same control at x 11, since 111 is past 110.
bool Holds(const PMWINDOW* group, const PMWINDOW* control) {
  return control->duX >= group->duX && control->duY >= group->duY &&
         control->duX + control->duCx <= group->duX + group->duCx &&
         control->duY + control->duCy <= group->duY + group->duCy;
}

bool IsGroup(const PMWINDOW* control) {
  // The low four bits of the style tell the kind of static control, so they are compared apart
  // from the other style bits.
  return control->cls == WC_STATIC && (control->style & 0x000f) == SS_GROUPBOX;
}

// The static control that labels the control at index, or nullptr.
PMWINDOW* LabelOf(const PMWINDOW* dialog, size_t index) {
  // Not null, as PmLabelControls has looked up the same window before it calls this.
  PMWINDOW* control = PmFindWindow(dialog->children[index]);
  // Walks back over the unbroken run of static controls just before this one, stepping over group
  // boxes and empty texts; anything else ends the run. In "Name:", field, field, the second field
  // meets the first at once and gets no label from here. For index 0 the loop body does not run.
  for (size_t i = index; i-- > 0;) {
    PMWINDOW* before = PmFindWindow(dialog->children[i]);
    if (before == nullptr || before->cls != WC_STATIC) break;
    if (!IsGroup(before) && !before->text.empty()) return before;
  }
  PMWINDOW* best = nullptr;
  for (HWND child : dialog->children) {
    PMWINDOW* group = PmFindWindow(child);
    if (group == nullptr || !IsGroup(group) || group->text.empty() || !Holds(group, control))
      continue;
    // The smallest area stands for the innermost box: of 100 by 50 and 40 by 20 the second wins,
    // with 800 against 5000. On a tie the earlier box stays.
    if (best == nullptr || group->duCx * group->duCy < best->duCx * best->duCy) best = group;
  }
  return best;
}

}  // namespace

void PmInstallAccessibility() {
  static bool installed = false;
  // Repeated calls end here, so Factory is installed once.
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

// Works in two passes: the first notes which control each label belongs to, the second sets the
// QLabel buddies that the interfaces above read. The controls' widgets must exist by then, because
// a window without one gets no buddy link.
void PmLabelControls(PMWINDOW* dialog) {
  // Indexed by the position of the label, not of the control; the value is the control to become
  // its buddy.
  std::vector<PMWINDOW*> labelFor(dialog->children.size(), nullptr);
  for (size_t i = 0; i < dialog->children.size(); ++i) {
    PMWINDOW* control = PmFindWindow(dialog->children[i]);
    if (control == nullptr || !Labelled(control)) continue;
    PMWINDOW* label = LabelOf(dialog, i);
    if (label == nullptr) continue;
    // A QLabel has a single buddy, so the first control in template order keeps it: a group box
    // around two unlabelled fields is tied to the first of them.
    for (size_t j = 0; j < dialog->children.size(); ++j)
      if (dialog->children[j] == label->hwnd && labelFor[j] == nullptr) labelFor[j] = control;
  }
  for (size_t i = 0; i < dialog->children.size(); ++i) {
    PMWINDOW* control = PmFindWindow(dialog->children[i]);
    auto* label = control != nullptr ? qobject_cast<QLabel*>(control->widget.data()) : nullptr;
    // Also covers a window that was not found, so control is not null from here on.
    if (label == nullptr) continue;
    PMWINDOW* buddy = labelFor[i];
    // A mnemonic with nothing to label hands the focus on: its buddy is the
    // next control that is no static control.
    for (size_t j = i + 1;
         buddy == nullptr && (control->style & DT_MNEMONIC) && j < dialog->children.size(); ++j) {
      PMWINDOW* next = PmFindWindow(dialog->children[j]);
      // A "&Colors" text before a push button gets the button as its buddy, so Alt+C moves the
      // focus there. Controls without a widget are passed over in favor of a later one.
      if (next != nullptr && next->cls != WC_STATIC && next->widget) buddy = next;
    }
    // A label for which nothing was found keeps the buddy it had, if any; nothing is cleared.
    if (buddy != nullptr && buddy->widget) label->setBuddy(buddy->widget);
  }
}

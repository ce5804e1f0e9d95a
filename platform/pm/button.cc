// Buttons: push buttons post WM_COMMAND with their id (a BS_HELP button
// posts WM_HELP), telling whether the pointer pressed them; check boxes and
// radio buttons send BN_CLICKED.  An automatic button changes its own state;
// any other leaves its state to the program.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "platform/pm/controlkinds.h"

namespace {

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

Qt::FocusPolicy ButtonFocus(ULONG style) {
  bool tab = (style & WS_TABSTOP) != 0;
  bool pointer = (style & BS_NOPOINTERFOCUS) == 0;
  if (tab && pointer) return Qt::StrongFocus;
  if (tab) return Qt::TabFocus;
  if (pointer) return Qt::ClickFocus;
  return Qt::NoFocus;
}

}  // namespace

QWidget* PmCreateButton(PMWINDOW* control, QWidget* parent) {
  HWND hwnd = control->hwnd;
  ULONG style = control->style;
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
  return button;
}

MRESULT PmButtonProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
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

void PmSetButtonText(PMWINDOW* control, const std::string& text) {
  control->text = text;
  static_cast<QAbstractButton*>(control->widget.data())->setText(PmMnemonicText(text));
}

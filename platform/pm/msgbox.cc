// Message boxes on QMessageBox: buttons and icon from the MB_ flags, modal
// to the owner, the MBID_ of the button pressed as the result.
#include "platform/pm/msgbox.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/pm/pmprivate.h"

namespace {

struct ButtonChoice {
  QMessageBox::StandardButton button;
  ULONG result;
};

std::vector<ButtonChoice> ButtonsFor(ULONG style) {
  switch (style & 0x000f) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, MBID_OK}, {QMessageBox::Cancel, MBID_CANCEL}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, MBID_RETRY}, {QMessageBox::Cancel, MBID_CANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, MBID_ABORT},
              {QMessageBox::Retry, MBID_RETRY},
              {QMessageBox::Ignore, MBID_IGNORE}};
    case MB_YESNO:
      return {{QMessageBox::Yes, MBID_YES}, {QMessageBox::No, MBID_NO}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, MBID_YES},
              {QMessageBox::No, MBID_NO},
              {QMessageBox::Cancel, MBID_CANCEL}};
    case MB_CANCEL:
      return {{QMessageBox::Cancel, MBID_CANCEL}};
    case MB_ENTER:
      return {{QMessageBox::Ok, MBID_ENTER}};
    case MB_ENTERCANCEL:
      return {{QMessageBox::Ok, MBID_ENTER}, {QMessageBox::Cancel, MBID_CANCEL}};
    default:
      return {{QMessageBox::Ok, MBID_OK}};
  }
}

QMessageBox::Icon IconFor(ULONG style) {
  switch (style & 0x00f0) {
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    case MB_ICONHAND:
      return QMessageBox::Critical;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
  if (!PmOnWindowThread()) return MBID_ERROR;
  PMWINDOW* owner = hwndOwner == HWND_DESKTOP ? nullptr : PmFindWindow(hwndOwner);
  QWidget* ownerWidget = owner != nullptr ? owner->widget.data() : nullptr;
  // A hidden owner would keep its box out of sight, and a disabled one
  // would pass its state on to the box (Qt disables a widget's children).
  if (ownerWidget != nullptr && (!ownerWidget->isVisible() || !ownerWidget->isEnabled()))
    ownerWidget = nullptr;
  QMessageBox box(ownerWidget);
  box.setObjectName(QStringLiteral("pmMessageBox"));
  box.setWindowTitle(PmToQt(pszCaption != nullptr ? pszCaption : "Error"));
  box.setText(PmToQt(pszText != nullptr ? pszText : ""));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(IconFor(flStyle));
  box.setWindowModality(ownerWidget != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  // A title and a close button, and nothing a box of fixed size cannot do:
  // without CustomizeWindowHint a window manager adds minimize and
  // maximize.  Set after the modality, which makes a box with an owner a
  // sheet: Qt's Wayland client draws a sheet without title bar or close
  // button.
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                     Qt::MSWindowsFixedSizeDialogHint);
  std::vector<ButtonChoice> buttons = ButtonsFor(flStyle);
  std::vector<QAbstractButton*> made;
  for (const ButtonChoice& choice : buttons) {
    QPushButton* button = box.addButton(choice.button);
    if (choice.result == MBID_ENTER) button->setText(QStringLiteral("Enter"));
    made.push_back(button);
  }
  size_t defaultIndex = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex >= made.size()) defaultIndex = 0;
  box.setDefaultButton(static_cast<QPushButton*>(made[defaultIndex]));
  // Escape and the frame's close: Cancel when there is one, else the
  // only button.
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].result == MBID_CANCEL) box.setEscapeButton(made[i]);
  if (buttons.size() == 1) box.setEscapeButton(made[0]);
  box.exec();
  QAbstractButton* pressed = box.clickedButton();
  for (size_t i = 0; i < made.size(); ++i)
    if (made[i] == pressed) return buttons[i].result;
  for (const ButtonChoice& choice : buttons)
    if (choice.result == MBID_CANCEL) return MBID_CANCEL;
  return buttons.size() == 1 ? buttons[0].result : MBID_ERROR;
}

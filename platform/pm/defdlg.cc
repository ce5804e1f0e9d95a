// The default dialog procedure: a command dismisses the dialog, a close
// request and Escape become DID_CANCEL, Enter presses the focused or the
// default push button, a letter that no control used may be a mnemonic,
// F1 asks for help, and WM_SETICON sets the dialog's icon.
#include <QIcon>
#include <QWidget>
#include <cctype>

#include "platform/pm/dialog.h"
#include "platform/pm/pmprivate.h"

namespace {

// Supplies what a dialog does with the messages its own procedure passes on. WinDefDlgProc sorts
// them: Enter goes to PressDefaultButton, and a letter goes through MnemonicControl to
// PmActOnMnemonic, which the dialog window also calls for Qt shortcuts. Buttons are pressed with
// BM_CLICK, while Escape and a close request post WM_COMMAND, so the dialog's procedure sees the
// command before default processing dismisses the dialog.
bool IsPushButton(const PMWINDOW* window) {
  return window->cls == WC_BUTTON && (window->style & 0x000f) == BS_PUSHBUTTON;
}

// A focused push button wins over the one with BS_DEFAULT. The choice is made before the state is
// checked, so a disabled target is not replaced by another button; the result is then false and
// the key counts as unused.
bool PressDefaultButton(PMWINDOW* dialog) {
  PMWINDOW* target = nullptr;
  PMWINDOW* focus = PmFindWindow(WinQueryFocus(HWND_DESKTOP));
  if (focus != nullptr && focus->parent == dialog->hwnd && IsPushButton(focus)) target = focus;
  if (target == nullptr) {
    for (HWND child : dialog->children) {
      PMWINDOW* control = PmFindWindow(child);
      if (control != nullptr && IsPushButton(control) && (control->style & BS_DEFAULT)) {
        target = control;
        break;
      }
    }
  }
  if (target == nullptr || !WinIsWindowEnabled(target->hwnd) || !WinIsWindowVisible(target->hwnd))
    return false;
  WinSendMsg(target->hwnd, BM_CLICK, MPVOID, MPVOID);
  return true;
}

// The letter must already be in lower case. The first visible match in template order wins.
PMWINDOW* MnemonicControl(PMWINDOW* dialog, char letter) {
  for (HWND child : dialog->children) {
    PMWINDOW* control = PmFindWindow(child);
    if (control == nullptr || !control->visible) continue;
    bool marks =
        control->cls == WC_BUTTON || (control->cls == WC_STATIC && (control->style & DT_MNEMONIC));
    if (marks && PmMnemonicLetter(control->text) == letter) return control;
  }
  return nullptr;
}

}  // namespace

void PmActOnMnemonic(PMWINDOW* dialog, PMWINDOW* control) {
  if (control->cls == WC_BUTTON) {
    if (!control->widget || !control->widget->isEnabled()) return;
    // A push button is pressed without taking the focus; check boxes and radio buttons take it
    // first.
    if (!IsPushButton(control)) WinSetFocus(HWND_DESKTOP, control->hwnd);
    WinSendMsg(control->hwnd, BM_CLICK, MPVOID, MPVOID);
    return;
  }
  // Static controls cannot take the focus, so it goes to the first later sibling that can, and
  // stays put if there is none.
  bool after = false;
  for (HWND child : dialog->children) {
    PMWINDOW* next = PmFindWindow(child);
    if (next == nullptr) continue;
    if (next == control) {
      after = true;
      continue;
    }
    if (after && PmTakesFocus(next)) {
      WinSetFocus(HWND_DESKTOP, child);
      return;
    }
  }
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PMWINDOW* dialog = PmFindWindow(hwnd);
  if (dialog == nullptr) return 0;
  switch (msg) {
    case WM_INITDLG:
      return MRFROMLONG(FALSE);
    case WM_COMMAND:
      // The command's id becomes the dialog's result.
      WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return 0;
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1);
      if (fs & KC_KEYUP) return MRFROMLONG(FALSE);
      if (fs & KC_VIRTUALKEY) {
        USHORT vk = SHORT2FROMMP(mp2);
        if (vk == VK_NEWLINE || vk == VK_ENTER)
          return MRFROMLONG(PressDefaultButton(dialog) ? TRUE : FALSE);
        if (vk == VK_ESC) {
          WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
          return MRFROMLONG(TRUE);
        }
      }
      // A letter that no control used may be a mnemonic.
      if ((fs & KC_CHAR) && !(fs & KC_CTRL)) {
        USHORT ch = SHORT1FROMMP(mp2);
        // Only ASCII is folded, so 'T' finds the mnemonic 't', while codes from 128 up must match
        // as they are.
        char letter = static_cast<char>(ch < 128 ? std::tolower(ch) : ch);
        PMWINDOW* control = MnemonicControl(dialog, letter);
        if (control != nullptr) {
          PmActOnMnemonic(dialog, control);
          return MRFROMLONG(TRUE);
        }
      }
      return MRFROMLONG(FALSE);
    }
    case WM_HELP: {
      ULONG focusId = 0;
      PMWINDOW* focus = PmFindWindow(WinQueryFocus(HWND_DESKTOP));
      // The id stays 0 when the focus is outside this dialog's controls.
      if (focus != nullptr && focus->parent == hwnd) focusId = focus->id;
      PmShowHelp(hwnd, dialog->id, focusId);
      return 0;
    }
    case WM_SETICON: {
      HPOINTER pointer = static_cast<HPOINTER>(LONGFROMMP(mp1));
      QIcon icon;
      if (PmPointerIcon(pointer, &icon) && dialog->widget) {
        dialog->widget->setWindowIcon(icon);
        dialog->icon = pointer;
      }
      return MRFROMLONG(TRUE);
    }
    default:
      return 0;
  }
}

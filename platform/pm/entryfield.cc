// Entry fields: a QLineEdit.  Typing and WinSetWindowText both send
// EN_CHANGE and mark the field changed for EM_QUERYCHANGED.  The text limit
// binds the user only: a text the program puts in is never cut.
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "platform/pm/controlkinds.h"

QWidget* PmCreateEntryField(PMWINDOW* control, QWidget* parent) {
  HWND hwnd = control->hwnd;
  ULONG style = control->style;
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
  return edit;
}

MRESULT PmEntryFieldProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2) {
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

void PmSetEntryFieldText(PMWINDOW* control, const std::string& text) {
  auto* edit = static_cast<QLineEdit*>(control->widget.data());
  QString shown = PmToQt(text);
  // A text longer than the limit raises the limit: what the program puts in
  // is never cut.
  if (shown.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(shown.size()));
  {
    QSignalBlocker block(edit);
    edit->setText(shown);
  }
  control->text = text;
  control->changed = true;
  PmNotifyOwner(control, EN_CHANGE);
}

void PmFitEntryField(PMWINDOW* control, int* left, int* top, int* right, int* bottom) {
  if (!(control->style & ES_MARGIN)) return;
  QWidget* widget = control->widget;
  // The margin is drawn round the text rectangle, as PM draws it.
  int need = widget->sizeHint().height() - (*bottom - *top);
  if (need > 0) {
    *top -= need / 2;
    *bottom += need - need / 2;
  }
  int frame = widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget) + 1;
  *left -= frame;
  *right += frame;
}

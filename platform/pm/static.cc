// Static controls: text (a QLabel) and group box (a QGroupBox).  "~" marks a
// mnemonic only with DT_MNEMONIC; without it the text is shown as it is.
#include <QGroupBox>
#include <QLabel>

#include "platform/pm/controlkinds.h"

namespace {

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

// Qt text of a static control; a group box's title reads "&" as Qt's
// mnemonic marker, a plain label does not.
QString StaticText(ULONG style, const std::string& text, bool ampersandIsMnemonic) {
  if (style & DT_MNEMONIC) return PmMnemonicText(text);
  QString plain = PmToQt(text);
  if (ampersandIsMnemonic) plain.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return plain;
}

}  // namespace

QWidget* PmCreateStatic(PMWINDOW* control, QWidget* parent) {
  ULONG style = control->style;
  if ((style & 0x000f) == SS_GROUPBOX)
    return new QGroupBox(StaticText(style, control->text, true), parent);
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(StaticText(style, control->text, false));
  label->setAlignment(TextAlignment(style));
  label->setWordWrap((style & DT_WORDBREAK) != 0);
  label->setMargin(0);
  label->setIndent(0);
  return label;
}

void PmSetStaticText(PMWINDOW* control, const std::string& text) {
  control->text = text;
  QWidget* widget = control->widget;
  if (auto* box = qobject_cast<QGroupBox*>(widget))
    box->setTitle(StaticText(control->style, text, true));
  else if (auto* label = qobject_cast<QLabel*>(widget))
    label->setText(StaticText(control->style, text, false));
}

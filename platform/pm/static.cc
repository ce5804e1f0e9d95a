// Static controls: text (a QLabel) and group box.  "~" marks a mnemonic only
// with DT_MNEMONIC; without it the text is shown as it is.  A group box is
// drawn as Presentation Manager draws one: its title sits at the top of the
// control's rectangle and the frame starts from the middle of the title's
// height, so that controls a template places just below the top edge stay
// inside the frame at any font and scale.
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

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

// Qt text of a static control, in Qt's mnemonic notation ("&" marks the
// mnemonic, "&&" is an ampersand) for a group box, whose title is drawn
// and named that way, and plain for a label without DT_MNEMONIC.
QString StaticText(ULONG style, const std::string& text, bool ampersandIsMnemonic) {
  if (style & DT_MNEMONIC) return PmMnemonicText(text);
  QString plain = PmToQt(text);
  if (ampersandIsMnemonic) plain.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return plain;
}

// The group box.  It is a QLabel so that the control it labels (its buddy)
// is named after its title and reached by its mnemonic, as Qt does for a
// label; it paints itself.  It takes no pointer input: everything inside
// the frame belongs to the controls there.
class PmGroupBox : public QLabel {
 public:
  explicit PmGroupBox(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PmGroupBoxGeometry geometry = PmMeasureGroupBox(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = geometry.frame;
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    frame.features = QStyleOptionFrame::None;
    frame.frameShape = QFrame::Box;
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
    if (text().isEmpty()) return;
    // The frame line is broken where the title crosses it.
    QRect gap = geometry.title.adjusted(-geometry.gap, 0, geometry.gap, 0);
    gap.setTop(geometry.frame.top() - 2);
    gap.setBottom(geometry.frame.top() + 2);
    painter.fillRect(gap, palette().brush(backgroundRole()));
    style()->drawItemText(&painter, geometry.textBox,
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), QPalette::WindowText);
  }
};

}  // namespace

PmGroupBoxGeometry PmMeasureGroupBox(const QWidget* box) {
  PmGroupBoxGeometry geometry;
  const auto* label = static_cast<const QLabel*>(box);
  QFontMetricsF metrics(box->font());
  QString shown = label->text();
  // What is drawn: "&x" shows x underlined, "&&" one ampersand.
  QString drawn;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i] == QLatin1Char('&') && i + 1 < shown.size()) ++i;
    drawn += shown[i];
  }
  // The title's ink begins at the top of the control: capitals reach the
  // top edge, descenders the title's bottom.
  // A pixel is kept above them for the glyphs' overshoot.
  double capHeight = metrics.capHeight();
  double headroom = std::max(1.0, std::ceil(metrics.height() / 16.0));
  double top = capHeight - metrics.ascent() + headroom;
  int indent = static_cast<int>(std::lround(metrics.averageCharWidth()));
  int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(drawn)));
  int inkHeight = static_cast<int>(std::ceil(headroom + capHeight + metrics.descent()));
  geometry.textBox = QRect(indent, static_cast<int>(std::floor(top)), width,
                           static_cast<int>(std::ceil(metrics.height())));
  geometry.title = drawn.isEmpty() ? QRect() : QRect(indent, 0, width, inkHeight);
  geometry.gap = std::max(1, indent / 3);
  int frameTop = drawn.isEmpty() ? 0 : inkHeight / 2;
  geometry.frame = QRect(0, frameTop, box->width(), box->height() - frameTop);
  return geometry;
}

bool PmIsGroupBox(const QWidget* widget) {
  return dynamic_cast<const PmGroupBox*>(widget) != nullptr;
}

QWidget* PmCreateStatic(PMWINDOW* control, QWidget* parent) {
  ULONG style = control->style;
  if ((style & 0x000f) == SS_GROUPBOX) {
    auto* box = new PmGroupBox(parent);
    box->setText(StaticText(style, control->text, true));
    return box;
  }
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
  auto* label = qobject_cast<QLabel*>(widget);
  if (label == nullptr) return;
  bool group = PmIsGroupBox(widget);
  label->setText(StaticText(control->style, text, group));
  // Qt tells assistive technology of the new text (a status line's news).
  if (group) label->update();
}

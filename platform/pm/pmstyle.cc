// The platform's style: a proxy over the desktop's own.  It draws what the
// style draws and then outlines radio and check indicators, entry fields,
// list and combo frames and group frames in a colour of at least 3:1 against
// the window, since styles derive those lines from the window colour (a dark
// palette leaves them near 1:1).  Indicator, scroll-bar and arrow sizes grow
// with the widget's font beyond the size the style was drawn for.
#include "platform/pm/pmstyle.h"

#include <QApplication>
#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

const double kMinimumContrast = 3.0;
// The line height of the font the styles' metrics were drawn for.
const double kDesignFontHeight = 15.0;

double Channel(double c) {
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& color) {
  QColor rgb = color.toRgb();
  return 0.2126 * Channel(rgb.red()) + 0.7152 * Channel(rgb.green()) + 0.0722 * Channel(rgb.blue());
}

class PmStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    int base = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
      case PM_ScrollBarExtent:
      case PM_ScrollBarSliderMin:
        return Scaled(base, option, widget);
      default:
        return base;
    }
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control != CC_ComboBox || option == nullptr) return rect;
    // The arrow's button widens with the font; the edit part gives way.
    QRect arrow = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget);
    int wider = Scaled(arrow.width(), option, widget) - arrow.width();
    if (wider <= 0) return rect;
    bool rtl = option->direction == Qt::RightToLeft;
    if (sub == SC_ComboBoxArrow)
      return rtl ? rect.adjusted(0, 0, wider, 0) : rect.adjusted(-wider, 0, 0, 0);
    if (sub == SC_ComboBoxEditField)
      return rtl ? rect.adjusted(wider, 0, 0, 0) : rect.adjusted(0, 0, -wider, 0);
    return rect;
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (option == nullptr) return;
    switch (element) {
      case PE_IndicatorRadioButton:
        Outline(option, painter, true, option->rect);
        return;
      case PE_IndicatorCheckBox:
      case PE_FrameGroupBox:
        Outline(option, painter, false, option->rect);
        return;
      case PE_FrameLineEdit:
      case PE_Frame:
        if (widget == nullptr || widget->parentWidget() == nullptr ||
            widget->parentWidget()->inherits("QComboBox"))
          return;
        Outline(option, painter, false, option->rect);
        return;
      default:
        return;
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox && option != nullptr) Outline(option, painter, false, option->rect);
  }

 private:
  static int Scaled(int base, const QStyleOption* option, const QWidget* widget) {
    double height = option != nullptr   ? option->fontMetrics.height()
                    : widget != nullptr ? widget->fontMetrics().height()
                                        : QFontMetricsF(QApplication::font()).height();
    double factor = height / kDesignFontHeight;
    if (factor <= 1.0) return base;
    return static_cast<int>(std::lround(base * factor));
  }

  // The background the line stands on: the window the control sits in.
  static void Outline(const QStyleOption* option, QPainter* painter, bool round, QRect rect) {
    const QPalette& palette = option->palette;
    QPalette::ColorGroup group =
        (option->state & State_Enabled) ? QPalette::Active : QPalette::Disabled;
    QColor background = palette.color(QPalette::Active, QPalette::Window);
    // A round line is smoothed into its neighbours: it is chosen darker
    // (or lighter) and drawn wider, so that its pixels still reach the
    // minimum.
    QColor line = PmContrastingLine(background, palette.color(group, QPalette::WindowText),
                                    round ? kMinimumContrast * 1.5 : kMinimumContrast);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, round);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(line, round ? 1.5 : 1.0));
    QRectF edge = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (round) {
      double side = std::min(edge.width(), edge.height());
      edge = QRectF(edge.center().x() - side / 2, edge.center().y() - side / 2, side, side);
      painter->drawEllipse(edge);
    } else {
      painter->drawRect(edge);
    }
    painter->restore();
  }
};

}  // namespace

double PmContrastRatio(const QColor& a, const QColor& b) {
  double la = Luminance(a);
  double lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

QColor PmContrastingLine(const QColor& background, const QColor& text, double minimum) {
  QColor from = background.toRgb();
  QColor to = text.toRgb();
  // If even the text colour falls short, the extreme on its side does not.
  if (PmContrastRatio(to, from) < minimum)
    to = Luminance(from) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
  for (int step = 1; step <= 20; ++step) {
    double t = step / 20.0;
    QColor mixed = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                    from.greenF() + (to.greenF() - from.greenF()) * t,
                                    from.blueF() + (to.blueF() - from.blueF()) * t);
    if (PmContrastRatio(mixed, from) >= minimum) return mixed;
  }
  return to;
}

void PmInstallStyle() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QApplication::setStyle(new PmStyle(QStyleFactory::create(QApplication::style()->name())));
}

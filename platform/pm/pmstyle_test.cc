// The platform's style: indicators, scroll bars and combo arrows grow with
// the font beyond the size the desktop's style draws them at, and the lines
// it draws keep 3:1 against the window in light and dark palettes.
#include "platform/pm/pmstyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "platform/pm/pm.h"
#include "testing/dialogdriver.h"

const PROGRAMRESOURCES ProgramResources = {};

TEST(PmStyle, IndicatorsAndArrowsGrowWithTheFont) {
  dialogdriver::DialogDriver driver;
  driver.OnWindowThread([] {
    struct Size {
      int radio, check, scrollBar, arrow;
    };
    auto measure = [](int points) {
      QRadioButton radio;
      QFont font = radio.font();
      font.setPointSize(points);
      radio.setFont(font);
      QComboBox combo;
      combo.setFont(font);
      combo.resize(300, combo.sizeHint().height());
      QStyleOptionComboBox option;
      option.initFrom(&combo);
      QStyle* style = QApplication::style();
      return Size{
          style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &radio),
          style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &radio),
          style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &radio),
          style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &combo)
              .width()};
    };
    Size small = measure(9);
    Size large = measure(16);
    EXPECT_GE(large.radio, small.radio * 3 / 2);
    EXPECT_GE(large.check, small.check * 3 / 2);
    EXPECT_GE(large.scrollBar, small.scrollBar * 3 / 2);
    EXPECT_GE(large.arrow, small.arrow * 3 / 2);
  });
}

TEST(PmStyle, LinesKeepTheirContrastAgainstAnyBackground) {
  struct Case {
    QColor background, text;
  } cases[] = {
      {QColor(0xef, 0xef, 0xef), Qt::black},                 // light
      {QColor(0x35, 0x35, 0x35), QColor(0xee, 0xee, 0xec)},  // dark
      {QColor(0x35, 0x35, 0x35), QColor(0x40, 0x40, 0x40)},  // text too close: the extreme
      {Qt::white, Qt::white},
      {Qt::black, Qt::black},
  };
  for (const Case& c : cases) {
    QColor line = PmContrastingLine(c.background, c.text, 3.0);
    EXPECT_GE(PmContrastRatio(line, c.background), 3.0) << c.background.name().toStdString();
  }
  // No further from the background than it needs to be.
  QColor light = PmContrastingLine(QColor(0xef, 0xef, 0xef), Qt::black, 3.0);
  EXPECT_LT(PmContrastRatio(light, QColor(0xef, 0xef, 0xef)), 4.5);
}

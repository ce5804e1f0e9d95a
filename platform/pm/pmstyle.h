// How the platform draws controls, whatever style and palette the desktop
// brings: indicators, borders and fields keep at least 3:1 contrast against
// their background, and indicators and arrows grow with the font as dialog
// units do.  Only platform/pm includes this.
#pragma once

class QColor;
class QWidget;

// Puts the platform's style over the application's (once per process).
void PmInstallStyle();

// The contrast of two colours as WCAG 2 measures it (1 to 21).
double PmContrastRatio(const QColor& a, const QColor& b);

// A colour for lines drawn on background: as close to background as keeps
// minimum contrast, moving toward the palette's text colour text.
QColor PmContrastingLine(const QColor& background, const QColor& text, double minimum);

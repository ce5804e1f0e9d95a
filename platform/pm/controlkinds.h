// The control kinds behind the factory in controls.cc, one file each as
// PM's classes are: each builds the widget of a template item, answers its
// class messages and takes a new window text.  Only platform/pm includes
// this.
#pragma once

#include <QRect>
#include <string>

#include "platform/pm/pmprivate.h"

class QWidget;

// Static text and group box (static.cc).  PmMeasureGroupBox gives where a
// group box draws, in its own coordinates: the title's ink, the box its
// text is laid out in, and the frame, whose top line runs through the
// middle of the title.
QWidget* PmCreateStatic(PMWINDOW* control, QWidget* parent);
void PmSetStaticText(PMWINDOW* control, const std::string& text);
struct PmGroupBoxGeometry {
  QRect title;    // the title's ink: capitals' top to descenders' bottom
  QRect textBox;  // the line box the title is drawn in
  QRect frame;    // the frame's outer edges
  int gap = 1;    // space kept clear of the frame line beside the title
};
bool PmIsGroupBox(const QWidget* widget);
PmGroupBoxGeometry PmMeasureGroupBox(const QWidget* box);

// Push button, check box and radio button (button.cc).
QWidget* PmCreateButton(PMWINDOW* control, QWidget* parent);
MRESULT PmButtonProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2);
void PmSetButtonText(PMWINDOW* control, const std::string& text);

// Entry field (entryfield.cc).  PmFitEntryField widens the template's
// rectangle (pixels, Qt's orientation) by the margin an ES_MARGIN field
// draws round its text.
QWidget* PmCreateEntryField(PMWINDOW* control, QWidget* parent);
MRESULT PmEntryFieldProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2);
void PmSetEntryFieldText(PMWINDOW* control, const std::string& text);
void PmFitEntryField(PMWINDOW* control, int* left, int* top, int* right, int* bottom);

// List box (listbox.cc).
QWidget* PmCreateListBox(PMWINDOW* control, QWidget* parent);
MRESULT PmListBoxProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2);

// Combo box (combobox.cc).  PmFitComboBox keeps the box itself at the top
// of the template's rectangle, which holds the dropped list too.
QWidget* PmCreateComboBox(PMWINDOW* control, QWidget* parent);
MRESULT PmComboBoxProc(PMWINDOW* control, ULONG msg, MPARAM mp1, MPARAM mp2);
void PmSetComboBoxText(PMWINDOW* control, const std::string& text);
void PmFitComboBox(PMWINDOW* control, int top, int* bottom);

// What assistive technology sees of the kit's windows: a dialog frame is a
// dialog (modal while its modal loop runs), a radio button a radio button,
// and an entry field, list box or combo box is named after the static text
// or group title that labels it in the template, with its mnemonic as key
// binding and a labelled-by relation.  Only platform/pm includes this.
#pragma once

#include "platform/pm/pmprivate.h"

// Installs the platform's accessible interfaces (once per process).
void PmInstallAccessibility();

// Links each static control of a freshly built dialog to the control it
// labels (or, for a mnemonic, the next control that takes the focus), so
// that both the name and the mnemonic reach that control.
void PmLabelControls(PMWINDOW* dialog);

// The standard file dialog on Qt's own QFileDialog widgets.
#include "platform/pm/filedlg.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QShortcut>
#include <cstring>

#include "platform/pm/pmprivate.h"

// Runs the dialog modally and reports through pfild: lReturn holds DID_OK or DID_CANCEL, and
// szFullFile is replaced only on DID_OK. The return value is TRUE for a cancelled dialog too, so
// callers must read lReturn; 0 means the call came off the window thread or pfild was null, and
// nothing was written.
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild) {
  if (!PmOnWindowThread() || pfild == nullptr) return 0;
  PMWINDOW* owner = hwndOwner == HWND_DESKTOP ? nullptr : PmFindWindow(hwndOwner);
  // Only a visible, enabled owner carries the dialog (Qt passes a disabled
  // state on to children).
  QWidget* ownerWidget =
      owner != nullptr && owner->widget && owner->widget->isVisible() && owner->widget->isEnabled()
          ? owner->widget.data()
          : nullptr;
  // The initial file specification: a directory (when it has one) and a pattern.
  pfild->szFullFile[sizeof pfild->szFullFile - 1] = '\0';
  std::string spec = pfild->szFullFile;
  size_t slash = spec.rfind('/');
  std::string directory = slash == std::string::npos ? std::string()
                          : slash == 0               ? std::string("/")
                                                     : std::string(spec, 0, slash);
  std::string pattern = slash == std::string::npos ? spec : std::string(spec, slash + 1);
  // A specification ending in a slash, or an empty one, lists every name.
  if (pattern.empty()) pattern.push_back('*');
  QFileDialog dialog(ownerWidget, PmToQt(pfild->pszTitle != nullptr ? pfild->pszTitle : ""));
  dialog.setObjectName(QStringLiteral("pmFileDialog"));
  // The help button below is added to the button box found among Qt's own child widgets, which a
  // native dialog would not offer.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  bool save = (pfild->fl & FDS_SAVEAS_DIALOG) != 0;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDirectory(directory.empty() ? QDir::currentPath() : PmToQt(directory));
  bool wildcard = pattern.find_first_of("*?") != std::string::npos;
  // A pattern with wildcards filters the list; a plain name is preselected instead.
  if (wildcard) {
    dialog.setNameFilter(PmToQt(pattern));
  } else {
    dialog.selectFile(PmToQt(pattern));
  }
  // Names match without regard to case, as on OS/2.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  auto showHelp = [hwndOwner] { PmShowHelp(hwndOwner, DID_FILE_DIALOG, 0); };
  if (pfild->fl & FDS_HELPBUTTON) {
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
      QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
      help->setObjectName(QStringLiteral("pmFileDialogHelp"));
      help->setFocusPolicy(Qt::TabFocus);
      QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog, showHelp);
    }
  }
  // F1 asks for help even when FDS_HELPBUTTON is not set.
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &dialog);
  QObject::connect(f1, &QShortcut::activated, &dialog, showHelp);
  dialog.setWindowModality(ownerWidget != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  // Cleared before the loop, so a plain cancel leaves lSRC 0, unlike a refused name.
  pfild->lSRC = 0;
  pfild->ulFQFCount = 0;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    pfild->lReturn = DID_CANCEL;
    return static_cast<HWND>(TRUE);
  }
  std::string chosen = PmFromQt(QDir::cleanPath(dialog.selectedFiles().first()));
  // An equal length is refused too, since the copy below needs one more byte for the terminator.
  if (chosen.size() >= sizeof pfild->szFullFile) {
    // A name that does not fit is refused, never cut into another name.
    pfild->lReturn = DID_CANCEL;
    pfild->lSRC = ERROR_FILENAME_EXCED_RANGE;
    return static_cast<HWND>(TRUE);
  }
  std::memcpy(pfild->szFullFile, chosen.c_str(), chosen.size() + 1);
  pfild->lReturn = DID_OK;
  pfild->ulFQFCount = 1;
  return static_cast<HWND>(TRUE);
}

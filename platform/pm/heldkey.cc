#include "platform/pm/heldkey.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QPointer>

namespace {

bool ActsOnPress(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
         key == Qt::Key_Space;
}

// Sees every key event of the application before any window does.  A
// repeated press (and the release Qt pairs with it) of a key that acts is
// swallowed; arrows, letters and the rest keep repeating as they should.
class HeldKeyGuard : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // In an entry field Space types a blank, and a held one types many.
      bool typing = key->key() == Qt::Key_Space && qobject_cast<QLineEdit*>(watched) != nullptr;
      if (key->isAutoRepeat() && ActsOnPress(key->key()) && !typing) return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void PmInstallHeldKeyGuard() {
  static QPointer<HeldKeyGuard> guard;
  if (guard || qApp == nullptr) return;
  guard = new HeldKeyGuard(qApp);
  qApp->installEventFilter(guard);
}

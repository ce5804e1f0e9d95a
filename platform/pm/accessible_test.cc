// What assistive technology reads of a dialog, through Qt's accessibility
// interfaces (the AT-SPI test reads the real programs over D-Bus): the
// frame's role and modal state, its controls in template order, a group's
// and a labelled field's names and relations.
#include <QAccessible>
#include <QWidget>

#include "platform/pm/qtbridge.h"
#include "testing/testdialog.h"

namespace {

QAccessibleInterface* Interface(HWND dialog, ULONG id) {
  QWidget* widget = PmWidgetFromWindow(id == 0 ? dialog : WinWindowFromID(dialog, id));
  return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

}  // namespace

TEST_F(DialogTest, ATemplateReadsAsADialogOfNamedControls) {
  driver.RunDialog(TestDlgProc, IDD_TEST, nullptr, [&] {
    HWND dialog = driver.WaitForDialog(IDD_TEST);
    driver.OnWindowThread([&] {
      QAccessibleInterface* frame = Interface(dialog, 0);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->role(), QAccessible::Dialog);
      EXPECT_TRUE(frame->state().modal);
      EXPECT_EQ(frame->text(QAccessible::Name), "Test Dialog");
      // The controls in template order.
      ASSERT_EQ(frame->childCount(), PmChildCount(dialog));
      for (int i = 0; i < frame->childCount(); ++i)
        EXPECT_EQ(frame->child(i)->object(), PmWidgetFromWindow(PmChildAt(dialog, i))) << i;
      QAccessibleInterface* group = Interface(dialog, ID_GROUP);
      EXPECT_EQ(group->role(), QAccessible::Grouping);
      EXPECT_EQ(group->text(QAccessible::Name), "Kind");
      // The static text just before the entry field names it.
      QAccessibleInterface* name = Interface(dialog, ID_NAME);
      EXPECT_EQ(name->text(QAccessible::Name), "Name:");
      auto labels = name->relations(QAccessible::Label);
      ASSERT_EQ(labels.size(), 1);
      EXPECT_EQ(labels[0].first->object(), PmWidgetFromWindow(WinWindowFromID(dialog, ID_LABEL)));
    });
  });
}

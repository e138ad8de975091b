// A button pressed again while the message box of its first press is still open (assistive
// technology reaches windows behind a modal box) is dropped: nothing is stored twice and the
// program does not touch widgets the first press destroyed.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDialog>

#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

using Kind = ScriptedDialogs::Kind;

// Presses a button through the accessibility interface, as a screen reader does, and lets the
// event loop run as a message box's own loop would.
void press_accessibly(QPushButton* b) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
    ASSERT_TRUE(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(250);
}

class ReentryTest : public UiTest {};

TEST_F(ReentryTest, SecondPressBehindTheRifBoxIsDropped) {
    App& w = start();
    w._nav(QStringLiteral("beneficiarios"));
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("benef_nuevo")), Qt::LeftButton);
    QPointer<QDialog> dlg = w._bdlg.data();
    ASSERT_TRUE(dlg);
    auto* rif = dlg->findChild<QLineEdit*>(QStringLiteral("rif"));
    auto* guardar = dlg->findChild<QPushButton*>(QStringLiteral("guardar"));
    dlg->findChild<QLineEdit*>(QStringLiteral("nombre"))->setText(QStringLiteral("PEREZ"));
    rif->setText(QStringLiteral("mal"));
    dialogs.while_open = [&] {
        rif->setText(QStringLiteral("V123456789"));
        press_accessibly(guardar);
    };
    QTest::mouseClick(guardar, Qt::LeftButton);
    settle();

    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("RIF invalido"));
    EXPECT_TRUE(get_all_beneficiarios(false).empty());
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->isVisible());

    // The box closed, the same press now saves.
    QTest::mouseClick(guardar, Qt::LeftButton);
    settle();
    EXPECT_EQ(get_all_beneficiarios(false).size(), 1u);
}

TEST_F(ReentryTest, SecondPressBehindTheMonthBoxIsDropped) {
    App& w = start();
    w._nav(QStringLiteral("retenciones"));
    QTest::mouseClick(in_content<QPushButton>(QStringLiteral("periodo_nuevo")), Qt::LeftButton);
    QPointer<QDialog> dlg = w._per_dlg.data();
    ASSERT_TRUE(dlg);
    auto* mes = dlg->findChild<QLineEdit*>(QStringLiteral("mes"));
    auto* crear = dlg->findChild<QPushButton*>(QStringLiteral("crear"));
    mes->setText(QStringLiteral("13"));
    const auto before = get_all_periodos().size();
    dialogs.while_open = [&] {
        mes->setText(QStringLiteral("4"));
        press_accessibly(crear);
    };
    QTest::mouseClick(crear, Qt::LeftButton);
    settle();

    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Mes 1-12"));
    EXPECT_EQ(get_all_periodos().size(), before);
    EXPECT_EQ(periodo_key(), QStringLiteral("202503"));
    ASSERT_TRUE(dlg);

    QTest::mouseClick(crear, Qt::LeftButton);
    settle();
    EXPECT_EQ(periodo_key(), QStringLiteral("202504"));
    EXPECT_FALSE(dlg);
}

}  // namespace
}  // namespace quorvi::testing

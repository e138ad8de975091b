// The window driven by keyboard and seen through the accessibility interface: every input has a
// name a screen reader can say, the shortcuts open pages and fields, Enter saves, Escape and
// "Cancelar" close dialogs, and the focus goes back where it was.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QDialog>

#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

// Every widget a user can act on inside `root` whose accessible name is empty.
QStringList unnamed_inputs(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractItemView*>(w);
        // A combo box's line edit and list are parts of the combo box.
        if (!input || !w->isVisibleTo(root) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        if (qobject_cast<QAbstractItemView*>(w) && w->parentWidget() &&
            w->parentWidget()->inherits("QComboBoxPrivateContainer"))
            continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            out << QStringLiteral("%1 '%2'").arg(QString::fromUtf8(w->metaObject()->className()),
                                                 w->objectName());
    }
    return out;
}

using KeyboardTest = UiTest;

TEST_F(KeyboardTest, EveryInputOfEveryPageAndDialogHasAnAccessibleName) {
    App& w = start();
    for (const char* key : {"dashboard", "config", "beneficiarios", "importar", "retenciones",
                            "genxml", "reportes", "historial"}) {
        SCOPED_TRACE(key);
        w._nav(QString::fromUtf8(key));
        settle();
        EXPECT_EQ(unnamed_inputs(&w), QStringList());
    }
    w._nav(QStringLiteral("beneficiarios"));
    w._dlg_benef();
    ASSERT_TRUE(w._bdlg);
    EXPECT_EQ(unnamed_inputs(w._bdlg), QStringList());
    EXPECT_EQ(w._bdlg->findChild<QLineEdit*>(QStringLiteral("rif"))->accessibleName(),
              QStringLiteral("RIF"));
    w._bdlg->close();
    w._dlg_new_per();
    ASSERT_TRUE(w._per_dlg);
    EXPECT_EQ(unnamed_inputs(w._per_dlg), QStringList());
    w._per_dlg->close();
}

TEST_F(KeyboardTest, ControlDigitsOpenThePagesInSidebarOrder) {
    App& w = start_active();
    const char* titles[] = {"Bienvenido a Retenciones ISLR",
                            "Configuracion",
                            "Beneficiarios",
                            "Importar Datos",
                            "Retenciones del Periodo",
                            "Generar XML SENIAT",
                            "Reportes",
                            "Historial de XML Generados"};
    for (int i = 7; i >= 0; --i) {
        QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_1 + i), Qt::ControlModifier);
        settle();
        EXPECT_EQ(page_title(), QString::fromUtf8(titles[i]));
        // The focus leaves the sidebar for the page's first field or table.
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f) << i;
        EXPECT_TRUE(w.page() && w.page()->isAncestorOf(f))
            << i << " " << f->metaObject()->className() << " " << f->objectName().toStdString();
    }
}

TEST_F(KeyboardTest, ControlFFocusesTheSearchOrPathField) {
    App& w = start_active();
    struct Case {
        const char* key;
        const char* field;
    };
    for (const Case c : {Case{"beneficiarios", "benef_buscar"}, Case{"importar", "ipath"},
                         Case{"retenciones", "ret_buscar"}, Case{"genxml", "xml_buscar"}}) {
        SCOPED_TRACE(c.key);
        w._nav(QString::fromUtf8(c.key));
        settle();
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(c.field));
    }
}

TEST_F(KeyboardTest, EnterInAConfigurationFieldSaves) {
    App& w = start_active();
    w._nav(QStringLiteral("config"));
    settle();
    auto* ut = in_content<QLineEdit>(QStringLiteral("valor_ut"));
    ut->setFocus();
    ut->setText(QStringLiteral("50"));
    QTest::keyClick(ut, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(get_config().get_double("valor_ut"), 50.0);
    EXPECT_EQ(w.sbar->left_text(), QStringLiteral("Configuracion guardada"));
    // The information line follows the tax unit just saved.
    EXPECT_EQ(in_content<QLabel>(QStringLiteral("info"))->text(),
              QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.4,166.67 Sustraendo=Bs.125.00"));
}

// Escape and "Cancelar" close each dialog with nothing stored, and the focus goes back to the
// button that opened it.
TEST_F(KeyboardTest, DialogsCloseByEscapeOrCancelAndGiveTheFocusBack) {
    App& w = start_active();
    w._nav(QStringLiteral("beneficiarios"));
    settle();
    auto* nuevo = in_content<QPushButton>(QStringLiteral("benef_nuevo"));
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancelar");
        nuevo->setFocus();
        QTest::keyClick(nuevo, Qt::Key_Space);
        QPointer<QDialog> dlg = w._bdlg.data();
        ASSERT_TRUE(dlg);
        dlg->findChild<QLineEdit*>(QStringLiteral("rif"))->setText(QStringLiteral("V123456789"));
        dlg->findChild<QLineEdit*>(QStringLiteral("nombre"))->setText(QStringLiteral("ANA"));
        if (escape)
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("cancelar")),
                              Qt::LeftButton);
        settle();
        EXPECT_FALSE(dlg);
        EXPECT_TRUE(get_all_beneficiarios(false).empty());
        EXPECT_EQ(QApplication::focusWidget(), nuevo);
    }

    w._nav(QStringLiteral("retenciones"));
    settle();
    w._dlg_new_per();
    QPointer<QDialog> per = w._per_dlg.data();
    ASSERT_TRUE(per);
    QTest::keyClick(per, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(per);
    EXPECT_EQ(get_all_periodos().size(), 1u);
}

// A new period made from the dialog rebuilds the page; the focus lands on the new period combo
// box rather than on the sidebar.
TEST_F(KeyboardTest, FocusAfterANewPeriodIsOnThePeriodComboBox) {
    App& w = start_active();
    w._nav(QStringLiteral("retenciones"));
    settle();
    auto* nuevo = in_content<QPushButton>(QStringLiteral("periodo_nuevo"));
    nuevo->setFocus();
    QTest::keyClick(nuevo, Qt::Key_Space);
    ASSERT_TRUE(w._per_dlg);
    w._per_dlg->findChild<QLineEdit*>(QStringLiteral("mes"))->setText(QStringLiteral("4"));
    QTest::keyClick(w._per_dlg->findChild<QLineEdit*>(QStringLiteral("mes")), Qt::Key_Return);
    settle();
    EXPECT_EQ(periodo_key(), QStringLiteral("202504"));
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("periodo_combo"));
}

// From the minimum width up, the Import page's file row never overlaps.
TEST_F(KeyboardTest, ImportFileRowFitsFromTheMinimumWidthUp) {
    App& w = start();
    w._nav(QStringLiteral("importar"));
    for (int width : {1000, 1090, 1180, 1920}) {
        SCOPED_TRACE(width);
        w.resize(width, 720);
        settle();
        QWidget* row[] = {in_content<QLineEdit>(QStringLiteral("ipath")),
                          in_content<QPushButton>(QStringLiteral("examinar")),
                          in_content<QPushButton>(QStringLiteral("cargar"))};
        for (int i = 0; i + 1 < 3; ++i)
            EXPECT_LE(row[i]->geometry().right(), row[i + 1]->geometry().left());
        EXPECT_LE(row[2]->geometry().right(), row[2]->parentWidget()->width());
        if (width >= 1180) {
            EXPECT_EQ(row[0]->width(), 420);
        }
    }
}

}  // namespace
}  // namespace quorvi::testing

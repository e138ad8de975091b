// Every dialog of the window, opened as a user opens it: each visible widget lies inside the widget
// holding it, no two of them overlap, no text is cut, and message boxes leave room for their title.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "ui_fixture.h"
#include "window_dialogs.h"

namespace quorvi::testing {
namespace {

// Widgets that place their own parts (scroll areas, combo boxes, entries, buttons): their insides
// are not checked.
bool is_leaf(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

std::string describe(const QWidget* w) {
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    return QStringLiteral("%1 '%2' %3 at (%4,%5 %6x%7)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height())
        .toStdString();
}

// A text shown whole: a label or button at least as wide as its text needs, a wrapped label as
// tall as its lines need.
void expect_whole_text(const QWidget* w, const std::string& where) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty()) return;
        if (l->wordWrap()) {
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << where << describe(l);
        } else {
            EXPECT_GE(l->width(), l->sizeHint().width()) << where << describe(l);
        }
    } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (!b->text().isEmpty()) {
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()))
                << where << describe(b);
        }
    }
}

void expect_laid_out(const QWidget* parent, const std::string& where) {
    std::vector<const QWidget*> kids;
    for (const QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!c->isWindow() && c->isVisible()) kids.push_back(c);
    const QRect inside(QPoint(0, 0), parent->size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const QWidget* a = kids[i];
        EXPECT_TRUE(inside.contains(a->geometry()))
            << where << describe(a) << " outside " << describe(parent);
        for (std::size_t j = i + 1; j < kids.size(); ++j)
            EXPECT_FALSE(a->geometry().intersects(kids[j]->geometry()))
                << where << describe(a) << " overlaps " << describe(kids[j]);
        expect_whole_text(a, where);
        if (!is_leaf(a)) expect_laid_out(a, where);
    }
}

class DialogLayoutTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        init_db();
        update_config({{"rif_agente", std::string("J123456789")},
                       {"nombre_agente", std::string("CLINICA DEMO C.A.")}});
        const std::int64_t march = get_or_create_periodo(2025, 3).get_int("id");
        const char* names[] = {"PEREZ GARCIA MARIA", "SUMINISTROS MEDICOS DEL CENTRO C.A.",
                               "NUÑEZ ANA"};
        const char* rifs[] = {"V123456789", "J405060708", "V112223334"};
        for (int i = 0; i < 3; ++i) {
            const auto b = get_or_create_beneficiario(rifs[i], names[i]);
            insertar_retencion(march, b.get_int("id"), "F-" + std::to_string(i), "C-1",
                               "05/03/2025", "002", 15000, 3, 342.5, 107.5);
        }
        backup_db();
    }

    // Checks the dialog, then closes it.
    void check(QWidget* dlg, const QString& name) {
        ASSERT_NE(dlg, nullptr) << name.toStdString();
        settle();
        ASSERT_TRUE(dlg->isVisible()) << name.toStdString();
        const std::string where = name.toStdString() + ": ";
        expect_laid_out(dlg, where);
        EXPECT_GE(dlg->width(), title_bar_width(dlg->windowTitle())) << where;
        dlg->close();
        settle();
    }

    // Runs `open`, which opens a modal box of the platform's dialogs; the box is checked and
    // closed while it runs.
    void check_modal(const QString& name, const std::function<void()>& open) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || seen) return;
            seen = true;
            poll.stop();
            check(m, name);
            m->close();
        });
        poll.start();
        open();
        EXPECT_TRUE(seen) << name.toStdString();
    }
};

TEST_F(DialogLayoutTest, EveryDialogShowsItsWidgetsWholeAndApart) {
    start();
    for (const WindowDialog& d : window_dialogs(*app)) check(d.open(), d.name);

    // The platform's boxes, as production shows them: short texts under each title the window
    // uses, a question, and the list of rows a load skipped.
    QtDialogs qt;
    for (const char* title : {"Error", "Aviso", "OK", "Confirmar", "XML Generado"})
        check_modal(QString::fromUtf8(title), [&] {
            qt.message(app.get(), MsgKind::Info, QString::fromUtf8(title), QStringLiteral("OK"));
        });
    check_modal(QStringLiteral("Pregunta"), [&] {
        qt.ask(app.get(), QStringLiteral("Confirmar"), QStringLiteral("Eliminar?"));
    });
    check_modal(QStringLiteral("Filas omitidas"), [&] {
        QStringList lines;
        for (int i = 12; i < 40; ++i)
            lines << QStringLiteral("Hoja 5-3-2025, fila %1: MEDICO %1 - Sin monto").arg(i);
        qt.report(app.get(), QStringLiteral("Filas omitidas"),
                  QStringLiteral("28 filas del libro no se cargaron en la vista previa:"), lines);
    });
}

}  // namespace
}  // namespace quorvi::testing

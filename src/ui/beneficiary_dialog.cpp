/*
 * Lays out the four fields from a record or from blanks, then wires the RIF entry so that each
 * change of its text rechecks the digit and, for a new beneficiary, may move the kind combo. The
 * warning and the note sit under the fields and start hidden. The connections have the dialog as
 * their context, so they end with it.
 */
#include "ui/beneficiary_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "rules/concepts.h"

#include "ui/widgets.h"

namespace quorvi {

BeneficiaryForm make_beneficiary_form(QWidget* owner, const QString& title, int w, int h,
                                      const BeneficiaryRecord* b) {
    BeneficiaryForm f;
    const FormDialog fd = make_form_dialog(owner, title, w, h);
    f.dlg = fd.dlg;
    QDialog* dlg = f.dlg;
    QVBoxLayout* lay = fd.lay;
    QGridLayout* grid = fd.grid;
    auto row = [&](int r, const QString& text, QWidget* field, const char* name) {
        add_form_row(grid, r, text, field, name);
    };
    // Empty text without a record, so the same calls build both dialogs.
    auto text_of = [b](const char* key) {
        return b ? QString::fromStdString(b->get_text(key)) : QString();
    };
    f.rif = make_entry(dlg, 200, 13, QStringLiteral("J123456789"), text_of("rif"));
    row(0, QStringLiteral("RIF:"), f.rif, "rif");
    f.nombre = make_entry(dlg, 200, 13, {}, text_of("nombre"));
    row(1, QStringLiteral("Nombre:"), f.nombre, "nombre");
    // A stored value outside the offered ones shows as it is.
    auto combo = [&](const QStringList& items, const char* key) {
        auto* c = make_combo(dlg, items, 200, 13, true);
        // Skipped without a record, because setting empty text would blank the editable line.
        if (b) c->setCurrentText(text_of(key));
        return c;
    };
    f.tipo = combo({QStringLiteral("PNR"), QStringLiteral("PNNR"), QStringLiteral("PJD"),
                    QStringLiteral("PJND")},
                   "tipo_persona");
    row(2, QStringLiteral("Tipo:"), f.tipo, "tipo");
    f.categ = combo({QStringLiteral("MEDICO"), QStringLiteral("EMPRESA"),
                     QStringLiteral("PROVEEDOR"), QStringLiteral("OTRO")},
                    "categoria");
    row(3, QStringLiteral("Categ.:"), f.categ, "categ");

    f.aviso_rif = make_label(dlg, {}, 11, false, RED);
    f.aviso_rif->setObjectName(QStringLiteral("aviso_rif"));
    f.aviso_rif->setWordWrap(true);
    f.aviso_rif->hide();
    lay->addWidget(f.aviso_rif);
    // The kind a new beneficiary's RIF letter suggests, until the user picks one.
    auto chosen = std::make_shared<bool>(b != nullptr);
    // activated and textEdited come only from the user, not from setCurrentText, so a kind
    // suggested by on_rif does not count as chosen.
    QObject::connect(f.tipo, &QComboBox::activated, dlg, [chosen] { *chosen = true; });
    QObject::connect(f.tipo->lineEdit(), &QLineEdit::textEdited, dlg, [chosen] { *chosen = true; });
    // f is copied as it stands here: note and lay are still null in the copy, so this lambda may
    // use only the widgets set above.
    auto on_rif = [f, chosen](const QString& text) {
        const std::string rif = text.toStdString();
        const std::string aviso = aviso_digito_rif(rif);
        f.aviso_rif->setText(QString::fromStdString(aviso));
        f.aviso_rif->setVisible(!aviso.empty());
        // With a record, chosen starts true, so correcting a RIF leaves the stored kind alone.
        if (*chosen) return;
        if (const auto tipo = tipo_persona_de_rif(rif))
            f.tipo->setCurrentText(QString::fromUtf8(texto_tipo_persona(*tipo).data(),
                                                     texto_tipo_persona(*tipo).size()));
    };
    QObject::connect(f.rif, &QLineEdit::textChanged, dlg, on_rif);
    // The entry was filled before the connection existed, so a stored RIF is checked by hand once.
    on_rif(f.rif->text());
    lay->addSpacing(8);
    f.note = make_label(dlg, {}, 11, false, GRAY);
    f.note->setObjectName(QStringLiteral("nota"));
    f.note->hide();
    lay->addWidget(f.note);
    lay->addSpacing(8);

    f.lay = lay;
    return f;
}

}  // namespace quorvi

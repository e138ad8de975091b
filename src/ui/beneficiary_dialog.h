#pragma once
// The form of the "Nuevo Beneficiario" and "Editar Beneficiario" dialogs: RIF, name, kind and
// category, the kind and category in combo boxes that also accept typed text.

#include <QString>

#include "database/record.h"

class QComboBox;
class QDialog;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace quorvi {

struct BeneficiaryForm {
    QDialog* dlg = nullptr;
    QLineEdit* rif = nullptr;     // object name "rif"
    QLineEdit* nombre = nullptr;  // "nombre"
    QComboBox* tipo = nullptr;    // "tipo"
    QComboBox* categ = nullptr;   // "categ"
    QLabel* note = nullptr;       // "nota": a line under the form, hidden until the caller shows it
    QLabel* aviso_rif = nullptr;  // "aviso_rif": shown while the RIF's check digit does not match
    QVBoxLayout* lay = nullptr;   // the dialog's layout: the caller adds its buttons row
};

// A dialog over `owner`, `w` by `h`, titled `title`, with the four fields filled from `b` (empty
// and "PNR", "MEDICO" without one). Without `b` the kind follows the letter of the RIF typed
// (tipo_persona_de_rif) until the user chooses one. A RIF whose check digit does not match is
// told under it, never refused. The caller adds its buttons (dialog_buttons) and calls show().
BeneficiaryForm make_beneficiary_form(QWidget* owner, const QString& title, int w, int h,
                                      const BeneficiaryRecord* b = nullptr);

}  // namespace quorvi

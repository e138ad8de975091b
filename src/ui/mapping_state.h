#pragma once
// The state of the mapping dialog: the file's first rows and the widgets filled from them, from
// the proposals made from its header row, or from a saved format.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/mappings.h"
#include "import/mapped_reader.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace quorvi::list_mapping {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// Rows the table of the file's first rows shows.
constexpr int ROWS_SHOWN = 7;

struct State {
    std::string path;
    ArchivoLista archivo;
    std::vector<MapeoImportacion> saved;
    std::vector<std::vector<std::string>> rows;
    std::vector<Record> codigos;
    bool updating = false;

    QDialog* dlg = nullptr;
    QComboBox* formato = nullptr;
    QLineEdit* nombre = nullptr;
    QComboBox* hoja = nullptr;  // workbooks
    QComboBox* separador = nullptr;
    QComboBox* codificacion = nullptr;  // text files
    QSpinBox* fila = nullptr;
    QComboBox* decimales = nullptr;  // data "", "coma", "punto"
    QComboBox* fechas = nullptr;     // data "", "dia", "mes"
    QComboBox* cols[CAMPOS_MAPEO] = {};
    QLabel* samples[CAMPOS_MAPEO] = {};
    QComboBox* codigo = nullptr;
    QComboBox* categoria = nullptr;
    QTableWidget* grid = nullptr;
    QLabel* aviso = nullptr;

    // The source settings as the widgets give them; a delimiter or encoding left as the file
    // told is kept empty, so that a saved format goes on telling it from each file.
    MapeoImportacion source() const;

    // The columns of the widest row read, and a cell of the rows read (empty beyond them).
    std::size_t column_count() const;
    std::string cell(std::size_t row, std::size_t col) const;
    // Reads the file's first rows with the source settings of the widgets.
    void read_rows();

    // Column combo boxes: "(ninguna)", then "A: header" for each column; the choices kept.
    void fill_column_items();
    // Chooses each field's column (0: none).
    void set_columns(const std::array<std::int64_t, CAMPOS_MAPEO>& columnas);
    // The first values below the header row of each chosen column.
    void fill_samples();
    // The file's first rows, the header row marked.
    void fill_grid();

    // The header row and columns proposed for the rows read.
    void propose();
    // Selects the item of `c` whose data is `data`, if there is one.
    void select_combo_data(QComboBox* c, const QString& data);
    // Puts a saved format's settings in the widgets.
    void apply(const MapeoImportacion& m);
    // Lists the saved formats again, `select` (an id) chosen.
    void fill_saved(std::int64_t select);
    // The first saved format whose header texts one of the file's first rows repeats, read from
    // the format's own sheet and with its own delimiter and encoding when it names them.
    std::optional<MapeoImportacion> recognised();
    // The mapping the widgets give.
    MapeoImportacion mapping() const;
};

}  // namespace quorvi::list_mapping

#pragma once
// Import page: workbook type and file, the preview table and the import into the period.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <vector>

#include "import/import.h"
#include "ui/page.h"

namespace quorvi {

class ImportPage : public Page {
    Q_OBJECT
public:
    // `preview` is the window's import preview: the page fills it, imports it and empties it.
    // `last_dir` is the folder of the last workbook loaded, where the file chooser opens.
    ImportPage(PageHost& host, QWidget* parent, std::vector<PreviewRecord>& preview,
               QString& last_dir);
    void build() override;
    QWidget* find_field() const override { return path_; }

    void browse();
    // Reads the chosen workbook into the preview and the table.
    void parse();
    void parse_medicos(const QString& path);
    void parse_empresas(const QString& path);
    // Stores the ticked preview rows in the current period.
    void import_ticked();

    // "medicos" or "empresas", as chosen by the radio buttons.
    const QString& kind() const { return itype_; }
    QLineEdit* path() const { return path_; }
    DataTable* preview_table() const { return table_; }
    QLabel* status() const { return stat_; }

    // How long a load runs before its progress dialog shows, in milliseconds.
    static inline int progress_delay_ms = 500;

private:
    PreviewSink sink(const QString& color);
    SkipSink skip_sink();
    // Lists the rows the last load skipped, in one "Filas omitidas" box.
    void report_skipped();

    std::vector<PreviewRecord>& preview_;
    QString& last_dir_;
    std::vector<SkippedRow> skipped_;
    QProgressDialog* progress_ = nullptr;  // while a load runs
    QString itype_ = QStringLiteral("medicos");
    QPointer<QLineEdit> path_;
    QPointer<DataTable> table_;
    QPointer<QLabel> stat_;
};

}  // namespace quorvi

#pragma once
// Import page: workbook type and file, the preview table and the import into the period.

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/mappings.h"
#include "import/import.h"
#include "import/preview_store.h"
#include "ui/page.h"

namespace quorvi {

class BeneficiaryResolver;

class ImportPage : public Page {
    Q_OBJECT
public:
    // `preview` is the window's import preview: the page fills it, shows it in its table (which
    // reads the rows there, ticks included), imports it and empties it. `last_dir` is the folder
    // of the last workbook loaded, where the file chooser opens.
    ImportPage(PageHost& host, QWidget* parent, PreviewStore& preview, QString& last_dir);
    ~ImportPage() override;
    void build() override;
    QWidget* find_field() const override { return path_; }

    void browse();
    // Reads the chosen workbook into the preview and the table.
    void parse();
    void parse_medicos(const QString& path);
    void parse_empresas(const QString& path);
    // "Otro formato": the mapping dialog for the list at the path; its "Cargar" loads the list.
    void open_list_dialog(const QString& path);
    void parse_lista(const QString& path, const MapeoImportacion& m);
    // Stores the ticked preview rows in the current period.
    void import_ticked();

    // "medicos", "empresas" or "otro", as chosen by the radio buttons.
    const QString& kind() const { return itype_; }
    QLineEdit* path() const { return path_; }
    DataTable* preview_table() const { return table_; }
    QLabel* status() const { return stat_; }

    // How long a load runs before its progress dialog shows, in milliseconds.
    static inline int progress_delay_ms = 500;
    // How often a load serves the window at most, in milliseconds.
    static inline int events_every_ms = 50;
    // From this size of file on, the progress dialog shows as the load starts.
    static inline std::uintmax_t progress_at_once_bytes = 4 * 1024 * 1024;

    // Marks the preview rows added since the last call as the import would file them (a row it
    // would leave out in its own colour, one filed by name with a tooltip naming the beneficiary)
    // and hands them to the table. A load calls it as it goes.
    void show_new_rows();

private:
    // Empties the preview and runs `read` on the file at `path` with the load's progress dialog,
    // then reports the skipped rows, a failure, or the totals. `kind` names the layout for the
    // message when nothing was read.
    void load(const QString& path, const QString& kind, const std::function<void()>& read);
    LoadProgress load_progress();
    // Hands new rows to the table and lets the window paint and take a click on "Cancelar";
    // false once the load was cancelled.
    bool serve_window();
    SkipSink skip_sink();
    // Empties the table and the preview, and forgets the marks.
    void clear_preview();
    // Lists the rows the last load skipped, and those it loaded unticked, in one box.
    void report_skipped();
    // Whether to import into period `pid` (key `key`) with the configured tax unit: true when the
    // period was created with the same one, else the user's answer.
    bool confirmar_ut(std::int64_t pid, const std::string& key);
    // The tooltip of a preview row, after what its amount's doubt says when it has one.
    void set_row_tip(std::int64_t id, const QString& tip);
    // Marks the loaded rows whose code is for another person type than their beneficiary's and
    // tells of them and of RIFs whose check digit is wrong, under the table.
    void mark_concepts();

    PreviewStore& preview_;
    QString& last_dir_;
    std::unique_ptr<BeneficiaryResolver> resolver_;  // the marks of the current load
    std::size_t marked_ = 0;                         // rows marked so far
    std::vector<std::uint8_t> rif_marked_;           // by RIF text: its rows need no mark
    std::vector<SkippedRow> skipped_;
    std::unordered_map<std::int64_t, QString> doubtful_;  // row id -> why it was left unticked
    QProgressDialog* progress_ = nullptr;                 // while a load runs
    QElapsedTimer events_;  // since the window was last served during a load
    static constexpr std::size_t SKIPS_PER_TURN = 256;  // skipped rows between two calls
    QString itype_ = QStringLiteral("medicos");
    QPointer<QLineEdit> path_;
    QPointer<DataTable> table_;
    QPointer<QLabel> stat_;
    QPointer<QLabel> avisos_;  // RIF check digits and person types of the loaded rows
};

}  // namespace quorvi

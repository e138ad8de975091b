// The versions of the lines a window of the server shows, and the refusal of a write that would
// overwrite another accountant's newer change (pg_storage.h).

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/pg_parts.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// "la linea 12" or "3 lineas".
std::string lines_text(std::size_t n, std::int64_t first) {
    // The number is given only for a single line, so callers pass the front of their list and must
    // not call this with an empty one.
    return n == 1 ? "la linea " + std::to_string(first) : std::to_string(n) + " lineas";
}

// What a line holds now, as one sentence part: "factura F1, control 00-1, ...".
std::string line_now(PgConnection& c, std::int64_t id) {
    // The inner join gives no row when the line or its beneficiary is missing. The sentence is
    // then empty, and refuse leaves out the part on current values.
    const Record r =
        pg_record(c.exec("SELECT r.*, b.rif, b.nombre FROM retenciones r "
                         "JOIN beneficiarios b ON b.id = r.beneficiario_id WHERE r.id = $1",
                         {id}));
    if (r.empty()) return {};
    return "factura " + r.get_text("numero_factura") + ", control " + r.get_text("numero_control") +
           ", fecha " + r.get_text("fecha_operacion") + ", RIF " + r.get_text("rif") + " (" +
           r.get_text("nombre") + "), concepto " + r.get_text("codigo_concepto") + ", monto " +
           fmt(r.get_double("monto_operacion")) + ", retenido " +
           fmt(r.get_double("monto_retenido")) +
           (r.get_int("seleccionado") == 1 ? ", marcada para el XML" : ", sin marcar");
}

// The refusal: which lines another accountant changed, added or deleted, and the first changed
// one's values now.
[[noreturn]] void refuse(PgConnection& c, const std::vector<std::int64_t>& changed,
                         const std::vector<std::int64_t>& added,
                         const std::vector<std::int64_t>& gone) {
    std::string text;
    if (!changed.empty()) {
        text = "Otro usuario cambio " + lines_text(changed.size(), changed.front()) +
               " despues de que esta ventana " + (changed.size() == 1 ? "la" : "las") +
               " mostrara.";
        const std::string now = line_now(c, changed.front());
        if (!now.empty())
            text += (changed.size() == 1
                         ? "\nAhora tiene: "
                         : "\nLa linea " + std::to_string(changed.front()) + " tiene ahora: ") +
                    now + ".";
    }
    if (!added.empty())
        text += std::string(text.empty() ? "" : "\n") + "Otro usuario agrego " +
                lines_text(added.size(), added.front()) +
                " al periodo despues de que esta ventana lo mostrara.";
    if (!gone.empty())
        text += std::string(text.empty() ? "" : "\n") + "Otro usuario elimino " +
                lines_text(gone.size(), gone.front()) + " despues de que esta ventana " +
                (gone.size() == 1 ? "la" : "las") + " mostrara.";
    // The text promises that nothing was saved, so the check must come before the write, in the
    // same transaction, and this exception must end that transaction.
    throw LineaCambiada(text +
                        "\nNo se guardo nada de este cambio. La tabla muestra ahora los datos "
                        "actuales; repita el cambio si aun hace falta.");
}

}  // namespace

// The query behind r must select the row's version right after its id, since it is read from
// column id_col + 1. A line noted again takes the newer version; entries of other lines stay.
void PgStorage::note_shown(const PgResult& r, int id_col) {
    for (int row = 0; row < r.rows(); ++row)
        shown_[r.int64(row, id_col)] = r.int64(row, id_col + 1);
}

// The version is xmin, the number of the transaction that wrote the row as it stands: a line shown
// with 700 and found with 705 was changed in between. This program's own updates change it too, so
// a line needs its new version noted before it is checked again.
void PgStorage::lock_shown(PgConnection& c, const std::vector<std::int64_t>& ids) {
    // FOR UPDATE holds the rows until the transaction ends, so no other session can change them
    // between this check and the write. Taking them by ascending id, as lock_shown_period does,
    // keeps two such calls from each waiting for the other.
    const PgResult now = c.exec(
        "SELECT id, xmin::text::bigint FROM retenciones WHERE id = ANY($1::bigint[]) "
        "ORDER BY id FOR UPDATE",
        {pg_id_array(ids)});
    std::vector<std::int64_t> changed, gone;
    std::unordered_set<std::int64_t> present;
    for (int row = 0; row < now.rows(); ++row) {
        const std::int64_t id = now.int64(row, 0);
        present.insert(id);
        // A line that was never noted is locked but not compared, as there is no version to hold
        // against it.
        const auto seen = shown_.find(id);
        if (seen != shown_.end() && seen->second != now.int64(row, 1)) changed.push_back(id);
    }
    for (const std::int64_t id : ids)
        if (shown_.count(id) && !present.count(id)) gone.push_back(id);
    // The ids may repeat and come in any order, and unique drops only neighbours: {9, 4, 9}
    // becomes {4, 9}, so the refusal counts two lines.
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    if (!changed.empty() || !gone.empty()) refuse(c, changed, {}, gone);
}

void PgStorage::lock_shown_period(PgConnection& c, std::int64_t pid) {
    const PgResult now = c.exec(
        "SELECT id, xmin::text::bigint FROM retenciones WHERE periodo_id = $1 ORDER BY id "
        "FOR UPDATE",
        {pid});
    // The noted versions describe the lines of shown_period_ alone. For another period the rows
    // stay locked for the write, but nothing is compared.
    if (pid != shown_period_) return;
    std::vector<std::int64_t> changed, added;
    for (int row = 0; row < now.rows(); ++row) {
        const std::int64_t id = now.int64(row, 0);
        const auto seen = shown_.find(id);
        // Here the whole period was on view, so an unknown id means a line that has joined it
        // since, whereas lock_shown lets such an id pass.
        if (seen == shown_.end())
            added.push_back(id);
        else if (seen->second != now.int64(row, 1))
            changed.push_back(id);
    }
    // A line deleted meanwhile is left out: nothing of it is overwritten.
    if (!changed.empty() || !added.empty()) refuse(c, changed, added, {});
}

}  // namespace quorvi

#include "database/summaries.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

#include "database/rows.h"
#include "database/sql.h"

namespace quorvi {

// A selection flag of 0 keeps every line (seleccionado >= 0), 1 the selected ones; the flag is
// bound, so one statement text serves both.
PeriodSummary get_resumen_periodo(std::int64_t pid, bool solo_sel) {
    return select_one(
        "SELECT COUNT(*) AS total_reg, COALESCE(SUM(monto_operacion), 0.0) AS total_monto, "
        "COALESCE(SUM(monto_retenido), 0.0) AS total_ret, "
        "COUNT(DISTINCT beneficiario_id) AS total_benef "
        "FROM retenciones WHERE periodo_id = ? AND (? = 0 OR seleccionado = 1)",
        pid, solo_sel);
}

// The lines are grouped first and the few groups joined with the catalogue afterwards, so the join
// runs once per code instead of once per line.
std::vector<ConceptSummary> get_resumen_por_concepto(std::int64_t pid, bool solo_sel) {
    return select_all(
        "SELECT g.codigo_concepto AS codigo_concepto, c.descripcion AS descripcion, "
        "g.cantidad AS cantidad, g.total_monto AS total_monto, g.total_ret AS total_ret "
        "FROM (SELECT codigo_concepto, COUNT(*) AS cantidad, "
        "COALESCE(SUM(monto_operacion), 0.0) AS total_monto, "
        "COALESCE(SUM(monto_retenido), 0.0) AS total_ret "
        "FROM retenciones WHERE periodo_id = ? AND (? = 0 OR seleccionado = 1) "
        "GROUP BY codigo_concepto) g "
        "LEFT JOIN codigos_concepto c ON c.codigo = g.codigo_concepto "
        "ORDER BY g.codigo_concepto",
        pid, solo_sel);
}

std::vector<BeneficiarySummary> get_resumen_por_beneficiario(std::int64_t pid, bool solo_sel) {
    // A period has as many groups as beneficiaries, often thousands: the engine would sort every
    // line to group them, so the lines are totalled here in one pass over the period instead.
    struct Group {
        std::int64_t id;
        std::int64_t cantidad = 0;
        double total_monto = 0;
        double total_ret = 0;
        Value rif{}, nombre{};
    };
    std::vector<Group> groups;
    {
        auto db = get_connection();
        // Ids are small consecutive numbers: a plain table finds a group faster than a hash map,
        // which remains for ids out of its range.
        constexpr std::int64_t kDenseIds = 1 << 22;
        std::vector<std::uint32_t> dense;
        std::unordered_map<std::int64_t, std::uint32_t> sparse;
        constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
        auto slot = [&](std::int64_t id) -> std::uint32_t& {
            if (id < 0 || id >= kDenseIds) return sparse.try_emplace(id, kNone).first->second;
            if (static_cast<std::size_t>(id) >= dense.size())
                dense.resize(
                    std::max<std::size_t>(static_cast<std::size_t>(id) + 1, dense.size() * 2),
                    kNone);
            return dense[static_cast<std::size_t>(id)];
        };
        SQLite::Statement lines(
            *db,
            "SELECT beneficiario_id, monto_operacion, monto_retenido FROM retenciones "
            "WHERE periodo_id = ? AND (? = 0 OR seleccionado = 1) ORDER BY id");
        bind_all(lines, pid, solo_sel);
        while (lines.executeStep()) {
            const std::int64_t id = lines.getColumn(0).getInt64();
            std::uint32_t& at = slot(id);
            if (at == kNone) {
                at = static_cast<std::uint32_t>(groups.size());
                groups.push_back(Group{id});
            }
            Group& g = groups[at];
            ++g.cantidad;
            g.total_monto += lines.getColumn(1).getDouble();
            g.total_ret += lines.getColumn(2).getDouble();
        }

        // Inner join: a group whose beneficiary is missing is left out.
        SQLite::Statement benef(*db, "SELECT rif, nombre FROM beneficiarios WHERE id = ?");
        std::erase_if(groups, [&](Group& g) {
            bind_all(benef, g.id);
            const bool found = benef.executeStep();
            if (found) {
                g.rif = column_value(benef.getColumn(0));
                g.nombre = column_value(benef.getColumn(1));
            }
            benef.reset();
            return !found;
        });
    }

    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.total_monto != b.total_monto ? a.total_monto > b.total_monto : a.id < b.id;
    });
    static const auto keys = std::make_shared<const Record::Keys>(
        Record::Keys{"rif", "nombre", "cantidad", "total_monto", "total_ret"});
    std::vector<BeneficiarySummary> out;
    out.reserve(groups.size());
    for (Group& g : groups) {
        Record r(keys);
        r.set_at(0, std::move(g.rif));
        r.set_at(1, std::move(g.nombre));
        r.set_at(2, g.cantidad);
        r.set_at(3, g.total_monto);
        r.set_at(4, g.total_ret);
        out.push_back(std::move(r));
    }
    return out;
}

void registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                   std::int64_t nreg, double tmonto, double tret) {
    write_tx([&](SQLite::Database& db) {
        exec_bound(db,
                   "INSERT INTO xml_generados (periodo_id, fecha_generacion, nombre_archivo, "
                   "ruta_archivo, total_registros, total_monto_operacion, total_monto_retenido) "
                   "VALUES (?, datetime('now','localtime'), ?, ?, ?, ?, ?)",
                   pid, nombre, ruta, nreg, tmonto, tret);
    });
}

std::vector<XmlHistoryRecord> get_historial_xml(std::optional<std::int64_t> pid) {
    constexpr const char* kAll =
        "SELECT x.*, p.periodo FROM xml_generados x JOIN periodos p ON p.id = x.periodo_id "
        "ORDER BY x.fecha_generacion DESC, x.id DESC";
    if (!pid || *pid == 0) return select_all(kAll);
    return select_all(
        "SELECT x.*, p.periodo FROM xml_generados x JOIN periodos p ON p.id = x.periodo_id "
        "WHERE x.periodo_id = ? ORDER BY x.fecha_generacion DESC, x.id DESC",
        *pid);
}

}  // namespace quorvi

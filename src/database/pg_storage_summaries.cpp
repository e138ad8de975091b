// The server's listing of a period's lines, its summaries and the history of declarations, with
// the file's records: totals made as the file makes them (SumaCentimos: the server's sum of
// doubles, or of their decimal texts, would not give the same figures), and the file's orders.

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database/line_list_data.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// The totals of get_resumen_periodo over lines given as (beneficiario_id, monto_operacion,
// monto_retenido) in columns 0 to 2 of a result; a null is left out, as the file's aggregates do.
struct Totals {
    std::int64_t reg = 0;
    SumaCentimos monto, ret;
    std::unordered_set<std::int64_t> benef;

    void add(const PgResult& r, int row) {
        ++reg;
        if (!r.is_null(row, 0)) benef.insert(r.int64(row, 0));
        if (!r.is_null(row, 1)) monto.add(r.float64(row, 1));
        if (!r.is_null(row, 2)) ret.add(r.float64(row, 2));
    }

    PeriodSummary summary() const {
        PeriodSummary out;
        out.set("total_reg", reg);
        out.set("total_monto", monto.total());
        out.set("total_ret", ret.total());
        out.set("total_benef", static_cast<std::int64_t>(benef.size()));
        return out;
    }
};

// A group of a summary by concept or by beneficiary.
struct Group {
    std::int64_t cantidad = 0;
    SumaCentimos monto, ret;

    void add(const PgResult& r, int row, int monto_col) {
        ++cantidad;
        if (!r.is_null(row, monto_col)) monto.add(r.float64(row, monto_col));
        if (!r.is_null(row, monto_col + 1)) ret.add(r.float64(row, monto_col + 1));
    }
};

// The server's columns in the order of LineField up to Seleccionado, then the beneficiary's id and
// its rif, nombre and tipo_persona.
constexpr int kBeneficiaryId = kLineListStored;

}  // namespace

LineList PgStorage::listar_retenciones_periodo(std::int64_t periodo_id, bool solo_sel) {
    const PgResult r = db().exec(
        solo_sel ? "SELECT r.id, r.fecha_operacion, r.numero_factura, r.numero_control, "
                   "r.codigo_concepto, r.monto_operacion, r.porcentaje_retencion, "
                   "r.monto_retenido, r.sustraendo, r.origen, r.seleccionado, r.beneficiario_id, "
                   "b.rif, b.nombre, b.tipo_persona FROM retenciones r "
                   "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                   "WHERE r.periodo_id = $1 AND r.seleccionado = 1 ORDER BY r.id"
                 : "SELECT r.id, r.fecha_operacion, r.numero_factura, r.numero_control, "
                   "r.codigo_concepto, r.monto_operacion, r.porcentaje_retencion, "
                   "r.monto_retenido, r.sustraendo, r.origen, r.seleccionado, r.beneficiario_id, "
                   "b.rif, b.nombre, b.tipo_persona, r.xmin::text::bigint FROM retenciones r "
                   "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                   "WHERE r.periodo_id = $1 ORDER BY r.id",
        {periodo_id});
    // The whole period as the pages show it: the versions its writes check from now on.
    if (!solo_sel) {
        shown_.clear();
        shown_period_ = periodo_id;
        for (int row = 0; row < r.rows(); ++row)
            shown_.emplace(r.int64(row, 0), r.int64(row, kBeneficiaryId + 4));
    }
    auto d = std::make_unique<LineList::Data>();
    // Beneficiaries numbered in the order first met, by line id, as the file numbers them.
    std::unordered_map<std::int64_t, std::int64_t> numbers;
    std::vector<Value> values(kLineListStored);
    for (int row = 0; row < r.rows(); ++row) {
        const auto [at, added] = numbers.try_emplace(r.int64(row, kBeneficiaryId),
                                                     static_cast<std::int64_t>(numbers.size()));
        if (added) {
            const Value tail[] = {pg_value(r, row, kBeneficiaryId + 1),
                                  pg_value(r, row, kBeneficiaryId + 2),
                                  pg_value(r, row, kBeneficiaryId + 3)};
            d->beneficiaries.add_row(d->beneficiaries.encode(tail), {});
        }
        for (int c = 0; c < kLineListStored; ++c)
            values[static_cast<std::size_t>(c)] = pg_value(r, row, c);
        d->lines.add_row(RowBuffer::encode_int(at->second), d->lines.encode(values));
    }
    return finish_line_list(std::move(d));
}

PeriodSummary PgStorage::get_resumen_periodo(std::int64_t pid, bool solo_sel) {
    const PgResult r = db().exec(
        solo_sel ? "SELECT beneficiario_id, monto_operacion, monto_retenido FROM retenciones "
                   "WHERE periodo_id = $1 AND seleccionado = 1"
                 : "SELECT beneficiario_id, monto_operacion, monto_retenido FROM retenciones "
                   "WHERE periodo_id = $1",
        {pid});
    Totals all;
    for (int row = 0; row < r.rows(); ++row) all.add(r, row);
    return all.summary();
}

ResumenesPeriodo PgStorage::get_resumenes_periodo(std::int64_t pid) {
    const PgResult r = db().exec(
        "SELECT beneficiario_id, monto_operacion, monto_retenido, seleccionado = 1 "
        "FROM retenciones WHERE periodo_id = $1",
        {pid});
    Totals all, selected;
    for (int row = 0; row < r.rows(); ++row) {
        all.add(r, row);
        if (!r.is_null(row, 3) && r.boolean(row, 3)) selected.add(r, row);
    }
    return {all.summary(), selected.summary()};
}

std::vector<ConceptSummary> PgStorage::get_resumen_por_concepto(std::int64_t pid, bool solo_sel) {
    // The codes are texts on the server: std::string orders them byte by byte, as the file does.
    std::map<std::string, Group> groups;
    std::unordered_map<std::string, Value> descriptions;
    // The lines and the descriptions in one snapshot.
    transaction(
        db(),
        [&](PgConnection& c) {
            groups.clear();
            descriptions.clear();
            const PgResult lines =
                c.exec(solo_sel ? "SELECT codigo_concepto, monto_operacion, monto_retenido "
                                  "FROM retenciones WHERE periodo_id = $1 AND seleccionado = 1 "
                                  "ORDER BY id"
                                : "SELECT codigo_concepto, monto_operacion, monto_retenido "
                                  "FROM retenciones WHERE periodo_id = $1 ORDER BY id",
                       {pid});
            for (int row = 0; row < lines.rows(); ++row)
                groups[lines.text(row, 0)].add(lines, row, 1);
            const PgResult desc = c.exec("SELECT codigo, descripcion FROM codigos_concepto");
            for (int row = 0; row < desc.rows(); ++row)
                descriptions.emplace(desc.text(row, 0), pg_value(desc, row, 1));
        },
        PgIsolation::RepeatableRead);

    static const auto keys = std::make_shared<const Record::Keys>(
        Record::Keys{"codigo_concepto", "descripcion", "cantidad", "total_monto", "total_ret"});
    std::vector<ConceptSummary> out;
    out.reserve(groups.size());
    for (const auto& [code, g] : groups) {
        Record r(keys);
        r.set_at(0, code);
        if (const auto it = descriptions.find(code); it != descriptions.end())
            r.set_at(1, it->second);
        r.set_at(2, g.cantidad);
        r.set_at(3, g.monto.total());
        r.set_at(4, g.ret.total());
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<BeneficiarySummary> PgStorage::get_resumen_por_beneficiario(std::int64_t pid,
                                                                        bool solo_sel) {
    // The lines with their beneficiaries in one statement, so in one snapshot; the inner join
    // leaves out a line whose beneficiary is missing, as the file's does.
    const PgResult r =
        db().exec(solo_sel ? "SELECT r.beneficiario_id, b.rif, b.nombre, r.monto_operacion, "
                             "r.monto_retenido FROM retenciones r "
                             "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                             "WHERE r.periodo_id = $1 AND r.seleccionado = 1 ORDER BY r.id"
                           : "SELECT r.beneficiario_id, b.rif, b.nombre, r.monto_operacion, "
                             "r.monto_retenido FROM retenciones r "
                             "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                             "WHERE r.periodo_id = $1 ORDER BY r.id",
                  {pid});
    struct Beneficiary {
        std::int64_t id;
        int first_row;
        Group g;
        double total_monto = 0;
    };
    std::vector<Beneficiary> groups;
    std::unordered_map<std::int64_t, std::size_t> index;
    for (int row = 0; row < r.rows(); ++row) {
        const std::int64_t id = r.int64(row, 0);
        const auto [at, added] = index.try_emplace(id, groups.size());
        if (added) groups.push_back(Beneficiary{id, row, {}});
        groups[at->second].g.add(r, row, 3);
    }
    for (Beneficiary& b : groups) b.total_monto = b.g.monto.total();
    // The largest amount first; equal amounts by beneficiary id.
    std::sort(groups.begin(), groups.end(), [](const Beneficiary& a, const Beneficiary& b) {
        return a.total_monto != b.total_monto ? a.total_monto > b.total_monto : a.id < b.id;
    });
    static const auto keys = std::make_shared<const Record::Keys>(
        Record::Keys{"rif", "nombre", "cantidad", "total_monto", "total_ret"});
    std::vector<BeneficiarySummary> out;
    out.reserve(groups.size());
    for (const Beneficiary& b : groups) {
        Record rec(keys);
        rec.set_at(0, pg_value(r, b.first_row, 1));
        rec.set_at(1, pg_value(r, b.first_row, 2));
        rec.set_at(2, b.g.cantidad);
        rec.set_at(3, b.total_monto);
        rec.set_at(4, b.g.ret.total());
        out.push_back(std::move(rec));
    }
    return out;
}

void PgStorage::registrar_xml(std::int64_t pid, const std::string& nombre, const std::string& ruta,
                              std::int64_t nreg, double tmonto, double tret) {
    // The time of the server, as the file takes the engine's local time.
    db().exec(
        "INSERT INTO xml_generados (periodo_id, fecha_generacion, nombre_archivo, "
        "ruta_archivo, total_registros, total_monto_operacion, total_monto_retenido) "
        "VALUES ($1, to_char(LOCALTIMESTAMP, 'YYYY-MM-DD HH24:MI:SS'), $2, $3, $4, $5, $6)",
        {pid, nombre, ruta, nreg, tmonto, tret});
}

std::vector<XmlHistoryRecord> PgStorage::get_historial_xml(std::optional<std::int64_t> pid) {
    if (!pid || *pid == 0)
        return pg_records(db().exec(
            "SELECT x.*, p.periodo FROM xml_generados x JOIN periodos p ON p.id = x.periodo_id "
            "ORDER BY x.fecha_generacion DESC, x.id DESC"));
    return pg_records(db().exec(
        "SELECT x.*, p.periodo FROM xml_generados x JOIN periodos p ON p.id = x.periodo_id "
        "WHERE x.periodo_id = $1 ORDER BY x.fecha_generacion DESC, x.id DESC",
        {*pid}));
}

}  // namespace quorvi

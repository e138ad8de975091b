// The import of the ticked preview rows into a period.

#include "import/import.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "database/database.h"
#include "import/resolver.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

constexpr double UT_POR_DEFECTO = 43.0;
// Ticked lines from which the import reads all beneficiaries at once.
constexpr std::size_t PRELOAD_FROM = 16;

double valor_ut_actual() { return get_config().get_double("valor_ut", UT_POR_DEFECTO); }

// The rate of a preview row: the readers give a number; a record built elsewhere may carry a text
// that reads as one.
double rate_of(const Value* v) {
    if (v) {
        if (auto d = std::get_if<double>(v)) return *d;
        if (auto i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
        if (auto t = std::get_if<std::string>(v))
            if (auto d = leer_monto(*t)) return *d;
    }
    throw std::runtime_error("Porcentaje de retencion invalido: " + (v ? value_text(*v) : ""));
}

// calcular_retencion for one tax unit, computed once per amount, rate and sustraendo flag: its
// rounding formats numbers as text, and amounts repeat across a large import.
class WithholdingCache {
public:
    explicit WithholdingCache(double ut) : ut_(ut) {}

    std::pair<double, double> get(double monto, double pct, bool sustraendo) {
        const Key key{std::bit_cast<std::uint64_t>(monto), std::bit_cast<std::uint64_t>(pct),
                      sustraendo};
        auto it = map_.find(key);
        if (it == map_.end())
            it = map_.emplace(key, calcular_retencion(monto, pct, ut_, sustraendo)).first;
        return it->second;
    }

private:
    struct Key {
        std::uint64_t monto, pct;
        bool sustraendo;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.monto * 31 + k.pct * 7 + k.sustraendo);
        }
    };
    double ut_;
    std::unordered_map<Key, std::pair<double, double>, Hash> map_;
};

ImportResult importar(PreviewLines rows, const std::vector<std::int64_t>& ticked,
                      std::int64_t periodo_id, const std::vector<std::int64_t>& omitir) {
    backup_db();
    const double ut = valor_ut_actual();
    const std::unordered_set<std::int64_t> skip(omitir.begin(), omitir.end());

    // A large import reads every beneficiary once instead of asking storage for each RIF. The new
    // beneficiaries and the lines are then stored together, in one transaction.
    BeneficiaryResolver resolver(false, ticked.size() >= PRELOAD_FROM);
    std::unordered_map<std::string, bool> code_flag;
    WithholdingCache withholding(ut);

    ImportResult res;
    std::vector<ImportLine> lines;
    lines.reserve(ticked.size());

    for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
        if (!skip.empty() && skip.contains(id)) return;

        const Filing filing = resolver.resolve(rec);
        if (filing.left_out) {
            const char* motivo = trim(rec.nombre).empty()
                                     ? "Sin RIF valido ni nombre"
                                     : "Sin RIF valido y ningun beneficiario con ese nombre";
            res.omitidas.push_back(
                {id, std::string(rec.nombre), std::string(rec.rif), rec.monto, motivo});
            return;
        }

        const std::string cod(rec.cod);
        const double pct = rate_of(rec.pct);
        auto cit = code_flag.find(cod);
        if (cit == code_flag.end())
            cit = code_flag.emplace(cod, codigo_tiene_sustraendo(cod)).first;

        const auto [ret, sust] = withholding.get(rec.monto, pct, cit->second);

        ImportLine& l = lines.emplace_back();
        l.nuevo = filing.nuevo;
        BatchEntry& e = l.linea;
        e.periodo_id = periodo_id;
        e.beneficiario_id = filing.beneficiario_id;
        e.numero_factura = rec.fac;
        e.numero_control = rec.ctrl;
        e.fecha_operacion = rec.fecha;
        e.codigo_concepto = cod;
        e.monto_operacion = rec.monto;
        e.porcentaje_retencion = pct;
        e.monto_retenido = ret;
        e.sustraendo = sust;
        e.origen = rec.origen;
    });

    guardar_importacion(resolver.nuevos(), lines);
    res.registros = static_cast<std::int64_t>(lines.size());
    return res;
}

}  // namespace

ImportResult importar_preview_detalle(const PreviewStore& preview,
                                      const std::vector<std::int64_t>& ticked,
                                      std::int64_t periodo_id,
                                      const std::vector<std::int64_t>& omitir) {
    return importar(PreviewLines(preview), ticked, periodo_id, omitir);
}

ImportResult importar_preview_detalle(const std::vector<PreviewRecord>& preview,
                                      const std::vector<std::int64_t>& ticked,
                                      std::int64_t periodo_id,
                                      const std::vector<std::int64_t>& omitir) {
    return importar(PreviewLines(preview), ticked, periodo_id, omitir);
}

std::int64_t importar_preview(const PreviewStore& preview, const std::vector<std::int64_t>& ticked,
                              std::int64_t periodo_id) {
    return importar_preview_detalle(preview, ticked, periodo_id).registros;
}

std::int64_t importar_preview(const std::vector<PreviewRecord>& preview,
                              const std::vector<std::int64_t>& ticked, std::int64_t periodo_id) {
    return importar_preview_detalle(preview, ticked, periodo_id).registros;
}

}  // namespace quorvi

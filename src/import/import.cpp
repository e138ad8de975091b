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
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "database/database.h"
#include "import/resolver.h"
#include "rules/concepts.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// Ticked lines from which the import reads all beneficiaries at once.
constexpr std::size_t PRELOAD_FROM = 16;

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

// Why a ticked row is left out, in Spanish.
std::string motivo(const Filing& f, const PreviewLine& rec) {
    if (f.parcial)
        return "Sin RIF valido; su nombre es solo parte de " + f.nombre + " (" + f.rif +
               "), que no se acepto";
    if (trim(rec.nombre).empty()) return "Sin RIF valido ni nombre";
    return "Sin RIF valido y ningun beneficiario con ese nombre";
}

ImportResult importar(PreviewLines rows, const std::vector<std::int64_t>& ticked,
                      std::int64_t periodo_id, const ImportChoices& choices) {
    backup_db();
    const double ut = valor_ut_vigente();
    std::unordered_set<std::int64_t> skip(choices.omitir.begin(), choices.omitir.end());
    std::unordered_set<std::int64_t> again(choices.repetidas_aceptadas.begin(),
                                           choices.repetidas_aceptadas.end());
    std::unordered_map<std::string, DatosConcepto> code_facts;
    WithholdingCache withholding(ut);

    // Each round files the rows afresh, as another copy may have stored beneficiaries meanwhile;
    // a round ends with a question only after settling rows no earlier answer settled.
    for (;;) {
        // A large import reads every beneficiary once instead of asking storage for each RIF.
        // The new beneficiaries and the lines are then stored together, in one transaction.
        LineFiler filer(false, ticked.size() >= PRELOAD_FROM, choices.por_nombre_parcial);
        ImportResult res;
        std::vector<ImportLine> lines;
        std::vector<std::int64_t> ids;  // the row of each line
        lines.reserve(ticked.size());
        // Tarifa N. 2 base paid in the fiscal year, by beneficiary id (a new one by -1 - its
        // index), counted afresh in each round.
        std::unordered_map<std::int64_t, double> tarifa2_paid;

        for_each_ticked(rows, ticked, [&](std::int64_t id, const PreviewLine& rec) {
            if (!skip.empty() && skip.contains(id)) return;

            const Filing filing = filer.file(id, rec);
            if (filing.left_out) {
                res.omitidas.push_back({id, std::string(rec.nombre), std::string(rec.rif),
                                        rec.monto, motivo(filing, rec)});
                return;
            }

            const std::string cod(rec.cod);
            double pct = rate_of(rec.pct);
            auto cit = code_facts.find(cod);
            if (cit == code_facts.end()) {
                DatosConcepto facts = datos_codigo(cod);
                facts.sustraendo = codigo_tiene_sustraendo(cod);
                cit = code_facts.emplace(cod, facts).first;
            }
            const DatosConcepto& facts = cit->second;

            double ret = 0, sust = 0;
            if (facts.tarifa == Tarifa::Tarifa2) {
                // The beneficiary's base of the year so far, this import's earlier lines included.
                const std::int64_t key = filing.nuevo
                                             ? -1 - static_cast<std::int64_t>(*filing.nuevo)
                                             : filing.beneficiario_id;
                auto [acc, fresh] = tarifa2_paid.try_emplace(key, 0.0);
                if (fresh && !filing.nuevo)
                    acc->second = acumulado_tarifa2(filing.beneficiario_id, periodo_id);
                const Retencion r = calcular_concepto(facts, rec.monto, ut, pct, acc->second);
                acc->second += r.base;
                ret = r.retenido;
                pct = r.porcentaje;
            } else {
                std::tie(ret, sust) = withholding.get(base_de_calculo(rec.monto, facts.base_pct),
                                                      pct, facts.sustraendo);
            }

            ImportLine& l = lines.emplace_back(import_line(filing, rec, periodo_id));
            l.unica = choices.preguntar_repetidas && !again.contains(id);
            BatchEntry& e = l.linea;
            e.codigo_concepto = cod;
            e.porcentaje_retencion = pct;
            e.monto_retenido = ret;
            e.sustraendo = sust;
            e.origen = rec.origen;
            ids.push_back(id);
        });

        const std::vector<std::size_t> repeated = guardar_importacion(filer.nuevos(), lines);
        if (repeated.empty()) {
            res.registros = static_cast<std::int64_t>(lines.size());
            return res;
        }
        std::vector<std::int64_t> asked;
        for (std::size_t i : repeated) asked.push_back(ids[i]);
        std::unordered_set<std::int64_t>& answer =
            choices.preguntar_repetidas(asked) ? again : skip;
        answer.insert(asked.begin(), asked.end());
    }
}

}  // namespace

ImportResult importar_preview_detalle(const PreviewStore& preview,
                                      const std::vector<std::int64_t>& ticked,
                                      std::int64_t periodo_id, const ImportChoices& choices) {
    return importar(PreviewLines(preview), ticked, periodo_id, choices);
}

ImportResult importar_preview_detalle(const std::vector<PreviewRecord>& preview,
                                      const std::vector<std::int64_t>& ticked,
                                      std::int64_t periodo_id, const ImportChoices& choices) {
    return importar(PreviewLines(preview), ticked, periodo_id, choices);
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

#include "output/pdf.h"

#include <QBuffer>
#include <QFont>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRawFont>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "output/atomic_file.h"
#include "output/pdf_layout.h"
#include "output/pdf_pages.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

using namespace pdf_layout;

struct AgentBox {
    const std::string &nombre, &rif, &domicilio, &telefono;
};

// The agent's box (its address and phone when it has them) beside the beneficiary's.
void parties(Pager& pg, const AgentBox& ag, const std::string& nombre, const std::string& rif,
             const std::string& tipo) {
    std::vector<std::pair<QString, QString>> agent = {{QStringLiteral("Nombre:"), q(ag.nombre)},
                                                      {QStringLiteral("RIF:"), q(ag.rif)}};
    if (!ag.domicilio.empty())
        agent.emplace_back(QStringLiteral("Domicilio fiscal:"), q(ag.domicilio));
    if (!ag.telefono.empty()) agent.emplace_back(QStringLiteral("Teléfono:"), q(ag.telefono));
    pg.boxes(QStringLiteral("AGENTE DE RETENCIÓN"), agent, QStringLiteral("BENEFICIARIO"),
             {{QStringLiteral("Nombre:"), q(nombre)},
              {QStringLiteral("RIF:"), q(rif)},
              {QStringLiteral("Tipo de persona:"), q(tipo)}});
    pg.y += 12;
}

QString lineas(std::size_t n) {
    return n == 1 ? QStringLiteral("1 línea") : QStringLiteral("%1 líneas").arg(n);
}

// One voucher from the top of the current page.
void dibujar_comprobante(Pager& pg, const Comprobante& c) {
    pg.line(QStringLiteral("COMPROBANTE DE RETENCIÓN DE ISLR"), font(14, true), Qt::AlignHCenter,
            NAVY_INK);
    pg.line(QStringLiteral("Decreto 1808, artículo 24"), font(8), Qt::AlignHCenter);
    pg.y += 6;
    pg.line(QStringLiteral("Comprobante Nro.: %1").arg(q(c.numero)), font(9, true), Qt::AlignRight);
    if (!c.fecha_emision.empty())
        pg.line(QStringLiteral("Fecha de emisión: %1").arg(q(c.fecha_emision)), font(9),
                Qt::AlignRight);
    const int mes = c.periodo.size() == 6 ? std::stoi(c.periodo.substr(4)) : 0;
    pg.line(QStringLiteral("Período: %1 (%2 %3)")
                .arg(q(c.periodo), q(nombre_mes(mes)), q(c.periodo.substr(0, 4))),
            font(9), Qt::AlignRight);
    if (!c.sustituye.empty())
        pg.line(QStringLiteral("Sustituye al comprobante %1").arg(q(c.sustituye)), font(9, true),
                Qt::AlignRight, NAVY_INK);
    pg.y += 6;
    parties(pg, {c.agente_nombre, c.agente_rif, c.agente_domicilio, c.agente_telefono},
            c.benef_nombre, c.benef_rif, c.benef_tipo);

    const double W = pg.width();
    // Fixed columns; the concept description takes what is left.
    std::vector<TableCol> cols = {
        {QStringLiteral("Fecha"), 50},
        {QStringLiteral("Factura"), 58},
        {QStringLiteral("Control"), 58},
        {QStringLiteral("Cód."), 24, Qt::AlignHCenter},
        {QStringLiteral("Concepto"), 0},
        {QStringLiteral("Monto"), 64, Qt::AlignRight},
        {QStringLiteral("%"), 26, Qt::AlignRight},
        {QStringLiteral("Sustraendo"), 54, Qt::AlignRight},
        {QStringLiteral("Retenido"), 60, Qt::AlignRight},
    };
    double fixed = 0;
    for (const auto& col : cols) fixed += col.width;
    cols[4].width = std::max(60.0, W - fixed);
    std::vector<QStringList> rows;
    rows.reserve(c.lineas.size());
    for (const auto& l : c.lineas) {
        // A fractional base is named with the concept: the rate applies to it, not to the amount.
        QString concepto = q(l.concepto);
        if (l.base_pct != 100)
            concepto += QStringLiteral(" (base %1%: Bs. %2)").arg(rate(l.base_pct), amount(l.base));
        rows.push_back({q(l.fecha), q(l.factura), q(l.control), q(l.codigo), concepto,
                        amount(l.monto), rate(l.porcentaje), amount(l.sustraendo),
                        amount(l.retenido)});
        // Tarifa N. 2: the part of the base in each band, with the band's rate.
        for (const PorcionRetencion& t : l.tramos)
            rows.push_back(
                {{},
                 {},
                 {},
                 {},
                 QStringLiteral("Tarifa N.\u00ba 2: tramo al %1%").arg(rate(t.porcentaje)),
                 amount(t.base),
                 rate(t.porcentaje),
                 {},
                 {}});
    }
    const QStringList totals = {QStringLiteral("TOTALES"),
                                {},
                                {},
                                {},
                                lineas(c.lineas.size()),
                                amount(c.total_monto),
                                {},
                                amount(c.total_sustraendo),
                                amount(c.total_retenido)};
    pg.table(cols, rows, &totals);
    if (c.total_anio) {
        pg.y += 6;
        pg.line(QStringLiteral("Totales del año %1: monto pagado Bs. %2, retenido Bs. %3")
                    .arg(q(c.periodo.substr(0, 4)), amount(c.total_anio->first),
                         amount(c.total_anio->second)),
                font(8.5, true));
    }
    pg.y += 12;
    pg.sign_boxes(
        {{QStringLiteral("Firma y sello"), QStringLiteral("Agente de retención"),
          q(c.agente_nombre)},
         {QStringLiteral("Recibido conforme"), QStringLiteral("Beneficiario"), q(c.benef_nombre)}});
}

void dibujar_relacion(Pager& pg, const RelacionAnual& rel, const RelacionBeneficiario& b) {
    pg.start();
    const QString anio = QString::number(rel.anio);
    pg.line(QStringLiteral("RELACIÓN ANUAL DE RETENCIONES ISLR %1").arg(anio), font(14, true),
            Qt::AlignHCenter, NAVY_INK);
    pg.line(QStringLiteral("Ejercicio del 01/01/%1 al 31/12/%1").arg(anio), font(8),
            Qt::AlignHCenter);
    pg.y += 10;
    parties(pg, {rel.agente_nombre, rel.agente_rif, rel.agente_domicilio, rel.agente_telefono},
            b.nombre, b.rif, b.tipo);
    const double w = pg.width() / 3;
    const std::vector<TableCol> cols = {{QStringLiteral("Mes"), w},
                                        {QStringLiteral("Monto Pagado"), w, Qt::AlignRight},
                                        {QStringLiteral("Monto Retenido"), w, Qt::AlignRight}};
    std::vector<QStringList> rows;
    for (int m = 0; m < 12; ++m)
        rows.push_back({q(nombre_mes(m + 1)), amount(b.monto[static_cast<std::size_t>(m)]),
                        amount(b.retenido[static_cast<std::size_t>(m)])});
    const QStringList totals = {QStringLiteral("TOTAL %1").arg(anio), amount(b.total_monto),
                                amount(b.total_retenido)};
    pg.table(cols, rows, &totals);

    // The same year by concept code: its description, base share and rate.
    pg.y += 10;
    std::vector<TableCol> by_code = {{QStringLiteral("Cod"), 30, Qt::AlignHCenter},
                                     {QStringLiteral("Concepto"), 0},
                                     {QStringLiteral("Base"), 40, Qt::AlignRight},
                                     {QStringLiteral("Tasa"), 62, Qt::AlignRight},
                                     {QStringLiteral("Monto Pagado"), 80, Qt::AlignRight},
                                     {QStringLiteral("Monto Retenido"), 80, Qt::AlignRight}};
    double fixed = 0;
    for (const auto& col : by_code) fixed += col.width;
    by_code[1].width = std::max(60.0, pg.width() - fixed);
    std::vector<QStringList> code_rows;
    for (const ConceptoRelacion& c : b.conceptos)
        code_rows.push_back({q(c.codigo), q(c.concepto), rate(c.base_pct) + QStringLiteral("%"),
                             c.tarifa2      ? QStringLiteral("Tarifa N.\u00ba 2")
                             : c.porcentaje ? rate(*c.porcentaje) + QStringLiteral("%")
                                            : QStringLiteral("varias"),
                             amount(c.monto), amount(c.retenido)});
    pg.table(by_code, code_rows, nullptr);
    pg.y += 10;
    pg.signatures({{QStringLiteral("Agente de retención"), q(rel.agente_nombre)}});
}

// A letter-size PDF drawn by `draw`, as bytes.
template <typename Draw>
std::string draw_pdf(const QString& title, Draw draw) {
    QByteArray bytes;
    {
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        QPdfWriter w(&buf);
        w.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                    QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        w.setResolution(300);
        w.setTitle(title);
        w.setCreator(QStringLiteral("Quorvi Retenciones ISLR"));
        draw(w);
    }
    return bytes.toStdString();
}

// Each voucher from a new page; the page where each one starts and, last, the page count.
std::vector<std::size_t> draw_vouchers(QPagedPaintDevice& dev, const Comprobante* cs,
                                       std::size_t n) {
    if (n == 0) throw std::runtime_error("No hay retenciones seleccionadas para el comprobante");
    std::vector<std::size_t> starts;
    starts.reserve(n + 1);
    Pager pg(dev);
    for (std::size_t i = 0; i < n; ++i) {
        pg.start();
        starts.push_back(pg.page());
        dibujar_comprobante(pg, cs[i]);
    }
    starts.push_back(pg.page() + 1);
    return starts;
}

// A run of vouchers drawn as one PDF.
struct Batch {
    std::string pdf;
    std::vector<std::size_t> starts;  // as draw_vouchers gives them
};

Batch draw_batch(const Comprobante* cs, std::size_t n) {
    Batch b;
    b.pdf = draw_pdf(QStringLiteral("Comprobante de retención de ISLR"),
                     [&](QPdfWriter& w) { b.starts = draw_vouchers(w, cs, n); });
    return b;
}

// Vouchers are drawn in batches: one PDF of many vouchers costs Qt one font subset per face, where
// a PDF per voucher costs one per voucher and face (most of the time of a small PDF). Batches are
// large enough for that cost to vanish and small enough to spread over the threads and to report
// progress.
std::size_t batch_size(std::size_t n, unsigned threads) {
    const std::size_t per = (n + 4 * threads - 1) / (4 * threads);
    return std::clamp<std::size_t>(per, 32, 250);
}

unsigned thread_count(unsigned hilos) {
    if (hilos) return hilos;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs job(0) ... job(jobs - 1) on `threads` threads (as many as the system gives; on the calling
// thread when it gives none), while the calling thread asks `avance`
// (with the count `done` that the jobs raise) before they start and every 50 ms whether to go on. A
// job that throws, or an answer of no, sets `stop`: no job starts after it, and jobs under way
// watch it between files. The first failure is thrown here once every thread has ended; true when
// all jobs ran.
bool run_jobs(std::size_t jobs, unsigned threads, const std::function<void(std::size_t)>& job,
              std::atomic<bool>& stop, const std::atomic<std::size_t>& done, std::size_t total,
              const Avance& avance) {
    if (avance && !avance(0, total)) return false;
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::condition_variable cv;
    std::exception_ptr error;
    unsigned running = 0;  // threads started and not yet ended; guarded by m
    auto work = [&] {
        for (std::size_t i; !stop && (i = next++) < jobs;) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard lock(m);
                if (!error) error = std::current_exception();
                stop = true;
            }
        }
        std::lock_guard lock(m);
        --running;
        cv.notify_all();
    };
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(threads, jobs));
    std::vector<std::thread> pool;
    pool.reserve(wanted);
    for (unsigned t = 0; t < wanted; ++t) {
        std::lock_guard lock(m);
        ++running;
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            // The system gives no more threads: those started do the work.
            --running;
            break;
        }
    }
    bool asked_stop = false;
    if (pool.empty()) {
        // Not even one: the jobs run here, with the question asked between them.
        for (std::size_t i; !stop && (i = next++) < jobs;) {
            job(i);
            if (avance && !avance(done, total)) asked_stop = stop = true;
        }
        return !asked_stop && next >= jobs;
    }
    {
        std::unique_lock lock(m);
        while (running > 0) {
            cv.wait_for(lock, std::chrono::milliseconds(50));
            if (avance && !asked_stop && !stop) {
                lock.unlock();
                if (!avance(done, total)) {
                    asked_stop = true;
                    stop = true;
                }
                lock.lock();
            }
        }
    }
    for (auto& t : pool) t.join();
    if (error) std::rethrow_exception(error);
    return !asked_stop && next >= jobs;
}

}  // namespace

void dibujar_comprobantes(QPagedPaintDevice& dev, const std::vector<Comprobante>& comprobantes) {
    draw_vouchers(dev, comprobantes.data(), comprobantes.size());
}

void dibujar_relacion_anual(QPagedPaintDevice& dev, const RelacionAnual& rel) {
    if (rel.beneficiarios.empty())
        throw std::runtime_error("No hay retenciones seleccionadas en el año " +
                                 std::to_string(rel.anio));
    Pager pg(dev);
    for (const auto& b : rel.beneficiarios) dibujar_relacion(pg, rel, b);
}

bool escribir_comprobantes_pdf(const std::vector<Comprobante>& comprobantes,
                               const std::string& ruta, const Avance& avance, unsigned hilos) {
    const std::size_t n = comprobantes.size();
    if (n == 0) throw std::runtime_error("No hay retenciones seleccionadas para el comprobante");
    const unsigned threads = thread_count(hilos);
    const std::size_t size = batch_size(n, threads);
    const std::size_t jobs = (n + size - 1) / size;
    std::vector<Batch> batches(jobs);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> done{0};
    const bool whole = run_jobs(
        jobs, threads,
        [&](std::size_t j) {
            const std::size_t first = j * size, count = std::min(size, n - first);
            batches[j] = draw_batch(comprobantes.data() + first, count);
            done += count;
        },
        stop, done, n, avance);
    if (!whole) return false;
    if (jobs == 1) {
        escribir_atomico(ruta, batches[0].pdf);
        return true;
    }
    // The batches joined in order into one document.
    std::vector<PdfFile> files;
    files.reserve(jobs);
    std::vector<PdfPages> parts;
    for (auto& b : batches) {
        files.emplace_back(std::move(b.pdf));
        parts.push_back({&files.back(), 0, files.back().page_count()});
    }
    escribir_atomico(ruta, copy_pages(parts));
    return true;
}

std::size_t escribir_comprobantes_por_beneficiario(const std::vector<Comprobante>& comprobantes,
                                                   const std::string& carpeta, const Avance& avance,
                                                   unsigned hilos) {
    const std::size_t n = comprobantes.size();
    if (n == 0) throw std::runtime_error("No hay retenciones seleccionadas para el comprobante");
    const unsigned threads = thread_count(hilos);
    const std::size_t size = batch_size(n, threads);
    const std::size_t jobs = (n + size - 1) / size;
    LoteAtomico lote(carpeta);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> done{0};
    try {
        run_jobs(
            jobs, threads,
            [&](std::size_t j) {
                const std::size_t first = j * size, count = std::min(size, n - first);
                Batch b = draw_batch(comprobantes.data() + first, count);
                const PdfFile pdf(std::move(b.pdf));
                // Each voucher's pages, as a file of its own.
                for (std::size_t i = 0; i < count && !stop; ++i) {
                    const Comprobante& c = comprobantes[first + i];
                    lote.escribir(nombre_comprobante_pdf(c),
                                  copy_pages({{&pdf, b.starts[i], b.starts[i + 1] - b.starts[i]}}));
                    ++done;
                }
            },
            stop, done, n, avance);
    } catch (...) {
        // The vouchers written before the failure are whole: they stay.
        try {
            lote.publicar();
        } catch (const std::exception&) {
            // The first failure is the one reported.
        }
        throw;
    }
    return lote.publicar();
}

void escribir_relacion_anual_pdf(const RelacionAnual& rel, const std::string& ruta) {
    escribir_atomico(ruta,
                     draw_pdf(QStringLiteral("Relación anual de retenciones ISLR %1").arg(rel.anio),
                              [&](QPdfWriter& w) { dibujar_relacion_anual(w, rel); }));
}

std::string nombre_comprobante_pdf(const Comprobante& c) {
    return "Comprobante_" + (c.numero.empty() ? c.periodo : c.numero) + "_" + c.benef_rif + ".pdf";
}

std::string nombre_comprobantes_pdf(const std::string& periodo) {
    return "Comprobantes_" + periodo + ".pdf";
}

std::string nombre_relacion_pdf(const RelacionAnual& rel, bool un_beneficiario) {
    std::string n = "Relacion_Anual_" + std::to_string(rel.anio);
    if (un_beneficiario && rel.beneficiarios.size() == 1) n += "_" + rel.beneficiarios[0].rif;
    return n + ".pdf";
}

}  // namespace quorvi

#include "output/pdf.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <cmath>
#include <map>
#include <stdexcept>

#include "output/atomic_file.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

const QColor INK(0x1A, 0x1A, 0x1A);
const QColor NAVY_INK(0x1B, 0x3A, 0x5C);
const QColor RULE(0x99, 0xA8, 0xB8);
const QColor BAND(0xE3, 0xED, 0xF7);

QString q(const std::string& s) { return QString::fromStdString(s); }
QString amount(double v) { return q(fmt(v)); }

// A rate as the lines carry it: 3 gives "3", 2.5 gives "2.50".
QString rate(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<long long>(v));
    return amount(v);
}

// The font of the documents at a size, made once: QFont's lookups cost more than the drawing.
const QFont& font(double pt, bool bold = false) {
    static std::map<std::pair<int, bool>, QFont> made;
    const auto key = std::make_pair(static_cast<int>(std::lround(pt * 10)), bold);
    auto it = made.find(key);
    if (it == made.end()) {
        QFont f;
        f.setFamilies(
            {QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
        f.setStyleHint(QFont::SansSerif);
        // Without shaping no ligatures are drawn: "fi" stays two letters a reader's search finds.
        f.setStyleStrategy(QFont::PreferNoShaping);
        f.setPointSizeF(pt);
        f.setBold(bold);
        it = made.emplace(key, f).first;
    }
    return it->second;
}

struct TableCol {
    QString title;
    double width;  // points
    Qt::Alignment align = Qt::AlignLeft;
};

// Lays out pages in points, top to bottom, on the device's paint area; a block that does not fit
// what is left of the page starts a new one.
class Pager {
public:
    explicit Pager(QPagedPaintDevice& dev) : dev_(dev), p_(&dev) {
        if (!p_.isActive()) throw std::runtime_error("No se pudo preparar el documento");
        unit_ = dev.logicalDpiX() / 72.0;
        width_ = dev.width() / unit_;
        height_ = dev.height() / unit_;
    }

    double width() const { return width_; }
    double y = 0;

    // Starts the next document on a new page (the first one on the first page).
    void start() {
        if (started_) dev_.newPage();
        started_ = true;
        y = 0;
    }
    // Room for `h` more points, or a new page.
    bool ensure(double h) {
        if (y + h <= height_ || y == 0) return false;
        dev_.newPage();
        y = 0;
        return true;
    }

    QRectF r(double x, double top, double w, double h) const {
        return QRectF(x * unit_, top * unit_, w * unit_, h * unit_);
    }
    // Height in points that a text takes wrapped to `w`.
    double text_height(const QString& s, const QFont& f, double w) {
        const QFontMetricsF& fm = metrics(f);
        if (fits(s, fm, w)) return fm.height() / unit_;
        p_.setFont(f);
        const QRectF b = p_.boundingRect(r(0, 0, w, 10000), Qt::TextWordWrap, s);
        return b.height() / unit_;
    }
    // A text in a box, vertically centred; wrapped when it does not fit on one line.
    void text(double x, double top, double w, double h, const QString& s, const QFont& f,
              Qt::Alignment align = Qt::AlignLeft, const QColor& color = INK) {
        p_.setFont(f);
        p_.setPen(color);
        const QFontMetricsF& fm = metrics(f);
        if (!fits(s, fm, w)) {
            p_.drawText(r(x, top, w, h),
                        static_cast<int>(align | Qt::AlignVCenter) | Qt::TextWordWrap, s);
            return;
        }
        // One line: placed by hand, which spares the text layout of a rectangle.
        const double adv = fm.horizontalAdvance(s);
        double left = x * unit_;
        if (align & Qt::AlignRight)
            left += w * unit_ - adv;
        else if (align & Qt::AlignHCenter)
            left += (w * unit_ - adv) / 2;
        const double base = top * unit_ + (h * unit_ - fm.height()) / 2 + fm.ascent();
        p_.drawText(QPointF(left, base), s);
    }
    // A line of text across the page; advances.
    void line(const QString& s, const QFont& f, Qt::Alignment align = Qt::AlignLeft,
              const QColor& color = INK) {
        const double h = text_height(s, f, width_) + 2;
        ensure(h);
        text(0, y, width_, h, s, f, align, color);
        y += h;
    }
    void fill(double x, double top, double w, double h, const QColor& c) {
        p_.fillRect(r(x, top, w, h), c);
    }
    void frame(double x, double top, double w, double h) {
        p_.setPen(QPen(RULE, 0.6 * unit_));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(r(x, top, w, h));
    }
    void rule(double x, double top, double w) {
        p_.setPen(QPen(INK, 0.7 * unit_));
        p_.drawLine(QPointF(x * unit_, top * unit_), QPointF((x + w) * unit_, top * unit_));
    }

    // A table whose title row is repeated on each page it runs over; `totals`, when given, ends it
    // in bold.
    void table(const std::vector<TableCol>& cols, const std::vector<QStringList>& rows,
               const QStringList* totals) {
        const QFont& head = font(7.5, true);
        const QFont& body = font(7.5);
        const QFont& bold = font(7.5, true);
        double table_w = 0;
        for (const auto& c : cols) table_w += c.width;
        const double pad = 3;
        auto row_height = [&](const QStringList& cells, const QFont& f) {
            double h = 0;
            for (int c = 0; c < cells.size() && c < static_cast<int>(cols.size()); ++c)
                h = std::max(h, text_height(cells[c], f, cols[c].width - 2 * pad));
            return h + 2 * pad;
        };
        // The grid is drawn in one call per page: each drawing call costs the PDF engine more
        // than the lines it draws.
        std::vector<QLineF> grid;
        double grid_top = y;
        auto flush_grid = [&] {
            if (y > grid_top) {
                double x = 0;
                grid.emplace_back(x, grid_top * unit_, x, y * unit_);
                for (const auto& c : cols) {
                    x += c.width * unit_;
                    grid.emplace_back(x, grid_top * unit_, x, y * unit_);
                }
                p_.setPen(QPen(RULE, 0.6 * unit_));
                p_.drawLines(grid.data(), static_cast<int>(grid.size()));
            }
            grid.clear();
        };
        auto next_page = [&](double h) {
            if (y + h <= height_ || y == 0) return false;
            flush_grid();
            ensure(h);
            grid_top = y;
            return true;
        };
        auto draw_row = [&](const QStringList& cells, const QFont& f, bool band, double h) {
            double x = 0;
            if (band) fill(0, y, table_w, h, BAND);
            if (grid.empty()) grid.emplace_back(0, y * unit_, table_w * unit_, y * unit_);
            for (int c = 0; c < static_cast<int>(cols.size()); ++c) {
                const double w = cols[static_cast<std::size_t>(c)].width;
                if (c < cells.size() && !cells[c].isEmpty())
                    text(x + pad, y + pad, w - 2 * pad, h - 2 * pad, cells[c], f,
                         band ? Qt::AlignCenter : cols[static_cast<std::size_t>(c)].align,
                         band ? NAVY_INK : INK);
                x += w;
            }
            y += h;
            grid.emplace_back(0, y * unit_, table_w * unit_, y * unit_);
        };
        QStringList titles;
        for (const auto& c : cols) titles << c.title;
        const double th = row_height(titles, head);
        auto titles_row = [&] { draw_row(titles, head, true, th); };
        const double first = rows.empty() ? 0 : row_height(rows.front(), body);
        next_page(th + first);
        titles_row();
        for (const auto& cells : rows) {
            const double h = row_height(cells, body);
            if (next_page(h)) titles_row();
            draw_row(cells, body, false, h);
        }
        if (totals) {
            const double h = row_height(*totals, bold);
            if (next_page(h)) titles_row();
            draw_row(*totals, bold, false, h);
        }
        flush_grid();
    }

    // Two boxes side by side, each a title band over "label: value" lines.
    void boxes(const QString& t1, const std::vector<std::pair<QString, QString>>& l1,
               const QString& t2, const std::vector<std::pair<QString, QString>>& l2) {
        const double gap = 12, w = (width_ - gap) / 2, pad = 5, band = 15;
        const QFont& tf = font(8.5, true);
        const QFont& lf = tf;
        const QFont& vf = font(8.5);
        const double label_w = 95;
        auto height = [&](const std::vector<std::pair<QString, QString>>& ls) {
            double h = band + pad;
            for (const auto& [k, v] : ls) h += text_height(v, vf, w - label_w - 2 * pad) + 3;
            return h + pad;
        };
        const double h = std::max(height(l1), height(l2));
        ensure(h);
        auto box = [&](double x, const QString& title,
                       const std::vector<std::pair<QString, QString>>& ls) {
            fill(x, y, w, band, BAND);
            text(x + pad, y, w - 2 * pad, band, title, tf, Qt::AlignLeft, NAVY_INK);
            frame(x, y, w, h);
            double top = y + band + pad;
            for (const auto& [k, v] : ls) {
                const double lh = text_height(v, vf, w - label_w - 2 * pad) + 3;
                text(x + pad, top, label_w, lh, k, lf);
                text(x + pad + label_w, top, w - label_w - 2 * pad, lh, v, vf);
                top += lh;
            }
        };
        box(0, t1, l1);
        box(w + gap, t2, l2);
        y += h;
    }

    // Signature lines side by side, each with its caption and name below.
    void signatures(const std::vector<std::pair<QString, QString>>& who) {
        const double h = 80, line_w = 200;
        ensure(h);
        const double slot = width_ / static_cast<double>(who.size());
        for (std::size_t i = 0; i < who.size(); ++i) {
            const double x = slot * static_cast<double>(i) + (slot - line_w) / 2;
            rule(x, y + 45, line_w);
            text(x, y + 48, line_w, 12, who[i].first, font(8, true), Qt::AlignHCenter);
            text(x, y + 60, line_w, 12, who[i].second, font(7.5), Qt::AlignHCenter);
        }
        y += h;
    }

private:
    const QFontMetricsF& metrics(const QFont& f) {
        auto it = metrics_.find(&f);
        if (it == metrics_.end()) it = metrics_.emplace(&f, QFontMetricsF(f, &dev_)).first;
        return it->second;
    }
    bool fits(const QString& s, const QFontMetricsF& fm, double w) const {
        return !s.contains(QLatin1Char('\n')) && fm.horizontalAdvance(s) <= w * unit_;
    }

    QPagedPaintDevice& dev_;
    QPainter p_;
    std::map<const QFont*, QFontMetricsF> metrics_;
    double unit_ = 1, width_ = 0, height_ = 0;
    bool started_ = false;
};

// The agent's and the beneficiary's boxes side by side.
void parties(Pager& pg, const std::string& agente, const std::string& agente_rif,
             const std::string& nombre, const std::string& rif, const std::string& tipo) {
    pg.boxes(QStringLiteral("AGENTE DE RETENCION"),
             {{QStringLiteral("Nombre:"), q(agente)}, {QStringLiteral("RIF:"), q(agente_rif)}},
             QStringLiteral("BENEFICIARIO"),
             {{QStringLiteral("Nombre:"), q(nombre)},
              {QStringLiteral("RIF:"), q(rif)},
              {QStringLiteral("Tipo de persona:"), q(tipo)}});
    pg.y += 12;
}

void dibujar_comprobante(Pager& pg, const Comprobante& c) {
    pg.start();
    pg.line(QStringLiteral("COMPROBANTE DE RETENCION DE ISLR"), font(14, true), Qt::AlignHCenter,
            NAVY_INK);
    pg.line(QStringLiteral("Decreto 1808, articulo 24"), font(8), Qt::AlignHCenter);
    pg.y += 6;
    pg.line(QStringLiteral("Comprobante Nro.: %1").arg(q(c.numero)), font(9, true), Qt::AlignRight);
    const int mes = c.periodo.size() == 6 ? std::stoi(c.periodo.substr(4)) : 0;
    pg.line(QStringLiteral("Periodo: %1 (%2 %3)")
                .arg(q(c.periodo), q(nombre_mes(mes)), q(c.periodo.substr(0, 4))),
            font(9), Qt::AlignRight);
    pg.y += 6;
    parties(pg, c.agente_nombre, c.agente_rif, c.benef_nombre, c.benef_rif, c.benef_tipo);

    const double W = pg.width();
    // Fixed columns; the concept description takes what is left.
    std::vector<TableCol> cols = {
        {QStringLiteral("Fecha"), 50},
        {QStringLiteral("Factura"), 58},
        {QStringLiteral("Control"), 58},
        {QStringLiteral("Cod"), 24, Qt::AlignHCenter},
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
    for (const auto& l : c.lineas)
        rows.push_back({q(l.fecha), q(l.factura), q(l.control), q(l.codigo), q(l.concepto),
                        amount(l.monto), rate(l.porcentaje), amount(l.sustraendo),
                        amount(l.retenido)});
    const QStringList totals = {QStringLiteral("TOTALES"),
                                {},
                                {},
                                {},
                                c.lineas.size() == 1
                                    ? QStringLiteral("1 linea")
                                    : QStringLiteral("%1 lineas").arg(c.lineas.size()),
                                amount(c.total_monto),
                                {},
                                amount(c.total_sustraendo),
                                amount(c.total_retenido)};
    pg.table(cols, rows, &totals);
    if (c.total_anio) {
        pg.y += 6;
        pg.line(QStringLiteral("Totales del anio %1: monto pagado Bs. %2, retenido Bs. %3")
                    .arg(q(c.periodo.substr(0, 4)), amount(c.total_anio->first),
                         amount(c.total_anio->second)),
                font(8.5, true));
    }
    pg.y += 10;
    pg.signatures({{QStringLiteral("Agente de retencion"), q(c.agente_nombre)},
                   {QStringLiteral("Beneficiario"), q(c.benef_nombre)}});
}

void dibujar_relacion(Pager& pg, const RelacionAnual& rel, const RelacionBeneficiario& b) {
    pg.start();
    const QString anio = QString::number(rel.anio);
    pg.line(QStringLiteral("RELACION ANUAL DE RETENCIONES ISLR %1").arg(anio), font(14, true),
            Qt::AlignHCenter, NAVY_INK);
    pg.line(QStringLiteral("Ejercicio del 01/01/%1 al 31/12/%1").arg(anio), font(8),
            Qt::AlignHCenter);
    pg.y += 10;
    parties(pg, rel.agente_nombre, rel.agente_rif, b.nombre, b.rif, b.tipo);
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
    pg.y += 10;
    pg.signatures({{QStringLiteral("Agente de retencion"), q(rel.agente_nombre)}});
}

// A letter-size PDF drawn by `draw`, written to `ruta` through a temporary file.
template <typename Draw>
void write_pdf(const std::string& ruta, const QString& title, Draw draw) {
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
    escribir_atomico(ruta,
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

void dibujar_comprobantes(QPagedPaintDevice& dev, const std::vector<Comprobante>& comprobantes) {
    if (comprobantes.empty())
        throw std::runtime_error("No hay retenciones seleccionadas para el comprobante");
    Pager pg(dev);
    for (const auto& c : comprobantes) dibujar_comprobante(pg, c);
}

void dibujar_relacion_anual(QPagedPaintDevice& dev, const RelacionAnual& rel) {
    if (rel.beneficiarios.empty())
        throw std::runtime_error("No hay retenciones seleccionadas en el anio " +
                                 std::to_string(rel.anio));
    Pager pg(dev);
    for (const auto& b : rel.beneficiarios) dibujar_relacion(pg, rel, b);
}

void escribir_comprobantes_pdf(const std::vector<Comprobante>& comprobantes,
                               const std::string& ruta) {
    write_pdf(ruta, QStringLiteral("Comprobante de retencion de ISLR"),
              [&](QPdfWriter& w) { dibujar_comprobantes(w, comprobantes); });
}

void escribir_relacion_anual_pdf(const RelacionAnual& rel, const std::string& ruta) {
    write_pdf(ruta, QStringLiteral("Relacion anual de retenciones ISLR %1").arg(rel.anio),
              [&](QPdfWriter& w) { dibujar_relacion_anual(w, rel); });
}

std::string nombre_comprobante_pdf(const Comprobante& c) {
    return "Comprobante_" + c.numero + ".pdf";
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

#pragma once
// The page layout of the documents: fonts, colours and a pager that places texts, boxes and tables
// in points down the pages of any paged device. Internal to the PDF writer.

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/rules.h"

namespace quorvi::pdf_layout {

inline const QColor INK(0x1A, 0x1A, 0x1A);
inline const QColor NAVY_INK(0x1B, 0x3A, 0x5C);
inline const QColor RULE(0x99, 0xA8, 0xB8);
inline const QColor BAND(0xE3, 0xED, 0xF7);

inline QString q(const std::string& s) { return QString::fromStdString(s); }
inline QString amount(double v) { return q(fmt(v)); }

// A rate as the lines carry it: 3 gives "3", 2.5 gives "2.50".
inline QString rate(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<long long>(v));
    return amount(v);
}

// The font of the documents at a size, made once per thread: QFont's lookups cost more than the
// drawing.
inline const QFont& font(double pt, bool bold = false) {
    thread_local std::map<std::pair<int, bool>, QFont> made;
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
    ~Pager() { flush_text(); }
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    double width() const { return width_; }
    double y = 0;
    // The page being drawn, from 0.
    std::size_t page() const { return page_; }

    // Starts the next document on a new page (the first one on the first page).
    void start() {
        // Texts that never come back (names, amounts) are many: the runs kept are few.
        for (auto& [f, fc] : faces_)
            if (fc.runs.size() > 4096) fc.runs.clear();
        if (started_) new_page();
        started_ = true;
        y = 0;
    }
    // Room for `h` more points, or a new page.
    bool ensure(double h) {
        if (y + h <= height_ || y == 0) return false;
        new_page();
        y = 0;
        return true;
    }

    QRectF r(double x, double top, double w, double h) const {
        return QRectF(x * unit_, top * unit_, w * unit_, h * unit_);
    }
    // Height in points that a text takes wrapped to `w`.
    double text_height(const QString& s, const QFont& f, double w) {
        Face& fc = face(f);
        return static_cast<double>(lines(s, fc, w * unit_).size()) * fc.height / unit_;
    }
    // A text in a box, vertically centred; wrapped at spaces when it does not fit on one line.
    void text(double x, double top, double w, double h, const QString& s, const QFont& f,
              Qt::Alignment align = Qt::AlignLeft, const QColor& color = INK) {
        Face& fc = face(f);
        const auto ls = lines(s, fc, w * unit_);
        double base =
            top * unit_ + (h * unit_ - static_cast<double>(ls.size()) * fc.height) / 2 + fc.ascent;
        Pending& out = pending_[{&fc, color.rgba()}];
        for (const Run* run : ls) {
            double left = x * unit_;
            if (align & Qt::AlignRight)
                left += w * unit_ - run->width;
            else if (align & Qt::AlignHCenter)
                left += (w * unit_ - run->width) / 2;
            const QPointF at(std::round(left), std::round(base));
            out.glyphs.append(run->glyphs);
            for (const QPointF& p : run->pos) out.pos.push_back(at + p);
            base += fc.height;
        }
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

    // Boxes side by side, each a title band over an empty space to sign and stamp in, with a
    // signature line and, below it, its caption and a name.
    struct SignBox {
        QString title, caption, name;
    };
    void sign_boxes(const std::vector<SignBox>& boxes) {
        const double gap = 12, band = 15, h = 110;
        const double w = (width_ - gap * static_cast<double>(boxes.size() - 1)) /
                         static_cast<double>(boxes.size());
        ensure(h);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const double x = (w + gap) * static_cast<double>(i);
            fill(x, y, w, band, BAND);
            text(x + 5, y, w - 10, band, boxes[i].title, font(8.5, true), Qt::AlignLeft, NAVY_INK);
            frame(x, y, w, h);
            const double line_w = w - 40;
            rule(x + 20, y + h - 32, line_w);
            text(x + 20, y + h - 30, line_w, 12, boxes[i].caption, font(8, true), Qt::AlignHCenter);
            text(x + 20, y + h - 18, line_w, 12, boxes[i].name, font(7.5), Qt::AlignHCenter);
        }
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
    void new_page() {
        flush_text();
        dev_.newPage();
        ++page_;
    }
    // The page's texts, drawn last (no text lies under a fill) and one run per font and colour:
    // each run costs the PDF engine a text object with its own state, more than its glyphs.
    void flush_text() {
        for (auto& [key, out] : pending_) {
            if (out.glyphs.isEmpty()) continue;
            p_.setPen(QColor::fromRgba(key.second));
            QGlyphRun run;
            run.setRawFont(key.first->raw);
            run.setGlyphIndexes(out.glyphs);
            run.setPositions(out.pos);
            p_.drawGlyphRun(QPointF(0, 0), run);
            out.glyphs.clear();
            out.pos.clear();
        }
    }
    // A text on one line: its glyphs placed from the origin, and its advance. The glyphs come
    // straight from the font's character map with their kerned advances, as Qt lays out text that
    // asks for no shaping, but without a text layout each time: the same run serves each time the
    // text comes back (labels, titles, column heads).
    struct Run {
        QList<quint32> glyphs;
        QList<QPointF> pos;
        double width = 0;
    };
    struct Face {
        QRawFont raw;
        double ascent = 0, height = 0, space = 0;  // device units
        std::unordered_map<QString, Run> runs;
    };

    Face& face(const QFont& f) {
        auto it = faces_.find(&f);
        if (it == faces_.end()) {
            Face fc;
            // The font as the device resolves it, so sizes are in device units.
            fc.raw = QRawFont::fromFont(QFont(f, &dev_));
            if (!fc.raw.isValid()) throw std::runtime_error("No se pudo cargar la fuente");
            fc.ascent = fc.raw.ascent();
            fc.height = fc.raw.ascent() + fc.raw.descent();
            it = faces_.emplace(&f, std::move(fc)).first;
            it->second.space = run(it->second, QStringLiteral(" ")).width;
        }
        return it->second;
    }

    const Run& run(Face& fc, const QString& s) {
        auto it = fc.runs.find(s);
        if (it != fc.runs.end()) return it->second;
        Run r;
        const QList<quint32> glyphs = fc.raw.glyphIndexesForString(s);
        const QList<QPointF> adv = fc.raw.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
        // Glyphs sit on whole device units (1/300 inch, finer than print): the engine then writes
        // whole numbers, a shorter page stream that compresses faster.
        QList<QPointF> pos;
        pos.reserve(glyphs.size());
        double pen = 0;
        for (const QPointF& a : adv) {
            pos.push_back(QPointF(std::round(pen), 0));
            pen += a.x();
        }
        r.width = pen;
        r.glyphs = glyphs;
        r.pos = std::move(pos);
        return fc.runs.emplace(s, std::move(r)).first->second;
    }

    // The lines of a text in a width (device units): broken at line feeds, and at spaces where a
    // line would be too wide; a word wider than the width stands alone on its line.
    std::vector<const Run*> lines(const QString& s, Face& fc, double w) {
        const Run& whole = run(fc, s);
        if (whole.width <= w && !s.contains(QLatin1Char('\n'))) return {&whole};
        std::vector<const Run*> out;
        for (const QString& para : s.split(QLatin1Char('\n'))) {
            QString line;
            double line_w = 0;
            for (const QString& word : para.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const double ww = run(fc, word).width;
                if (!line.isEmpty() && line_w + fc.space + ww > w) {
                    out.push_back(&run(fc, line));
                    line.clear();
                }
                if (line.isEmpty()) {
                    line = word;
                    line_w = ww;
                } else {
                    line += QLatin1Char(' ') + word;
                    line_w += fc.space + ww;
                }
            }
            out.push_back(&run(fc, line));
        }
        return out;
    }

    QPagedPaintDevice& dev_;
    QPainter p_;
    std::map<const QFont*, Face> faces_;
    // Glyphs placed on the page and not drawn yet, by font and colour.
    struct Pending {
        QList<quint32> glyphs;
        QList<QPointF> pos;
    };
    std::map<std::pair<const Face*, QRgb>, Pending> pending_;
    double unit_ = 1, width_ = 0, height_ = 0;
    std::size_t page_ = 0;
    bool started_ = false;
};

// The agent's and the beneficiary's boxes side by side.

}  // namespace quorvi::pdf_layout

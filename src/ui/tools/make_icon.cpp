// Draws the application's icon like the sidebar logo (a TEAL circle with a white bold "Q") and
// writes it as a Windows .ico file holding 16, 32, 48 and 256 pixel images: the small ones as
// 32-bit bitmaps, the large one as PNG, which is how icon files usually carry that size.
// Given a size, it writes that size alone as a PNG file instead (the icon theme's pictures).
// Usage: quorvi_make_icon <output.ico> | quorvi_make_icon <output.png> <size>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/palette.h"

namespace {

QImage draw_logo(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(quorvi::TEAL));
    p.drawEllipse(QRectF(0, 0, size, size));
    QFont f;
    f.setBold(true);
    f.setPixelSize(qMax(8, size / 2));
    p.setFont(f);
    p.setPen(QColor(quorvi::WHITE));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Q"));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

void put16(QByteArray& b, quint16 v) {
    v = qToLittleEndian(v);
    b.append(reinterpret_cast<const char*>(&v), 2);
}
void put32(QByteArray& b, quint32 v) {
    v = qToLittleEndian(v);
    b.append(reinterpret_cast<const char*>(&v), 4);
}

// A 32-bit bitmap entry: header, colour rows bottom-up, then the transparency mask.
QByteArray dib(const QImage& img) {
    const int w = img.width(), h = img.height();
    const int mask_row = ((w + 31) / 32) * 4;
    QByteArray b;
    put32(b, 40);
    put32(b, static_cast<quint32>(w));
    put32(b, static_cast<quint32>(2 * h));
    put16(b, 1);
    put16(b, 32);
    put32(b, 0);
    put32(b, static_cast<quint32>(w * h * 4 + mask_row * h));
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            const char px[4] = {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)),
                                static_cast<char>(qRed(c)), static_cast<char>(qAlpha(c))};
            b.append(px, 4);
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(mask_row, '\0');
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        b.append(row);
    }
    return b;
}

QByteArray png(const QImage& img) {
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: quorvi_make_icon <output.ico> | <output.png> <size>\n");
        return 2;
    }
    if (argc == 3) {
        const int size = std::atoi(argv[2]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "quorvi_make_icon: size must be 8 to 1024\n");
            return 2;
        }
        if (!draw_logo(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
            std::fprintf(stderr, "quorvi_make_icon: cannot write %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    const int sizes[] = {16, 32, 48, 256};
    std::vector<QByteArray> images;
    for (int s : sizes) images.push_back(s >= 256 ? png(draw_logo(s)) : dib(draw_logo(s)));

    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int s = sizes[i];
        out.append(static_cast<char>(s >= 256 ? 0 : s));
        out.append(static_cast<char>(s >= 256 ? 0 : s));
        out.append('\0');
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<quint32>(images[i].size()));
        put32(out, offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const auto& img : images) out.append(img);

    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size()) {
        std::fprintf(stderr, "quorvi_make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

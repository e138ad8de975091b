// Vouchers drawn in batches on several threads: each file and the joined document read back with
// pdftotext as the same pages a single thread gives, a failure or a stop leaves only whole files,
// and the page copier keeps what Qt wrote.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "no_new_threads.h"
#include "output/documents.h"
#include "output/pdf.h"
#include "output/pdf_pages.h"
#include "pdf_text.h"
#include "rules/rules.h"
#include "temp_dir.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;

// 40 vouchers: two batches whatever the thread count. The sixth runs over several pages.
std::vector<Comprobante> vouchers() {
    std::vector<Comprobante> cs;
    for (int b = 0; b < 40; ++b) {
        Comprobante c;
        c.periodo = "202503";
        c.beneficiario_id = b + 1;
        c.numero = "2025-" + std::to_string(100000 + b + 1);
        c.agente_nombre = "AGENTE PRUEBA";
        c.agente_rif = "J301234567";
        c.benef_nombre = "BENEFICIARIO " + std::to_string(b + 1);
        c.benef_rif = "V" + std::to_string(100000000 + b);
        c.benef_tipo = "PNR";
        const int lines = b == 5 ? 70 : 1 + b % 3;
        for (int k = 0; k < lines; ++k) {
            LineaComprobante l;
            l.fecha = "02/03/2025";
            l.factura = "F-" + std::to_string(b * 100 + k);
            l.control = "C-" + std::to_string(b * 100 + k);
            l.codigo = "002";
            l.concepto = "Honorarios profesionales no mercantiles";
            l.monto = 1000.0 + b * 13.37 + k;
            l.porcentaje = 3;
            l.retenido = l.monto * 0.03;
            c.total_monto += l.monto;
            c.total_retenido += l.retenido;
            c.lineas.push_back(l);
        }
        cs.push_back(std::move(c));
    }
    return cs;
}

bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// The files of a folder, by name.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A voucher's file holds its own pages only: its number, name, every invoice and its total.
void expect_voucher(const std::vector<std::string>& pages, const Comprobante& c) {
    ASSERT_FALSE(pages.empty());
    std::string all;
    for (const auto& p : pages) {
        EXPECT_TRUE(has(p, "Fecha")) << c.numero;  // the title row on each page
        all += p;
    }
    EXPECT_TRUE(has(pages.front(), "Comprobante Nro.: " + c.numero));
    EXPECT_EQ(all.find("Comprobante Nro.:"), all.rfind("Comprobante Nro.:")) << c.numero;
    EXPECT_TRUE(has(pages.front(), c.benef_rif));
    for (const auto& l : c.lineas) EXPECT_TRUE(has(all, l.factura)) << l.factura;
    EXPECT_TRUE(has(pages.back(), fmt(c.total_retenido))) << c.numero;
}

class VoucherBatches : public ::testing::TestWithParam<unsigned> {
protected:
    const std::vector<Comprobante> cs_ = vouchers();
    TempDir dir_;
};

// Files per voucher and one file of all, on one thread and on several: the same pages, and the
// joined document's pages are the files' pages in the vouchers' order.
TEST_P(VoucherBatches, EachFileAndTheJoinedDocumentHoldTheVouchersPages) {
    const unsigned threads = GetParam();
    const fs::path each = dir_.path() / "cada_uno";
    fs::create_directory(each);
    EXPECT_EQ(escribir_comprobantes_por_beneficiario(cs_, each.string(), {}, threads), cs_.size());
    ASSERT_EQ(names(each).size(), cs_.size());  // no temporary file left
    std::vector<std::string> from_files;
    for (const auto& c : cs_) {
        SCOPED_TRACE(c.numero);
        const auto pages = pdf_pages((each / nombre_comprobante_pdf(c)).string());
        expect_voucher(pages, c);
        if (c.lineas.size() > 40) {
            EXPECT_GE(pages.size(), 2u);
        }
        from_files.insert(from_files.end(), pages.begin(), pages.end());
    }
    const std::string one = (dir_.path() / "todos.pdf").string();
    EXPECT_TRUE(escribir_comprobantes_pdf(cs_, one, {}, threads));
    EXPECT_EQ(pdf_pages(one), from_files);
}

INSTANTIATE_TEST_SUITE_P(Threads, VoucherBatches, ::testing::Values(1u, 3u));

// A file that cannot be written while other threads write theirs: the work stops with the
// reason, and what is left are whole vouchers only, never a temporary or partial file.
TEST(VoucherBatchFailure, AFailedFileStopsTheWorkAndLeavesOnlyWholeFiles) {
    const auto cs = vouchers();
    TempDir dir;
    const fs::path blocked = dir.path() / nombre_comprobante_pdf(cs[33]);
    fs::create_directory(blocked);
    try {
        escribir_comprobantes_por_beneficiario(cs, dir.path().string(), {}, 3);
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_TRUE(has(e.what(), "No se pudo escribir el archivo " + blocked.string()))
            << e.what();
    }
    EXPECT_TRUE(fs::is_directory(blocked));
    for (const auto& name : names(dir.path())) {
        SCOPED_TRACE(name);
        EXPECT_NE(name.front(), '.');  // temporary files start with a dot
        if (dir.path() / name == blocked) continue;
        const auto it = std::find_if(cs.begin(), cs.end(), [&](const Comprobante& c) {
            return nombre_comprobante_pdf(c) == name;
        });
        ASSERT_NE(it, cs.end());
        expect_voucher(pdf_pages((dir.path() / name).string()), *it);
    }
}

// A stop asked for through the progress callback: asked before any work, nothing is written;
// asked later, the files written are whole and counted.
TEST(VoucherBatchFailure, AStopLeavesWholeFilesOrNone) {
    const auto cs = vouchers();
    TempDir dir;
    const Avance at_once = [](std::size_t, std::size_t) { return false; };
    EXPECT_EQ(escribir_comprobantes_por_beneficiario(cs, dir.path().string(), at_once, 2), 0u);
    EXPECT_FALSE(escribir_comprobantes_pdf(cs, (dir.path() / "todos.pdf").string(), at_once, 2));
    EXPECT_TRUE(names(dir.path()).empty());

    const Avance after_first = [&](std::size_t done, std::size_t total) {
        EXPECT_LE(done, total);
        EXPECT_EQ(total, cs.size());
        return done == 0;
    };
    const std::size_t written =
        escribir_comprobantes_por_beneficiario(cs, dir.path().string(), after_first, 2);
    EXPECT_EQ(names(dir.path()).size(), written);
    for (const auto& c : cs) {
        const fs::path f = dir.path() / nombre_comprobante_pdf(c);
        if (fs::exists(f)) expect_voucher(pdf_pages(f.string()), c);
    }
}

// When the system gives no thread (too many threads or too little memory), the vouchers are drawn
// on the calling thread: the same files, no failure and no end of the program.
TEST(VoucherBatchFailure, WithoutThreadsTheWorkRunsOnTheCallingThread) {
    const auto cs = vouchers();
    TempDir dir;
    std::size_t asked = 0;
    const Avance count = [&](std::size_t, std::size_t) { return ++asked > 0; };
    {
        NoNewThreads none;
        EXPECT_EQ(escribir_comprobantes_por_beneficiario(cs, dir.path().string(), count, 3),
                  cs.size());
        EXPECT_TRUE(escribir_comprobantes_pdf(cs, (dir.path() / "todos.pdf").string(), count, 3));
    }
    EXPECT_GT(asked, 2u);  // the question is still asked between the batches
    EXPECT_EQ(names(dir.path()).size(), cs.size() + 1);
    for (const auto& c : cs)
        expect_voucher(pdf_pages((dir.path() / nombre_comprobante_pdf(c)).string()), c);
}

// A three-page document from QPdfWriter, one line of text per page; its title looks like a
// reference.
std::string three_pages() {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    {
        QPdfWriter w(&buf);
        w.setTitle(QStringLiteral("Titulo (1 0 R) con parentesis"));
        QPainter p(&w);
        for (int i = 0; i < 3; ++i) {
            if (i) w.newPage();
            p.drawText(QPointF(100, 100), QStringLiteral("Pagina numero %1").arg(i + 1));
        }
    }
    return bytes.toStdString();
}

std::vector<std::string> pages_of(const std::string& pdf, const fs::path& at) {
    std::ofstream(at, std::ios::binary) << pdf;
    return pdf_pages(at.string());
}

TEST(PdfPages, CopiesRunsOfPagesInAnyOrderAndKeepsTheDocumentInformation) {
    TempDir dir;
    const PdfFile a(three_pages()), b(three_pages());
    ASSERT_EQ(a.page_count(), 3u);
    const auto pages = pages_of(copy_pages({{&a, 2, 1}, {&b, 0, 2}}), dir.path() / "c.pdf");
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& [i, n] :
         std::vector<std::pair<int, const char*>>{{0, "3"}, {1, "1"}, {2, "2"}})
        EXPECT_TRUE(has(pages[static_cast<std::size_t>(i)], std::string("Pagina numero ") + n))
            << pages[static_cast<std::size_t>(i)];
    const std::string info = "pdfinfo '" + (dir.path() / "c.pdf").string() + "'";
    FILE* f = popen(info.c_str(), "r");
    ASSERT_TRUE(f);
    std::string text;
    char line[512];
    while (fgets(line, sizeof line, f)) text += line;
    pclose(f);
    EXPECT_TRUE(has(text, "Titulo (1 0 R) con parentesis")) << text;
    EXPECT_THROW(copy_pages({{&a, 2, 2}}), std::out_of_range);
}

TEST(PdfPages, RefusesWhatItCannotRead) {
    const std::string good = three_pages();
    const std::string cases[] = {
        "",
        "no es un PDF",
        good.substr(0, good.size() / 2),
        good.substr(0, good.rfind("startxref")) + "startxref\n999999999\n%%EOF\n",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_THROW(PdfFile{bytes}, std::runtime_error);
    }
}

}  // namespace
}  // namespace quorvi::testing

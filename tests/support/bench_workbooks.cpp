#include "bench_workbooks.h"

#include <cstdio>
#include <string>

namespace quorvi::bench {

namespace fs = std::filesystem;
using quorvi::testing::WorkbookWriter;

std::string name_of(int i) {
    static const char* first[] = {"JOSE",   "MARIA", "LUIS",  "ANA",
                                  "CARLOS", "ROSA",  "PEDRO", "CARMEN"};
    static const char* last[] = {"PEREZ", "GONZALEZ", "RODRIGUEZ", "HERNANDEZ", "GARCIA", "LOPEZ"};
    return std::string(first[i % 8]) + " " + last[(i / 8) % 6] + " " + std::to_string(100 + i);
}
std::string rif_of(int i, char letter) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c-%08d-%d", letter, 10000000 + i * 37, i % 10);
    return buf;
}

double amount_of(int n) {
    // Cents stepped by a prime over 9,000,000 of them: payments rarely repeat an amount.
    return 1500.25 + static_cast<double>((static_cast<long long>(n) * 7919) % 9000000) / 100.0;
}

void write_medicos(const fs::path& p, int rows) {
    WorkbookWriter wb(p);
    const int per_sheet = rows / kSheets;
    int n = 0;
    for (int s = 0; s < kSheets; ++s) {
        auto sh = wb.add_sheet(std::to_string(s + 3) + "-3-2025");
        sh.text(1, 1, "BANCO NACIONAL DE CREDITO").text(11, 1, "Beneficiario").text(11, 2, "RIF");
        for (int r = 0; r < per_sheet; ++r, ++n) {
            const int row = 12 + r, who = n % kNames;
            sh.text(row, 1, name_of(who))
                .text(row, 2, rif_of(who, 'V'))
                .text(row, 3, "0191-0000-" + std::to_string(who))
                .number(row, 4, 1000 + who)
                .number(row, 5, amount_of(n))
                .text(row, 6, "ABONO")
                .date(row, 7, {2025, 3, s + 3})
                .number(row, 8, n);
        }
    }
    wb.close();
}

void write_empresas(const fs::path& p, int rows) {
    WorkbookWriter wb(p);
    auto sh = wb.add_sheet("Facturas");
    sh.text(1, 2, "RELACION DE FACTURAS").text(9, 2, "Empresa").text(9, 3, "RIF");
    for (int n = 0; n < rows; ++n) {
        const int row = 10 + n, who = n % kNames;
        sh.number(row, 1, n + 1)
            .text(row, 2, name_of(who) + " C.A.")
            .text(row, 3, rif_of(who, 'J'))
            .number(row, 4, 100000 + n)
            .text(row, 5, "00-" + std::to_string(200000 + n))
            .date(row, 6, {2025, 3, 1 + n % 28})
            .number(row, 7, 16)
            .number(row, 8, 1000 + amount_of(n));
    }
    wb.close();
}

namespace {

std::string amount_text(double v) {
    // 1234.56 as 1.234,56.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.2f", v);
    std::string whole(digits, std::string(digits).find('.'));
    std::string out;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i && (whole.size() - i) % 3 == 0) out.push_back('.');
        out.push_back(whole[i]);
    }
    return out + "," + (std::string(digits).substr(whole.size() + 1));
}

double lista_amount(int n) { return 1250.5 + (n % 9000) * 3.25; }

}  // namespace

void write_lista_csv(const fs::path& p) {
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    if (!f) return;
    std::fputs("NOMINA DE PROVEEDORES MARZO 2025;;;;;;\r\n", f);
    std::fputs(
        "Fecha;C\xE9"
        "dula;Apellidos y Nombres;Factura;Control;Monto Bs.;Concepto\r\n",
        f);
    for (int n = 0; n < kRows; ++n) {
        const int who = n % kNames;
        std::fprintf(f, "%02d/03/2025;%s;%s;F-%06d;00-%06d;%s;002\r\n", 1 + n % 28,
                     rif_of(who, 'V').c_str(), name_of(who).c_str(), n, n,
                     amount_text(lista_amount(n)).c_str());
    }
    std::fclose(f);
}

void write_lista_xlsx(const fs::path& p) {
    WorkbookWriter wb(p);
    auto sh = wb.add_sheet("Nomina");
    sh.text(1, 1, "NOMINA DE PROVEEDORES MARZO 2025");
    const char* headers[] = {"Fecha",
                             ("C\xC3\xA9"
                              "dula"),
                             "Apellidos y Nombres",
                             "Factura",
                             "Control",
                             "Monto Bs.",
                             "Concepto"};
    for (int c = 0; c < 7; ++c) sh.text(2, c + 1, headers[c]);
    for (int n = 0; n < kRows; ++n) {
        const int row = 3 + n, who = n % kNames;
        sh.date(row, 1, {2025, 3, 1 + n % 28})
            .text(row, 2, rif_of(who, 'V'))
            .text(row, 3, name_of(who))
            .number(row, 4, 100000 + n)
            .text(row, 5, "00-" + std::to_string(n))
            .number(row, 6, lista_amount(n))
            .text(row, 7, "002");
    }
    wb.close();
}

}  // namespace quorvi::bench

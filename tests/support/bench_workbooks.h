#pragma once
// The large workbooks the benchmarks read: 100,000 data rows in the doctors' and the companies'
// layouts, 2,000 distinct names written as shared strings, the columns the readers skip filled too.

#include <filesystem>
#include <string>

#include "workbook_writer.h"

namespace quorvi::bench {

inline constexpr int kRows = 100000;
inline constexpr int kNames = 2000;
inline constexpr int kSheets = 4;  // the doctors' workbook has one sheet per payment day

// The i-th distinct beneficiary name, and a RIF for it with the given letter.
std::string name_of(int i);
std::string rif_of(int i, char letter);

// The amount of the n-th row: amounts in cents over a wide range, as real payments, which seldom
// repeat one.
double amount_of(int n);

// The doctors' workbook with `rows` data rows over kSheets sheets.
void write_medicos(const std::filesystem::path& p, int rows = kRows);
void write_empresas(const std::filesystem::path& p, int rows = kRows);

// A payment list of kRows rows as a payroll program exports it: a title line, then the header
// Fecha, Cedula, Apellidos y Nombres, Factura, Control, Monto Bs., Concepto; as a CSV file
// (Windows-1252, ';', CR LF, amounts written 1.234,56) or as a workbook shaped as the companies'
// one (amounts, invoice numbers and dates as numbers and date cells, control numbers as texts).
// The mapping that reads both is columns 1 to 7 from header row 2.
void write_lista_csv(const std::filesystem::path& p);
void write_lista_xlsx(const std::filesystem::path& p);

}  // namespace quorvi::bench

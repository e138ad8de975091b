#pragma once
// Saved import formats: how the columns of one source's payment lists (a bank's export, a payroll
// program's) map to the fields of a withholding line, kept under a name and found again by the
// texts of the list's header row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {

// The fields a column can be mapped to, in the order the mapping dialog shows them.
enum class CampoMapeo : std::size_t {
    Fecha,
    Rif,
    Nombre,
    Factura,
    Control,
    Monto,
    Concepto,
    Porcentaje
};
inline constexpr std::size_t CAMPOS_MAPEO = 8;

struct MapeoImportacion {
    std::int64_t id = 0;  // 0 for one not saved
    std::string nombre;
    // The header row's texts as the list writes them, column 1 first, empty cells included up to
    // the last text.
    std::vector<std::string> encabezados;
    std::string hoja;  // a workbook's sheet; empty for a text file
    std::int64_t fila_encabezado = 1;
    // The column of each field (CampoMapeo), counted from 1; 0 for none.
    std::array<std::int64_t, CAMPOS_MAPEO> columnas{};
    std::string codigo;                   // the concept code of every row when no column holds it
    std::string categoria = "PROVEEDOR";  // of the beneficiaries the import creates
    // Text files: the delimiter (";", ",", "\t", "|") and the encoding's name; empty: told from
    // the file.
    std::string separador;
    std::string codificacion;
    // "coma" or "punto"; empty: decided from the amounts.
    std::string separador_decimal;
    // "dia" (day first) or "mes" (month first); empty: decided from the dates.
    std::string orden_fecha;

    std::int64_t columna(CampoMapeo c) const { return columnas[static_cast<std::size_t>(c)]; }
    std::int64_t& columna(CampoMapeo c) { return columnas[static_cast<std::size_t>(c)]; }
};

// The formats live in a table of their own, made by the first one saved: a database where none
// was ever saved keeps the described schema alone.

// Every saved format, by name.
std::vector<MapeoImportacion> get_mapeos();
// Saves the format under its name, replacing the one of that name, and gives its id. Throws
// std::invalid_argument for an empty name.
std::int64_t guardar_mapeo(const MapeoImportacion& m);
// Throws std::invalid_argument for an empty name and std::runtime_error when another format has
// the name.
void renombrar_mapeo(std::int64_t id, const std::string& nombre);
void eliminar_mapeo(std::int64_t id);

// Every column of the concept catalogue, by code: a mapped list takes a code's default rate
// (porcentaje_pnr or porcentaje_pjd) and sustraendo flag from it.
std::vector<Record> get_catalogo_conceptos();

}  // namespace quorvi

#pragma once
// The vouchers and the annual relation as pages: drawn with QPainter on any paged device, so the
// PDF file and the printer get the same layout. Every text is drawn as text, so a PDF reader can
// select and search it.

#include <QPagedPaintDevice>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "output/documents.h"

namespace quorvi {

// Draws each voucher from a new page (a long one continues on further pages). The device's page
// size and margins are used as they are.
void dibujar_comprobantes(QPagedPaintDevice& dev, const std::vector<Comprobante>& comprobantes);
// Draws one page per beneficiary of the relation.
void dibujar_relacion_anual(QPagedPaintDevice& dev, const RelacionAnual& rel);

// Progress of a long write, asked on the calling thread before the work starts and about every
// 50 ms with the vouchers done so far and their total; an answer of false stops the work.
using Avance = std::function<bool(std::size_t hechos, std::size_t total)>;

// PDF files (letter size), each written through a temporary file: a failure leaves no part of it
// behind. Vouchers are drawn on `hilos` threads (0: one per processor core).
//
// All vouchers in one file; false when `avance` stopped the work (nothing is written then).
bool escribir_comprobantes_pdf(const std::vector<Comprobante>& comprobantes,
                               const std::string& ruta, const Avance& avance = {},
                               unsigned hilos = 0);
// One file per voucher in `carpeta`, named as nombre_comprobante_pdf says; how many were written
// (fewer than the vouchers when `avance` stopped the work). The files take their names together at
// the end, after one flush of the disk for all of them. The first failure stops the work and is
// thrown; the files written before it stay.
std::size_t escribir_comprobantes_por_beneficiario(const std::vector<Comprobante>& comprobantes,
                                                   const std::string& carpeta,
                                                   const Avance& avance = {}, unsigned hilos = 0);
void escribir_relacion_anual_pdf(const RelacionAnual& rel, const std::string& ruta);

// File names: "Comprobante_2025-000012_V123456789.pdf" (the period in place of the number before
// the voucher is issued), "Comprobantes_202503.pdf",
// "Relacion_Anual_2025.pdf" and, for one beneficiary, "Relacion_Anual_2025_V123456789.pdf".
std::string nombre_comprobante_pdf(const Comprobante& c);
std::string nombre_comprobantes_pdf(const std::string& periodo);
std::string nombre_relacion_pdf(const RelacionAnual& rel, bool un_beneficiario);

}  // namespace quorvi

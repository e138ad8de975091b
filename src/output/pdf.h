#pragma once
// The vouchers and the annual relation as pages: drawn with QPainter on any paged device, so the
// PDF file and the printer get the same layout. Every text is drawn as text, so a PDF reader can
// select and search it.

#include <QPagedPaintDevice>
#include <string>
#include <vector>

#include "output/documents.h"

namespace quorvi {

// Draws each voucher from a new page (a long one continues on further pages). The device's page
// size and margins are used as they are.
void dibujar_comprobantes(QPagedPaintDevice& dev, const std::vector<Comprobante>& comprobantes);
// Draws one page per beneficiary of the relation.
void dibujar_relacion_anual(QPagedPaintDevice& dev, const RelacionAnual& rel);

// PDF files (letter size), written through a temporary file: a failure leaves none behind.
void escribir_comprobantes_pdf(const std::vector<Comprobante>& comprobantes,
                               const std::string& ruta);
void escribir_relacion_anual_pdf(const RelacionAnual& rel, const std::string& ruta);

// File names: "Comprobante_202503-000012.pdf", "Comprobantes_202503.pdf",
// "Relacion_Anual_2025.pdf" and, for one beneficiary, "Relacion_Anual_2025_V123456789.pdf".
std::string nombre_comprobante_pdf(const Comprobante& c);
std::string nombre_comprobantes_pdf(const std::string& periodo);
std::string nombre_relacion_pdf(const RelacionAnual& rel, bool un_beneficiario);

}  // namespace quorvi

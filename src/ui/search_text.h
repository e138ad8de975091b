#pragma once
// How every search of the window compares texts: case and accents do not count ("nunez" finds
// "NUÑEZ", "jose" finds "José"), and a RIF may be typed with the hyphens and points people write
// in it.

#include <QString>
#include <string>
#include <string_view>

namespace quorvi {

// A text as searches compare it: upper case (full mapping) without accents or tildes.
std::string search_form(std::string_view s);
QString search_form(const QString& s);

// Whether `text` contains `needle`, the latter already in search form. Texts of plain ASCII (most
// names, RIFs, invoice numbers) are compared in place, without a copy.
bool search_contains(std::string_view text, std::string_view needle);

// A RIF as typed in a search, without the hyphens, points and blanks people write in it.
std::string rif_form(std::string_view q);

}  // namespace quorvi

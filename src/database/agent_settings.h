#pragma once
// The agent's own details that its vouchers carry besides the RIF and name of the configuration
// row: the fiscal address and the phone. Kept as keys and values in a table of their own.

#include <string>
#include <utility>
#include <vector>

namespace quorvi {

inline constexpr const char* AJUSTE_DOMICILIO = "domicilio_fiscal";
inline constexpr const char* AJUSTE_TELEFONO = "telefono";

// The value of a setting, or empty text when it was never stored.
std::string get_ajuste_agente(const std::string& clave);
// Stores the values under their keys, all at once.
void set_ajustes_agente(const std::vector<std::pair<std::string, std::string>>& valores);

}  // namespace quorvi

#pragma once
// The agent whose data a folder holds, read without opening that folder for use: the lists of
// agents name each folder by the agent's name and RIF.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvi {

struct AgentInfo {
    std::string nombre;  // nombre_agente, as stored
    std::string rif;     // rif_agente, as stored
};

// The agent of the database in `folder`, read-only: no file is created there (no database, no
// journal or shared-memory file), nothing is written. None when the folder holds no database or
// it cannot be read.
std::optional<AgentInfo> leer_agente(const std::filesystem::path& folder);

}  // namespace quorvi

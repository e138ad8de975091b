// Several accountants on one period of the office server: a tick, an edit or a delete made on what
// one window showed is refused, with the line's new values, when another changed those lines
// meanwhile, and nothing of it is stored. Then two processes import and correct one period at
// once, and every line ends as the two of them left it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "database/pg_storage.h"
#include "pg_compare.h"
#include "pg_server.h"

namespace quorvi {
namespace {

using testing::Child;
using testing::kSchema;
using testing::line;
using testing::PgTestServer;

// One period with three lines of two beneficiaries (ids 1 to 3), all ticked, and two accountants
// whose windows listed it.
struct Office {
    PgSettings settings;
    std::string schema;
    std::int64_t pid = 0, ana = 0, beto = 0;
    std::optional<PgStorage> mine, other;

    Office(PgSettings s, std::string agent) : settings(std::move(s)), schema(std::move(agent)) {
        PgStorage setup(settings, schema);
        setup.init_db();
        pid = setup.get_or_create_periodo(2026, 3).get_int("id");
        ana = setup.get_or_create_beneficiario("V1", "ANA").get_int("id");
        beto = setup.get_or_create_beneficiario("V2", "BETO").get_int("id");
        setup.insertar_retenciones_batch({line(pid, ana, "01/03/2026", 100, "F-1"),
                                          line(pid, beto, "02/03/2026", 200, "F-2"),
                                          line(pid, ana, "03/03/2026", 300, "F-3")});
        mine.emplace(settings, schema);
        other.emplace(settings, schema);
        mine->listar_retenciones_periodo(pid);
        other->listar_retenciones_periodo(pid);
    }

    LineaManual edit(std::string factura) const {
        return LineaManual{beto, std::move(factura), "C-9", "04/03/2026", "002", 5000, 3};
    }

    // Every stored line of the period, as one text.
    std::string stored() {
        std::string out;
        for (const Record& r : PgStorage(settings, schema).get_retenciones_periodo(pid))
            out += std::to_string(r.get_int("id")) + " " + r.get_text("numero_factura") + " " +
                   r.get_text("rif") + " " + double_text(r.get_double("monto_operacion")) +
                   (r.get_int("seleccionado") == 1 ? " x" : " -") + "\n";
        return out;
    }
};

using Change = std::function<void(Office&)>;

TEST(PgLineVersions, AWriteOnLinesAnotherChangedSinceTheyWereShownIsRefused) {
    PgTestServer* server = PgTestServer::instance();
    if (!server) GTEST_SKIP() << PgTestServer::missing_text();

    struct Theirs {
        const char* name;
        Change change;
        const char* says;  // in the refusal
    };
    const Theirs theirs[] = {
        {"untick line 1", [](Office& o) { o.other->toggle_seleccion(1, false); },
         "Otro usuario cambio la linea 1 despues"},
        {"edit line 1", [](Office& o) { o.other->editar_retencion(1, o.edit("F-OTRO")); },
         "Ahora tiene: factura F-OTRO, control C-9, fecha 04/03/2026, RIF V2 (BETO)"},
        {"delete line 1", [](Office& o) { o.other->quitar_retenciones({1}); },
         "Otro usuario elimino la linea 1 despues"},
        {"add line 4",
         [](Office& o) { o.other->agregar_retencion_manual(o.pid, o.edit("F-NUEVA")); },
         "Otro usuario agrego la linea 4 al periodo"},
        {"untick line 2", [](Office& o) { o.other->toggle_seleccion(2, false); },
         "Otro usuario cambio la linea 2 despues"},
    };
    struct Mine {
        const char* name;
        Change write;
    };
    const Mine mine[] = {
        {"tick line 1", [](Office& o) { o.mine->toggle_seleccion(1, false); }},
        {"edit line 1", [](Office& o) { o.mine->editar_retencion(1, o.edit("F-MIA")); }},
        {"delete line 1", [](Office& o) { o.mine->quitar_retenciones({1}); }},
        {"tick lines 1 and 2",
         [](Office& o) {
             o.mine->seleccionar_retenciones({1, 2}, false);
         }},
        {"tick the period", [](Office& o) { o.mine->seleccionar_todos(o.pid, false); }},
        {"delete the period", [](Office& o) { o.mine->quitar_retenciones_periodo(o.pid); }},
    };
    // Rows: their change; columns: my write. R: refused. S: stored, since it overwrites nothing
    // of theirs (a line they added is not touched by a write on line 1; a line they deleted is
    // not ticked or deleted again by a write on the whole period).
    const char* expected[] = {
        "RRRRRR", "RRRRRR", "RRRRSS", "SSSSRR", "SSSRRR",
    };

    const PgSettings settings = server->fresh_database();
    for (std::size_t t = 0; t < std::size(theirs); ++t) {
        for (std::size_t m = 0; m < std::size(mine); ++m) {
            SCOPED_TRACE(std::string(theirs[t].name) + ", then mine: " + mine[m].name);
            Office o(settings, "agente " + std::to_string(t) + "-" + std::to_string(m));
            theirs[t].change(o);
            const std::string before = o.stored();
            if (expected[t][m] == 'S') {
                EXPECT_NO_THROW(mine[m].write(o));
                continue;
            }
            try {
                mine[m].write(o);
                ADD_FAILURE() << "stored over their change";
            } catch (const LineaCambiada& e) {
                EXPECT_NE(std::string(e.what()).find(theirs[t].says), std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find("No se guardo nada"), std::string::npos);
            }
            EXPECT_EQ(o.stored(), before) << "a refused write changed lines";
            // Once the window listed the period again, the same write is not refused for their
            // change (an edit of a line they deleted finds no line).
            o.mine->listar_retenciones_periodo(o.pid);
            try {
                mine[m].write(o);
            } catch (const LineaCambiada& e) {
                ADD_FAILURE() << "refused after listing again: " << e.what();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "La linea ya no existe");
            }
        }
    }
}

TEST(PgLineVersions, AWindowsOwnWritesNeverStopItsNextOnes) {
    PgTestServer* server = PgTestServer::instance();
    if (!server) GTEST_SKIP() << PgTestServer::missing_text();
    Office o(server->fresh_database(), kSchema);
    PgStorage& me = *o.mine;
    me.toggle_seleccion(1, false);
    me.toggle_seleccion(1, true);
    me.get_retencion(2);
    me.editar_retencion(2, o.edit("F-2b"));
    me.editar_retencion(2, o.edit("F-2c"));
    me.seleccionar_retenciones({1, 2}, false);
    me.agregar_retencion_manual(o.pid, o.edit("F-4"));
    me.seleccionar_todos(o.pid, true);
    const std::vector<WithholdingRecord> gone = me.quitar_retenciones({3});
    me.reponer_retenciones(gone);
    me.seleccionar_todos(o.pid, false);
    EXPECT_EQ(me.quitar_retenciones_periodo(o.pid).size(), 4u);
    // A window that never listed the period checks nothing.
    o.other->agregar_retencion_manual(o.pid, o.edit("F-5"));
    PgStorage fresh(o.settings, o.schema);
    EXPECT_NO_THROW(fresh.seleccionar_todos(o.pid, true));
}

// One process imports a period in batches while another corrects it: it edits, unticks and
// deletes lines as it finds them, and ticks the whole period, which is refused whenever the import
// added lines since its last listing; then it lists again. Line by line, each import's lines are
// stored once, with the corrections made to them.
TEST(PgLineVersions, ImportingAndCorrectingAtOnceLoseNothing) {
    PgTestServer* server = PgTestServer::instance();
    if (!server) GTEST_SKIP() << PgTestServer::missing_text();
    const PgSettings settings = server->fresh_database();
    std::int64_t pid = 0, ana = 0;
    {
        PgStorage setup(settings, kSchema);
        setup.init_db();
        pid = setup.get_or_create_periodo(2026, 3).get_int("id");
        ana = setup.get_or_create_beneficiario("V1", "ANA").get_int("id");
    }
    constexpr int kBatches = 30, kPerBatch = 20;
    const auto invoice = [](int n) { return "A-" + std::to_string(n); };
    // What the corrector does to the line of import number n.
    enum class Fix { None, Edit, Untick, Delete };
    const auto fix = [](int n) {
        return n % 10 == 3   ? Fix::Edit
               : n % 10 == 5 ? Fix::Untick
               : n % 10 == 7 ? Fix::Delete
                             : Fix::None;
    };
    const auto number = [](const std::string& factura) {
        return factura.rfind("A-", 0) == 0 ? std::stoi(factura.substr(2)) : -1;
    };

    auto importer = [&](int fd) {
        PgStorage me(settings, kSchema);
        for (int b = 0; b < kBatches; ++b) {
            std::vector<ImportLine> lines;
            for (int i = 0; i < kPerBatch; ++i) {
                const int n = b * kPerBatch + i;
                lines.push_back(
                    {line(pid, ana, "01/03/2026", 10.0 + n, invoice(n)), std::nullopt, true});
            }
            if (!me.guardar_importacion({}, lines).empty()) return 1;
        }
        me.set_ajustes_agente({{"prueba_importado", "si"}});
        testing::send_byte(fd, 'd');
        return 0;
    };
    auto corrector = [&](int fd) {
        PgStorage me(settings, kSchema);
        int refused = 0;
        for (;;) {
            // A round that starts after the whole import was stored and ends without a refusal
            // is the last.
            const bool all_in = me.get_ajuste_agente("prueba_importado") == "si";
            const LineList shown = me.listar_retenciones_periodo(pid);
            try {
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    const int n = number(std::string(shown.get(i, LineField::Factura).text));
                    const std::int64_t id = shown.id(i);
                    if (n < 0) continue;
                    if (fix(n) == Fix::Delete) me.quitar_retenciones({id});
                    if (fix(n) == Fix::Edit)
                        me.editar_retencion(id, LineaManual{ana, "B-" + std::to_string(n), "C-B",
                                                            "02/03/2026", "002", 1000.0 + n, 3});
                }
                me.seleccionar_todos(pid, true);
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    const int n = number(std::string(shown.get(i, LineField::Factura).text));
                    if (n >= 0 && fix(n) == Fix::Untick) me.toggle_seleccion(shown.id(i), false);
                }
            } catch (const LineaCambiada&) {
                ++refused;
                continue;
            }
            if (all_in) break;
        }
        testing::send_text(fd, std::to_string(refused));
        return 0;
    };
    Child a(importer), b(corrector);
    EXPECT_EQ(a.read_byte(), 'd');
    const std::string refused = b.read_all();
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);
    std::cout << "whole-period ticks refused while the import ran: " << refused << "\n";

    std::map<int, int> seen;
    for (const Record& r : PgStorage(settings, kSchema).get_retenciones_periodo(pid)) {
        const std::string f = r.get_text("numero_factura");
        const bool edited = f.rfind("B-", 0) == 0;
        const int n = edited ? std::stoi(f.substr(2)) : number(f);
        ASSERT_GE(n, 0) << f;
        ++seen[n];
        SCOPED_TRACE("line of import number " + std::to_string(n));
        EXPECT_EQ(edited, fix(n) == Fix::Edit);
        EXPECT_EQ(r.get_double("monto_operacion"), edited ? 1000.0 + n : 10.0 + n);
        EXPECT_EQ(r.get_int("seleccionado"), fix(n) == Fix::Untick ? 0 : 1);
    }
    for (int n = 0; n < kBatches * kPerBatch; ++n)
        EXPECT_EQ(seen[n], fix(n) == Fix::Delete ? 0 : 1) << "line of import number " << n;
}

}  // namespace
}  // namespace quorvi

#include "xlsx/archive.h"

#include <expat.h>
#include <zip.h>

#include "xlsx/fast_xml.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quorvi::xlsx::detail {
namespace {

// Inflated bytes handed to expat per read.
constexpr int kChunk = 256 * 1024;
// Expat keeps an unfinished token (a start tag, a comment) whole in its buffer; a token longer
// than this is refused so that a crafted part cannot make that buffer grow without end.
constexpr std::int64_t kMaxPendingBytes = 16 * 1024 * 1024;
// What each part read counts against the workbook's budget on top of its own bytes.
constexpr std::uint64_t kPartOverhead = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string damaged(const std::string& part, const std::string& why) {
    return "El archivo .xlsx esta dañado: " + why + " (parte " + part + ")";
}

std::string zip_problem(int code) {
    switch (code) {
        case ZIP_ER_CRC:
            return "los datos no coinciden con su suma de control";
        case ZIP_ER_COMPNOTSUPP:
            return "usa un metodo de compresion que no se admite";
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return "esta cifrado con contraseña";
        case ZIP_ER_MEMORY:
            return "no hay memoria suficiente para descomprimirlo";
        case ZIP_ER_EOF:
        case ZIP_ER_INCONS:
        case ZIP_ER_ZLIB:
        default:
            return "no se pudo descomprimir";
    }
}

struct ParseContext {
    XML_Parser parser;
    XmlHandler* handler;
    std::exception_ptr error;
    bool doctype = false;
};

// Expat is C code: no exception may unwind through it. Each callback stores the first failure
// and stops the parser; parse() rethrows it.
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* ctx = static_cast<ParseContext*>(data);
    try {
        ctx->handler->start(name, atts);
    } catch (...) {
        ctx->error = std::current_exception();
        XML_StopParser(ctx->parser, XML_FALSE);
    }
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto* ctx = static_cast<ParseContext*>(data);
    try {
        ctx->handler->end(name);
    } catch (...) {
        ctx->error = std::current_exception();
        XML_StopParser(ctx->parser, XML_FALSE);
    }
}

void XMLCALL on_text(void* data, const XML_Char* s, int len) {
    auto* ctx = static_cast<ParseContext*>(data);
    try {
        ctx->handler->text(s, len);
    } catch (...) {
        ctx->error = std::current_exception();
        XML_StopParser(ctx->parser, XML_FALSE);
    }
}

// A workbook part never has a DTD; one is refused before any of it is read, so no entity is ever
// declared, let alone expanded.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->doctype = true;
    XML_StopParser(ctx->parser, XML_FALSE);
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* ctx = static_cast<ParseContext*>(data);
    ctx->doctype = true;
    XML_StopParser(ctx->parser, XML_FALSE);
}

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

Archive::Archive(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty() || status.type() == fs::file_type::not_found)
        fail("El archivo no existe: " + path);
    if (status.type() == fs::file_type::directory)
        fail("La ruta es una carpeta, no un libro .xlsx: " + path);
    if (ec || status.type() != fs::file_type::regular)
        fail("La ruta no es un archivo que se pueda leer: " + path);

    // The first bytes tell an old .xls workbook (an OLE2 compound file) from anything else.
    // A password-protected .xlsx is also such a compound file.
    unsigned char head[8] = {};
    std::size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    } else {
        fail("No se pudo abrir el archivo (sin permiso de lectura o en uso por otro programa): " +
             path);
    }
    if (got == 0) fail("El archivo esta vacio: " + path);
    static constexpr unsigned char kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (got == 8 && std::equal(head, head + 8, kOle2))
        fail(
            "El archivo tiene el formato antiguo .xls de Excel (o es un .xlsx protegido con "
            "contraseña), que no se puede leer; abralo en Excel y guardelo como libro .xlsx sin "
            "contraseña");
    if (got < 4 || head[0] != 'P' || head[1] != 'K')
        fail("El archivo no es un libro .xlsx valido (no es un archivo zip)");

    int error = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip_) {
        switch (error) {
            case ZIP_ER_NOZIP:
                fail(
                    "El archivo no es un libro .xlsx valido (no es un archivo zip o esta "
                    "incompleto)");
            case ZIP_ER_OPEN:
            case ZIP_ER_READ:
                fail("No se pudo leer el archivo: " + path);
            case ZIP_ER_MEMORY:
                fail("No hay memoria suficiente para abrir el archivo");
            default:
                fail("El archivo .xlsx esta dañado o incompleto (su indice zip no se puede leer)");
        }
    }
}

Archive::~Archive() {
    if (zip_) zip_discard(zip_);
}

std::int64_t Archive::locate(const std::string& name) const {
    zip_int64_t idx = zip_name_locate(zip_, name.c_str(), 0);
    if (idx < 0) idx = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    return idx;
}

bool Archive::has(const std::string& name) const { return locate(name) >= 0; }

std::uint64_t Archive::declared_size(const std::string& name) const {
    const std::int64_t idx = locate(name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (idx < 0 || zip_stat_index(zip_, static_cast<zip_uint64_t>(idx), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return st.size;
}

ReadSettings& read_settings() {
    static ReadSettings settings = [] {
        ReadSettings s;
        s.row_thread = std::thread::hardware_concurrency() > 1;
        return s;
    }();
    return settings;
}

// One part opened for reading, its bounds checked before and while it inflates.
class Archive::PartInput {
public:
    PartInput(Archive& archive, const std::string& name) : archive_(archive), name_(name) {
        const std::int64_t idx = archive.locate(name);
        if (idx < 0) fail("El archivo .xlsx esta dañado: falta la parte " + name);
        const auto index = static_cast<zip_uint64_t>(idx);
        // Each part read costs a share of the budget even when it is tiny, so that a workbook
        // listing a sheet a million times cannot keep the reader busy.
        archive.total_bytes_ += kPartOverhead;
        if (archive.total_bytes_ > kMaxWorkbookBytes) fail(workbook_too_big());
        // The size the zip's directory declares: beyond the bounds the part is refused before it
        // is inflated, and a part that inflates to more than it declares is damaged (or crafted)
        // and is refused as soon as it does.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.zip_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            if (st.size > kMaxPartBytes) fail(part_too_big());
            if (archive.total_bytes_ + st.size > kMaxWorkbookBytes) fail(workbook_too_big());
            declared_ = st.size;
        }
        file_.reset(zip_fopen_index(archive.zip_, index, 0));
        if (!file_)
            fail(damaged(name, zip_problem(zip_error_code_zip(zip_get_error(archive.zip_)))));
    }

    std::uint64_t declared() const { return declared_; }

    // Inflates the next chunk (kChunk bytes at most) into the buffer, counting it against the
    // bounds; 0 at the end.
    std::size_t read(void* into) {
        const zip_int64_t n = zip_fread(file_.get(), into, kChunk);
        if (n < 0)
            fail(damaged(name_, zip_problem(zip_error_code_zip(zip_file_get_error(file_.get())))));
        part_bytes_ += static_cast<std::uint64_t>(n);
        archive_.total_bytes_ += static_cast<std::uint64_t>(n);
        if (part_bytes_ > kMaxPartBytes) fail(part_too_big());
        if (archive_.total_bytes_ > kMaxWorkbookBytes) fail(workbook_too_big());
        if (part_bytes_ > declared_)
            fail(damaged(name_, "se descomprime a mas bytes de los que declara el zip"));
        return static_cast<std::size_t>(n);
    }

private:
    std::string part_too_big() const {
        return "El archivo .xlsx es demasiado grande para leerlo: la parte " + name_ +
               " se descomprime a mas de 1 GiB (posible archivo malicioso)";
    }
    static std::string workbook_too_big() {
        return "El archivo .xlsx es demasiado grande para leerlo: sus partes descomprimidas pasan "
               "de 1 GiB (posible archivo malicioso)";
    }

    Archive& archive_;
    const std::string& name_;
    std::unique_ptr<zip_file_t, ZipFileCloser> file_;
    std::uint64_t declared_ = kMaxPartBytes;
    std::uint64_t part_bytes_ = 0;
};

namespace {

// Inflates a part in a second thread, a few chunks ahead of the one being tokenized. The chunks
// and any failure come out in the order a plain loop of reads would give them.
class Prefetch {
public:
    template <typename Read>
    explicit Prefetch(Read read) {
        for (auto& b : bufs_) b.data.reset(new char[kChunk]);
        thread_ = std::thread([this, read]() mutable { run(read); });
    }
    ~Prefetch() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // Copies the next chunk into the buffer (kChunk bytes of room); 0 at the end.
    std::size_t next(char* into) {
        Buffer& b = bufs_[taken_ % kBuffers];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return filled_ > taken_; });
        }
        if (b.error) std::rethrow_exception(b.error);
        std::memcpy(into, b.data.get(), b.size);
        const std::size_t n = b.size;
        {
            std::lock_guard lock(mutex_);
            ++taken_;
        }
        changed_.notify_all();
        return n;
    }

private:
    static constexpr std::size_t kBuffers = 3;
    struct Buffer {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::exception_ptr error;
    };

    template <typename Read>
    void run(Read& read) {
        for (std::size_t k = 0;; ++k) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || k < taken_ + kBuffers; });
                if (stop_) return;
            }
            Buffer& b = bufs_[k % kBuffers];
            bool end = false;
            try {
                b.size = read(b.data.get());
                end = b.size == 0;
            } catch (...) {
                b.error = std::current_exception();
                end = true;
            }
            {
                std::lock_guard lock(mutex_);
                ++filled_;
            }
            changed_.notify_all();
            if (end) return;
        }
    }

    Buffer bufs_[kBuffers];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0, taken_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// Parts smaller than this are inflated in the calling thread: a thread would cost more than it
// saves.
constexpr std::uint64_t kThreadedPartBytes = 2 * kChunk;

}  // namespace

void Archive::parse(const std::string& name, XmlHandler& handler, bool fast, RawReader* raw) {
    PartInput input(*this, name);
    const std::string too_long = "El archivo .xlsx no es valido: la parte " + name +
                                 " contiene un elemento XML demasiado largo";
    const ReadSettings settings = read_settings();

    std::optional<Prefetch> ahead;
    if (fast && settings.inflate_thread && input.declared() >= kThreadedPartBytes &&
        std::thread::hardware_concurrency() > 1)
        ahead.emplace([&input](char* into) { return input.read(into); });
    auto read = [&](void* into) -> std::size_t {
        return ahead ? ahead->next(static_cast<char*>(into)) : input.read(into);
    };

    std::string first_chunk;
    if (fast) {
        FastXmlParser fx(handler, name, raw);
        char* buf = fx.buffer(kChunk);
        std::size_t n = read(buf);
        if (is_utf8_document(buf, n)) {
            if (settings.piece > 0) {
                // Handed on in small pieces: the same bytes, other boundaries.
                std::string chunk(buf, n);
                for (;;) {
                    for (std::size_t at = 0; at < chunk.size(); at += settings.piece) {
                        const std::size_t len = std::min(settings.piece, chunk.size() - at);
                        std::memcpy(fx.buffer(len), chunk.data() + at, len);
                        fx.commit(len, false);
                        if (fx.pending() > static_cast<std::size_t>(kMaxPendingBytes))
                            fail(too_long);
                    }
                    if (chunk.empty()) {
                        fx.buffer(0);
                        fx.commit(0, true);
                        return;
                    }
                    chunk.resize(kChunk);
                    chunk.resize(read(chunk.data()));
                }
            }
            for (;;) {
                fx.commit(n, n == 0);
                if (n == 0) return;
                if (fx.pending() > static_cast<std::size_t>(kMaxPendingBytes)) fail(too_long);
                buf = fx.buffer(kChunk);
                n = read(buf);
            }
        }
        first_chunk.assign(buf, n);  // another encoding: expat reads it from the start
    }

    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) fail("No hay memoria suficiente para leer el archivo");
    XML_Parser p = parser.get();
    ParseContext ctx{p, &handler, nullptr, false};
    XML_SetUserData(p, &ctx);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    XML_SetStartDoctypeDeclHandler(p, on_doctype);
    XML_SetEntityDeclHandler(p, on_entity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    std::int64_t parsed_up_to = 0, fed = 0;
    bool first = fast;
    for (;;) {
        void* buf = XML_GetBuffer(p, kChunk);
        if (!buf) fail("No hay memoria suficiente para leer la parte " + name);
        std::size_t n;
        if (first) {
            std::memcpy(buf, first_chunk.data(), first_chunk.size());
            n = first_chunk.size();
            first = false;
        } else {
            n = read(buf);
        }
        fed += static_cast<std::int64_t>(n);
        const bool last = n == 0;
        if (XML_ParseBuffer(p, static_cast<int>(n), last) != XML_STATUS_OK) {
            if (ctx.error) std::rethrow_exception(ctx.error);
            if (ctx.doctype)
                fail("El archivo .xlsx no es valido: la parte " + name +
                     " declara un DTD, que no se admite por seguridad");
            if (XML_GetErrorCode(p) == XML_ERROR_NO_MEMORY)
                fail("No hay memoria suficiente para leer la parte " + name);
            fail(damaged(name, "su XML esta mal formado (linea " +
                                   std::to_string(XML_GetCurrentLineNumber(p)) + ", columna " +
                                   std::to_string(XML_GetCurrentColumnNumber(p)) + ")"));
        }
        if (last) break;
        // Where parsing stopped: the start of the unfinished token. Expat reports no position
        // while it defers parsing a long token; the last known one then still bounds it.
        const XML_Index at = XML_GetCurrentByteIndex(p);
        if (at >= 0) parsed_up_to = at;
        if (fed - parsed_up_to > kMaxPendingBytes) fail(too_long);
    }
}

}  // namespace quorvi::xlsx::detail

/*
 * Lets a test turn a few lines of sheet markup into a workbook on disk. one_sheet_parts wraps the
 * rows with sheet_xml and returns a map from part name to content; a test may change entries
 * before write_zip packs the map at a path from TempFolder::file. Failed writes throw, which gtest
 * reports as a failed test. The TempFolder has to outlive the use of its files.
 */
#pragma once
// Helpers of the workbook reader's tests: a temporary folder, zips written from XML texts with
// libzip, and the smallest well-formed parts of a workbook to build damaged ones from.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace quorvi::xlsx::testing {

// Owns a fresh folder and deletes it with its contents at the end of the scope. Copying is
// disabled because two owners would delete the same folder.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        for (;;) {
            path_ = std::filesystem::temp_directory_path() /
                    ("quorvi_xlsx_" + std::to_string(rd()) + std::to_string(rd()));
            // create_directory returns false when the name is already taken, and the loop then
            // draws another; other errors throw.
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_bytes(const std::string& path) {
    // A file that can't be opened gives an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A zip of the given parts (name -> content), deflated, written with libzip.
inline void write_zip(const std::string& path, const std::map<std::string, std::string>& parts) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open failed");
    for (const auto& [name, text] : parts) {
        // With 0 as the last argument libzip neither copies nor frees the text. It is read in
        // zip_close, so parts must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only on success, so it is freed here.
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    if (zip_close(z) != 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
}

inline const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline std::string sheet_xml(const std::string& rows) {
    // rows goes in unescaped, so a test can pass any markup, even broken.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMain +
           "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// The parts of a workbook with one sheet "Hoja1" whose sheet data is the given rows.
inline std::map<std::string, std::string> one_sheet_parts(const std::string& rows) {
    // The parts form a chain: the root relationships lead to the workbook, whose rId1 leads to the
    // sheet, with the target relative to xl/.
    return {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             std::string(kRel) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                                "\"><sheets><sheet name=\"Hoja1\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             std::string(kRel) + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet_xml(rows)},
    };
}

}  // namespace quorvi::xlsx::testing

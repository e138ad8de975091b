#pragma once
// What the screenshot tool's files share: a widget grabbed into a PNG file, and the sample sheets
// of the workbooks the Import page reads.

#include <QString>

class QWidget;

namespace screenshots {

// Lets the widget paint, then writes it to <dir>/<name>.png and prints the file's path; false,
// with a message, when the file cannot be written.
bool save(QWidget* w, const QString& dir, const QString& name);

// A picture of each workbook the Import page reads, into `out`.
bool workbook_pictures(const QString& out);

}  // namespace screenshots

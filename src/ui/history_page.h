#pragma once
// History page: the declaration files written, and the folder of each opened on request.

#include <QPointer>
#include <QUrl>
#include <functional>
#include <vector>

#include "database/record.h"
#include "ui/page.h"

namespace quorvi {

class HistoryPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;

    // Opens the folder of the file in the table's current row with the desktop's file manager.
    void open_folder();

    DataTable* list() const { return table_; }

    // Hands a folder to the desktop (QDesktopServices::openUrl); tests replace it so that nothing
    // opens. True when the desktop took it.
    static std::function<bool(const QUrl&)> open_url;

private:
    QPointer<DataTable> table_;
    std::vector<XmlHistoryRecord> hist_;  // the rows shown, in order
};

}  // namespace quorvi

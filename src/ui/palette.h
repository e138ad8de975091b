#pragma once
// Application name, version and the colour palette every page draws with.

#include <QString>

namespace quorvi {

inline const QString APP_NAME = QStringLiteral("Quorvi Retenciones ISLR");
inline const QString APP_VER = QStringLiteral("1.0");

inline const QString NAVY = QStringLiteral("#1B3A5C");
inline const QString NAVY_DEEP = QStringLiteral("#0F2440");
inline const QString BLUE = QStringLiteral("#2E75B6");
inline const QString LIGHT_BLUE = QStringLiteral("#D6E4F0");
inline const QString VERY_LIGHT = QStringLiteral("#EDF2F9");
inline const QString WHITE = QStringLiteral("#FFFFFF");
inline const QString GREEN = QStringLiteral("#2E7D32");
inline const QString RED = QStringLiteral("#C62828");
inline const QString TEAL = QStringLiteral("#00796B");
inline const QString TEAL_LIGHT = QStringLiteral("#E0F2F1");
inline const QString GOLD = QStringLiteral("#FFB300");
// Text of rows that need a look (readable on white, unlike GOLD).
inline const QString ORANGE = QStringLiteral("#B45309");
inline const QString GRAY = QStringLiteral("#666666");
inline const QString SB_BG = NAVY;
inline const QString SB_HOVER = QStringLiteral("#2a4a6c");
inline const QString SB_ACTIVE = QStringLiteral("#1a5a8a");
inline const QString CONTENT_BG = QStringLiteral("#F0F2F5");
inline const QString CARD = WHITE;
inline const QString TBL_HDR = QStringLiteral("#E3EDF7");
inline const QString TBL_ALT = QStringLiteral("#F8FAFB");

// Fixed colours of the window frame that are not part of the palette.
inline const QString STATUS_TEXT = QStringLiteral("#8899AA");
inline const QString SIDEBAR_CAPTION = QStringLiteral("#7799BB");
inline const QString SIDEBAR_SEPARATOR = QStringLiteral("#2a4a6c");
inline const QString SIDEBAR_VERSION = QStringLiteral("#445566");

// File name of the window icon, looked for in the base directory.
inline const char* const ICON_FILE = "quorvi_tech_labs.ico";

}  // namespace quorvi

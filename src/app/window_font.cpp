// Picks the window font from the installed families.
#include "app/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace quoddle {

// Picks the first listed family that is installed: with only the last two present, Noto Sans CJK
// JP wins.
QFont WindowFont() {
  static const char* const kGothics[] = {"IPAPGothic", "VL PGothic", "Noto Sans CJK JP", "TakaoPGothic"};
  const QStringList families = QFontDatabase::families();
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  for (const char* family : kGothics) {
    if (families.contains(QString::fromLatin1(family))) {
      font = QFont(QString::fromLatin1(family));
      break;
    }
  }
  // Set after the loop, since a match replaces the whole font and would drop an earlier size.
  font.setPixelSize(12);
  return font;
}

}  // namespace quoddle

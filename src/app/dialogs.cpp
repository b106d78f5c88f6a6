// Parsing a dialog filter into its entries.
#include "app/dialogs.h"

namespace quoddle {

QList<QStringList> FileDialog::FilterEntries() const {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QList<QStringList> entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries.append({parts[i], parts[i + 1]});
  return entries;
}

}  // namespace quoddle

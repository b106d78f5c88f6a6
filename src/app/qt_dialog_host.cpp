// Runs file dialogs with Qt's widget-based QFileDialog and shows failures in a QMessageBox.
#include "app/qt_dialog_host.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quoddle {

namespace {

// "JPEG file" with "*.jpg;*.jpeg" becomes "JPEG file (*.jpg *.jpeg)"; "*.*" means every file, as users expect.
QString QtNameFilter(const QStringList& entry) {
  QStringList masks = entry[1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& mask : masks) {
    mask = mask.trimmed();
    if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
  }
  return entry[0] + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

bool QtDialogHost::Execute(FileDialog& dialog, QWidget* parent) {
  QFileDialog box(parent, dialog.Title);
  box.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                 QFileDialog::HideNameFilterDetails);
  box.setAcceptMode(dialog.kind == FileDialog::Kind::kSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  box.setFileMode(QFileDialog::AnyFile);  // an open dialog accepts a name that does not exist, too
  box.setDefaultSuffix(dialog.DefaultExt);
  QStringList filters;
  for (const QStringList& entry : dialog.FilterEntries()) filters.append(QtNameFilter(entry));
  box.setNameFilters(filters);
  if (dialog.FilterIndex >= 0 && dialog.FilterIndex < filters.size()) box.selectNameFilter(filters[dialog.FilterIndex]);
  if (!dialog.FileName.isEmpty()) box.selectFile(dialog.FileName);
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
  dialog.FileName = box.selectedFiles().constFirst();
  dialog.FilterIndex = static_cast<int>(filters.indexOf(box.selectedNameFilter()));
  return true;
}

void QtDialogHost::ShowFailure(const QString& text, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace quoddle

// Start-up: the application object, its title, the main window, and the event loop until the window closes.
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <memory>

#include "app/main_form.h"
#include "app/qt_dialog_host.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(quoddle::kApplicationTitle);
  quoddle::TQtDialogHost dialogs;
  std::unique_ptr<quoddle::TAsciiMainForm> form;
  try {
    form = std::make_unique<quoddle::TAsciiMainForm>(dialogs);
  } catch (const std::exception& failure) {
    // A start-up failure is shown like any other, and the program reports it in its exit status.
    dialogs.ShowFailure(QString::fromUtf8(failure.what()), nullptr);
    return 1;
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    form->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form->size(), screen->availableGeometry()));
  }
  form->show();
  return QApplication::exec();
}

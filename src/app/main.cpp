// Start-up: the application object, its title, the main window, the picture named on the command line if any,
// and the event loop until the window closes.
#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QStyle>
#include <cstdio>
#include <memory>

#include "app/main_form.h"
#include "app/qt_dialog_host.h"
#include "files/temporaries.h"
#include "input/plugin_guard.h"
#include "picture/printable_text.h"

namespace {

// The picture to open at start ("quoddle FILE", as a file manager starts it), or an empty string. --help and
// --version print and end the program here; more than one picture is a usage error (status 2).
QString PictureArgument(const QApplication& application) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Quoddle: ring sets and text pictures of picture files."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("a picture to open at start"),
                               QStringLiteral("[FILE]"));
  parser.process(application);
  const QStringList pictures = parser.positionalArguments();
  if (pictures.size() > 1) {
    (void)std::fprintf(stderr, "quoddle: one picture at most, not %lld\n", static_cast<long long>(pictures.size()));
    std::exit(2);
  }
  return pictures.isEmpty() ? QString() : pictures.front();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // A plug-in's crash or exit() ends the process at once: the temporaries of outputs being written go first.
  quoddle::SetFatalSignalCleanup(&quoddle::RemoveTemporaries);
  QApplication::setApplicationName(quoddle::kApplicationTitle);
  QApplication::setApplicationVersion(QStringLiteral(QUODDLE_VERSION));
  const QString picture = PictureArgument(application);
  quoddle::TQtDialogHost dialogs;
  std::unique_ptr<quoddle::TAsciiMainForm> form;
  try {
    form = std::make_unique<quoddle::TAsciiMainForm>(dialogs);
  } catch (const std::exception& failure) {
    // A start-up failure is shown like any other, and the program reports it in its exit status.
    dialogs.ShowFailure(QString::fromStdString(quoddle::PrintableName(failure.what())), nullptr);
    return 1;
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    form->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form->size(), screen->availableGeometry()));
  }
  form->show();
  if (!picture.isEmpty()) form->openFile(picture);
  return QApplication::exec();
}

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
#include "base/printable_text.h"
#include "decoding/memory_budget.h"
#include "files/ending_signals.h"
#include "files/standard_streams.h"

namespace {

// What the command line asks for: the picture to open at start ("quoddle FILE", as a file manager starts it), or an
// empty string, and the memory budget (0: the default).
struct Arguments {
  QString picture;
  uint64_t memoryBudget = 0;
  bool keepStoredColours = false;
};

// --help and --version print and end the program here; more than one picture, or a --max-memory that is no size, is a
// usage error (status 2).
Arguments ParseArguments(const QApplication& application) {
  QCommandLineParser parser;
  const QCommandLineOption maxMemory(
      QStringLiteral("max-memory"),
      QStringLiteral("The memory a picture's decode may hold (900M, 2G; default: what the machine can give)."),
      QStringLiteral("SIZE"));
  parser.addOption(maxMemory);
  const QCommandLineOption ignoreColourProfile(
      QStringLiteral("ignore-color-profile"),
      QStringLiteral("Keep each picture's samples as its file stores them, not converted into sRGB."));
  parser.addOption(ignoreColourProfile);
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
  Arguments arguments;
  if (!pictures.isEmpty()) arguments.picture = pictures.front();
  arguments.keepStoredColours = parser.isSet(ignoreColourProfile);
  if (parser.isSet(maxMemory)) {
    const std::optional<uint64_t> size = quoddle::ParseSize(parser.value(maxMemory).toStdString());
    if (!size) {
      (void)std::fputs("quoddle: --max-memory takes a size such as 900M or 2G\n", stderr);
      std::exit(2);
    }
    arguments.memoryBudget = *size;
  }
  return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before Qt opens anything: a closed standard stream would otherwise be the next file opened.
  if (!quoddle::FillClosedStandardStreams()) {
    (void)std::fputs("quoddle: cannot open /dev/null in place of a closed standard stream\n", stderr);
    return 1;
  }
  // Ctrl+C, a closed terminal, kill: a save under way leaves neither its temporary nor a half-written file.
  (void)quoddle::CatchEndingSignals(quoddle::RemoveTemporariesAndEnd);
  QApplication application(argc, argv);
  QApplication::setApplicationName(quoddle::kApplicationTitle);
  QApplication::setApplicationVersion(QStringLiteral(QUODDLE_VERSION));
  const Arguments arguments = ParseArguments(application);
  quoddle::QtDialogHost dialogs;
  std::unique_ptr<quoddle::TAsciiMainForm> form;
  try {
    form = std::make_unique<quoddle::TAsciiMainForm>(dialogs, std::nullopt, nullptr, arguments.memoryBudget);
    form->KeepStoredColours(arguments.keepStoredColours);
  } catch (const std::exception& failure) {
    // A start-up failure is shown like any other, and the program reports it in its exit status.
    dialogs.ShowFailure(QString::fromStdString(quoddle::PrintableName(failure.what())), nullptr);
    return 1;
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    form->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form->size(), screen->availableGeometry()));
  }
  form->show();
  if (!arguments.picture.isEmpty()) form->openFile(arguments.picture);
  return QApplication::exec();
}

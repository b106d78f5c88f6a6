// The main window's construction, its five handlers and the exception display around them.
#include "app/main_form.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontDialog>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>

#include "app/image_view.h"
#include "app/window_font.h"
#include "base/printable_text.h"
#include "input/open_filter.h"
#include "input/search_folders.h"
#include "ring/ring_file.h"
#include "textpic/html_picture.h"
#include "textpic/text_file.h"
#include "textpic/text_picture.h"

namespace quoddle {

TAsciiMainForm* AsciiMainForm = nullptr;

namespace {

const QSize kButtonSize(90, 24);
const QSize kClientSize(323, 236);

}  // namespace

namespace {

// The plug-ins the decoding process found, or none when it cannot be started (every picture but a bitmap then fails
// with the reason).
std::unique_ptr<TSPIs> FoundPlugins(DecoderProcess& decoder, const std::vector<PluginSearchFolder>& folders) {
  try {
    return std::make_unique<TSPIs>(decoder.Catalogue());
  } catch (const Error&) {
    return std::make_unique<TSPIs>(PluginCatalogue{folders, {}, {}});
  }
}

}  // namespace

TAsciiMainForm::TAsciiMainForm(DialogHost& dialogs, std::optional<std::vector<PluginSearchFolder>> pluginFolders,
                               QWidget* parent, uint64_t memoryBudget)
    : QMainWindow(parent), dialogs_(dialogs) {
  // The components first; the decoding process searches for plug-ins while they are made.
  FontDialog = new QFontDialog(this);
  std::vector<PluginSearchFolder> folders = pluginFolders ? std::move(*pluginFolders) : DefaultSearchFolders();
  Decoder = std::make_unique<DecoderProcess>(DecoderSettings{DecoderProgram(), folders});
  try {
    Decoder->Start();
  } catch (const Error&) {
    // Told, with the picture's name, by the first picture that needs the process.
  }
  createComponents();
  applyFormSettings();
  TextColumns = kTextColumns;
  WorkBitmap = std::make_unique<Picture>();
  SourcePicture = std::make_unique<TSPIBitmap>();
  SourcePicture->ReadThrough(Decoder.get());
  memoryBudget_ =
      std::make_unique<MemoryBudget>(memoryBudget != 0 ? memoryBudget : DefaultMemoryBudget(), kWindowBytes);
  GrayChars = MakeGrayChars();
  SPIs = FoundPlugins(*Decoder, folders);
  OpenDialog->Filter = QString::fromStdString(BuildOpenFilter(*SPIs));
  if (AsciiMainForm == nullptr) AsciiMainForm = this;
}

TAsciiMainForm::~TAsciiMainForm() {
  if (AsciiMainForm == this) AsciiMainForm = nullptr;
}

void TAsciiMainForm::createComponents() {
  OpenDialog = std::make_unique<FileDialog>(FileDialog::Kind::kOpen, QString(), QString(), QString());
  SaveDialog = std::make_unique<FileDialog>(FileDialog::Kind::kSave, QStringLiteral("SaveRingFile"),
                                             QStringLiteral("Ring File (*.rin)|*.rin"), QStringLiteral("rin"));
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  Image1 = new ImageView;
  Image1->setObjectName(QStringLiteral("Image1"));
  ScrollBox1->setWidget(Image1);
  ScrollBox1->setWidgetResizable(false);
  setCentralWidget(ScrollBox1);
  Toolbar971 = new QToolBar(QStringLiteral("Toolbar971"), this);
  Toolbar971->setObjectName(QStringLiteral("Toolbar971"));
  Toolbar971->setMovable(true);
  Toolbar971->setFloatable(true);
  Toolbar971->layout()->setSpacing(0);
  addToolBar(Dock971.area, Toolbar971);
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  createActions();
  SaveTextDialog = std::make_unique<FileDialog>(FileDialog::Kind::kSave, QStringLiteral("SaveTextFile"),
                                                 QStringLiteral("TextFile|*.txt"), QStringLiteral("txt"));
  SaveHtmlDialog = std::make_unique<FileDialog>(FileDialog::Kind::kSave, QStringLiteral("SaveToHTML_File"),
                                                 QStringLiteral("HTML File|*.html"), QStringLiteral("html"));
}

void TAsciiMainForm::createActions() {
  OpenButton = addButton(QStringLiteral("OpenFile"), "OpenButton", &TAsciiMainForm::OpenButtonClick);
  SaveButton = addButton(QStringLiteral("SaveFile"), "SaveButton", &TAsciiMainForm::Bitmap1Click);
  Image2Ascii = addButton(QStringLiteral("Resize"), "Image2Ascii", &TAsciiMainForm::Image2AsciiClick);
  Bitmap1 = addMenuEntry(QStringLiteral("BitmapFile"), "Bitmap1", &TAsciiMainForm::Bitmap1Click);
  TextFile1 = addMenuEntry(QStringLiteral("TextFile"), "TextFile1", &TAsciiMainForm::TextFile1Click);
  HtmlFile1 = addMenuEntry(QStringLiteral("HtmlFile"), "HtmlFile1", &TAsciiMainForm::HtmlFile1Click);
  openShortcut_ = addShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), OpenButton);
  resizeShortcut_ = addShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), Image2Ascii);
  saveShortcut_ = addShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), SaveButton);
  // Ctrl+Q closes the window, as its close box does.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setContext(Qt::ApplicationShortcut);
  connect(quit, &QShortcut::activated, this, &QWidget::close);
  updateActions();
}

QShortcut* TAsciiMainForm::addShortcut(const QKeySequence& keys, QToolButton* button) {
  // Application-wide, so the keys still work while the toolbar floats in a window of its own; a modal dialog
  // shadows them.
  auto* shortcut = new QShortcut(keys, this);
  shortcut->setContext(Qt::ApplicationShortcut);
  connect(shortcut, &QShortcut::activated, button, &QToolButton::click);
  return shortcut;
}

QToolButton* TAsciiMainForm::addButton(const QString& caption, const char* name, void (TAsciiMainForm::*handler)()) {
  auto* button = new QToolButton(Toolbar971);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setFixedSize(kButtonSize);
  connect(button, &QToolButton::clicked, this, [this, handler] { run(handler); });
  Toolbar971->addWidget(button);
  return button;
}

QAction* TAsciiMainForm::addMenuEntry(const QString& caption, const char* name, void (TAsciiMainForm::*handler)()) {
  QAction* action = PopupMenu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  connect(action, &QAction::triggered, this, [this, handler] { run(handler); });
  return action;
}

void TAsciiMainForm::updateActions() {
  // OpenFile and the three popup entries are enabled from the start and never disabled.
  OpenButton->setEnabled(true);
  Image2Ascii->setEnabled(state_.opened);
  SaveButton->setEnabled(state_.ringBuilt);
  openShortcut_->setEnabled(OpenButton->isEnabled());
  resizeShortcut_->setEnabled(Image2Ascii->isEnabled());
  saveShortcut_->setEnabled(SaveButton->isEnabled());
  for (QAction* entry : {Bitmap1, TextFile1, HtmlFile1}) entry->setEnabled(true);
  switch (state_.report) {
    case SaveReport::kNone: setWindowTitle(kProductCaption); break;
    case SaveReport::kWritten: setWindowTitle(QStringLiteral("WRITE!")); break;
    case SaveReport::kNotOpened: setWindowTitle(QStringLiteral("NOT OPEN!")); break;
    case SaveReport::kWriteError: setWindowTitle(QStringLiteral("WRITE ERROR!")); break;
  }
}

void TAsciiMainForm::applyFormSettings() {
  setFont(WindowFont());
  FontDialog->setCurrentFont(font());
  setAcceptDrops(false);
  resize(kClientSize);
}

void TAsciiMainForm::run(void (TAsciiMainForm::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& failure) {
    dialogs_.ShowFailure(QString::fromStdString(PrintableName(failure.what())), this);
  } catch (...) {
    dialogs_.ShowFailure(QStringLiteral("An unknown failure ended the command."), this);
  }
}

void TAsciiMainForm::contextMenuEvent(QContextMenuEvent* event) {
  // The popup menu opens over the dock (the band above the picture view, whatever toolbar sits in it), over the
  // picture view, and with the context-menu key, so it stays at hand while the toolbar floats.
  PopupMenu->exec(event->globalPos());
  event->accept();
}

QMenu* TAsciiMainForm::createPopupMenu() { return nullptr; }

void TAsciiMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

void TAsciiMainForm::FormClose() {
  WorkBitmap.reset();
  SourcePicture.reset();
}

void TAsciiMainForm::OpenButtonClick() {
  if (!dialogs_.Execute(*OpenDialog, this)) return;
  openChosenFile();
}

void TAsciiMainForm::openFile(const QString& path) {
  OpenDialog->FileName = QFileInfo(path).absoluteFilePath();  // offered again by the next open dialog
  run(&TAsciiMainForm::openChosenFile);
}

void TAsciiMainForm::openChosenFile() {
  std::exception_ptr failure;
  try {
    const std::string path = OpenDialog->FileName.toStdString();
    BudgetAdmission admission(*memoryBudget_);
    // A colour profile refused is not the picture's failure: it is read as sRGB, and the line on stderr says so.
    const auto warn = [](const std::string& warning) {
      (void)std::fprintf(stderr, "quoddle: %s\n", PrintableName(warning).c_str());
    };
    SourcePicture->LoadFromFile(path, {.keepStoredOrientation = false,
                                       .memory = &admission,
                                       .keepStoredColours = keepStoredColours_,
                                       .warn = warn});
    SourceFileName = QFileInfo(OpenDialog->FileName).fileName();
    openedFiles_.Clear();
    openedFiles_.AddInput(path, "picture");
    Image1->SetPicture(*SourcePicture);
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever the load did, Resize becomes available and the product caption returns; then a failure is shown.
  state_.opened = true;
  state_.report = SaveReport::kNone;
  updateActions();
  if (failure) std::rethrow_exception(failure);
}

OutputFile TAsciiMainForm::ChosenOutput(const QString& fileName) const {
  return {fileName.toStdString(), OutputNaming::kChosen, &openedFiles_};
}

void TAsciiMainForm::Image2AsciiClick() {
  *WorkBitmap = BuildRingSet(*SourcePicture, RingData);
  Image1->SetPicture(*WorkBitmap);
  state_.ringBuilt = true;
  updateActions();
}

void TAsciiMainForm::Bitmap1Click() {
  if (!dialogs_.Execute(*SaveDialog, this)) return;
  switch (WriteRingFile(ChosenOutput(SaveDialog->FileName), RingData).result) {
    case RingFileResult::kWritten: state_.report = SaveReport::kWritten; break;
    case RingFileResult::kRefused:
    case RingFileResult::kNotOpened: state_.report = SaveReport::kNotOpened; break;
    case RingFileResult::kWriteFailed: state_.report = SaveReport::kWriteError; break;
  }
  updateActions();
}

namespace {

// Releases the window's TextLines however an export ends.
struct TextLinesRelease {
  std::unique_ptr<std::vector<std::string>>& lines;
  ~TextLinesRelease() { lines.reset(); }
};

}  // namespace

void TAsciiMainForm::exportTextPicture(FileDialog& dialog,
                                       std::string (*page)(const std::string&, const TextPicture&)) {
  TextLines = std::make_unique<std::vector<std::string>>();
  const TextLinesRelease release{TextLines};
  const TextPicture text = MakeTextPicture(*SourcePicture, GrayChars, TextColumns);
  TextRows = text.cells.height();
  *TextLines = text.lines;
  *WorkBitmap = text.cells;
  if (!dialogs_.Execute(dialog, this)) return;
  WriteTextFile(ChosenOutput(dialog.FileName), page(SourceFileName.toStdString(), text));
}

void TAsciiMainForm::TextFile1Click() {
  exportTextPicture(*SaveTextDialog, [](const std::string&, const TextPicture& text) { return JoinLines(text.lines); });
}

// The text picture as an HTML page, titled with the picture's file name, each character in its cell's colour.
void TAsciiMainForm::HtmlFile1Click() {
  exportTextPicture(*SaveHtmlDialog,
                    [](const std::string& title, const TextPicture& text) { return MakeHtmlPage(title, text); });
}

}  // namespace quoddle

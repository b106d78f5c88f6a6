// The main window's construction, its five handlers and the exception display around them.
#include "app/main_form.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QLayout>
#include <QMenu>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>

#include "app/image_view.h"
#include "app/window_font.h"
#include "input/open_filter.h"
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

TAsciiMainForm::TAsciiMainForm(TDialogHost& dialogs, std::optional<std::vector<TSPISearchFolder>> pluginFolders,
                               QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs) {
  // The components first; the plug-in list searches while they are made.
  FontDialog = new QFontDialog(this);
  SPIs = pluginFolders ? std::make_unique<TSPIs>(std::move(*pluginFolders)) : std::make_unique<TSPIs>();
  CreateComponents();
  ApplyFormSettings();
  TextColumns = kTextColumns;
  WorkBitmap = std::make_unique<Picture>();
  SourcePicture = std::make_unique<TSPIBitmap>();
  GrayChars = MakeGrayChars();
  OpenDialog->Filter = QString::fromStdString(BuildOpenFilter(*SPIs));
  if (AsciiMainForm == nullptr) AsciiMainForm = this;
}

TAsciiMainForm::~TAsciiMainForm() {
  if (AsciiMainForm == this) AsciiMainForm = nullptr;
}

void TAsciiMainForm::CreateComponents() {
  OpenDialog = std::make_unique<TFileDialog>(TFileDialog::Kind::kOpen, QString(), QString(), QString());
  SaveDialog = std::make_unique<TFileDialog>(TFileDialog::Kind::kSave, QStringLiteral("SaveRingFile"),
                                             QStringLiteral("Ring File (*.rin)|*.rin"), QStringLiteral("rin"));
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  Image1 = new TImageView;
  Image1->setObjectName(QStringLiteral("Image1"));
  ScrollBox1->setWidget(Image1);
  ScrollBox1->setWidgetResizable(false);
  setCentralWidget(ScrollBox1);
  CreateToolbar();
  CreatePopupMenu();
  SaveTextDialog = std::make_unique<TFileDialog>(TFileDialog::Kind::kSave, QStringLiteral("SaveTextFile"),
                                                 QStringLiteral("TextFile|*.txt"), QStringLiteral("txt"));
  SaveHtmlDialog = std::make_unique<TFileDialog>(TFileDialog::Kind::kSave, QStringLiteral("SaveToHTML_File"),
                                                 QStringLiteral("HTML File|*.html"), QStringLiteral("html"));
}

QToolButton* TAsciiMainForm::AddButton(const QString& caption, const char* name, void (TAsciiMainForm::*handler)()) {
  auto* button = new QToolButton(Toolbar971);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setFixedSize(kButtonSize);
  connect(button, &QToolButton::clicked, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  Toolbar971->addWidget(button);
  return button;
}

void TAsciiMainForm::CreateToolbar() {
  Toolbar971 = new QToolBar(QStringLiteral("Toolbar971"), this);
  Toolbar971->setObjectName(QStringLiteral("Toolbar971"));
  Toolbar971->setMovable(true);
  Toolbar971->setFloatable(true);
  Toolbar971->layout()->setSpacing(0);
  addToolBar(Dock971.area, Toolbar971);
  OpenButton = AddButton(QStringLiteral("OpenFile"), "OpenButton", &TAsciiMainForm::OpenButtonClick);
  SaveButton = AddButton(QStringLiteral("SaveFile"), "SaveButton", &TAsciiMainForm::Bitmap1Click);
  Image2Ascii = AddButton(QStringLiteral("Resize"), "Image2Ascii", &TAsciiMainForm::Image2AsciiClick);
  SaveButton->setEnabled(false);
  Image2Ascii->setEnabled(false);
}

void TAsciiMainForm::CreatePopupMenu() {
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  const auto entry = [this](const QString& caption, const char* name) {
    QAction* action = PopupMenu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  Bitmap1 = entry(QStringLiteral("BitmapFile"), "Bitmap1");
  TextFile1 = entry(QStringLiteral("TextFile"), "TextFile1");
  HtmlFile1 = entry(QStringLiteral("HtmlFile"), "HtmlFile1");
  connect(Bitmap1, &QAction::triggered, this, [this] { Run([this] { Bitmap1Click(); }); });
  connect(TextFile1, &QAction::triggered, this, [this] { Run([this] { TextFile1Click(); }); });
  connect(HtmlFile1, &QAction::triggered, this, [this] { Run([this] { HtmlFile1Click(); }); });
}

void TAsciiMainForm::ApplyFormSettings() {
  setWindowTitle(kProductCaption);
  setFont(WindowFont());
  FontDialog->setCurrentFont(font());
  setAcceptDrops(false);
  resize(kClientSize);
}

void TAsciiMainForm::Run(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    dialogs_.ShowFailure(QString::fromUtf8(failure.what()), this);
  } catch (...) {
    dialogs_.ShowFailure(QStringLiteral("An unknown failure ended the command."), this);
  }
}

void TAsciiMainForm::contextMenuEvent(QContextMenuEvent* event) {
  // The popup menu belongs to the dock: the band above the picture view, whatever toolbar sits in it.
  if (event->pos().y() < centralWidget()->geometry().top()) {
    PopupMenu->exec(event->globalPos());
    event->accept();
    return;
  }
  QMainWindow::contextMenuEvent(event);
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
  std::exception_ptr failure;
  try {
    const std::string path = OpenDialog->FileName.toStdString();
    SourcePicture->LoadFromFile(path);
    SourceFileName = QFileInfo(OpenDialog->FileName).fileName();
    openedFiles_.Clear();
    openedFiles_.AddInput(path, "picture");
    Image1->SetPicture(*SourcePicture);
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever the load did, Resize becomes available and the product caption returns; then a failure is shown.
  Image2Ascii->setEnabled(true);
  setWindowTitle(kProductCaption);
  if (failure) std::rethrow_exception(failure);
}

OutputFile TAsciiMainForm::ChosenOutput(const QString& fileName) const {
  return {fileName.toStdString(), OutputNaming::kChosen, &openedFiles_};
}

void TAsciiMainForm::Image2AsciiClick() {
  *WorkBitmap = BuildRingSet(*SourcePicture, RingData);
  Image1->SetPicture(*WorkBitmap);
  SaveButton->setEnabled(true);
}

void TAsciiMainForm::Bitmap1Click() {
  if (!dialogs_.Execute(*SaveDialog, this)) return;
  switch (WriteRingFile(ChosenOutput(SaveDialog->FileName), RingData).result) {
    case RingFileResult::kWritten: setWindowTitle(QStringLiteral("WRITE!")); break;
    case RingFileResult::kRefused:
    case RingFileResult::kNotOpened: setWindowTitle(QStringLiteral("NOT OPEN!")); break;
    case RingFileResult::kWriteFailed: setWindowTitle(QStringLiteral("WRITE ERROR!")); break;
  }
}

namespace {

// Releases the window's TextLines however an export ends.
struct TextLinesRelease {
  std::unique_ptr<std::vector<std::string>>& lines;
  ~TextLinesRelease() { lines.reset(); }
};

}  // namespace

void TAsciiMainForm::MakeTextPicture() {
  TextRows = TextRowCount(SourcePicture->width(), SourcePicture->height(), TextColumns);
  WorkBitmap->setWidth(TextColumns);
  WorkBitmap->setHeight(TextRows);
  StretchPicture(*SourcePicture, *WorkBitmap);
  *TextLines = TextLinesOf(*WorkBitmap, GrayChars);
}

void TAsciiMainForm::TextFile1Click() {
  TextLines = std::make_unique<std::vector<std::string>>();
  const TextLinesRelease release{TextLines};
  MakeTextPicture();
  if (!dialogs_.Execute(*SaveTextDialog, this)) return;
  SaveTextLines(ChosenOutput(SaveTextDialog->FileName), *TextLines);
}

// The text picture as an HTML page, each character in its cell's colour; like TextFile, it leaves the ring set,
// the view and the caption alone.
void TAsciiMainForm::HtmlFile1Click() {
  TextLines = std::make_unique<std::vector<std::string>>();
  const TextLinesRelease release{TextLines};
  MakeTextPicture();
  if (!dialogs_.Execute(*SaveHtmlDialog, this)) return;
  WriteTextFile(ChosenOutput(SaveHtmlDialog->FileName),
                MakeHtmlPage(SourceFileName.toStdString(), *WorkBitmap, *TextLines));
}

}  // namespace quoddle

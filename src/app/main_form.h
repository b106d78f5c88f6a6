// The main window: a toolbar with OpenFile, SaveFile and Resize, a popup menu over the dock with the exports, a
// scrolling view of the current picture, and the data the commands share. Each handler is a thin call into the
// engine and the picture input; failures reach one wrapper that shows them and leaves the window open.
#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "decoding/decoder_process.h"
#include "decoding/memory_budget.h"
#include "files/output_file.h"
#include "files/run_files.h"
#include "input/spi_bitmap.h"
#include "input/spis.h"
#include "picture/picture.h"
#include "ring/ring_set.h"
#include "textpic/gray_chars.h"
#include "textpic/text_picture.h"

class QFontDialog;
class QShortcut;
class QMenu;
class QAction;
class QScrollArea;
class QToolBar;
class QToolButton;

namespace quoddle {

class ImageView;

// The caption the window has at start and after every confirmed Open.
// NOLINTNEXTLINE(cert-err58-cpp): QStringLiteral's text is built at compile time; making the QString cannot throw.
inline const QString kProductCaption = QStringLiteral("Quoddle 0.1");

// Dock971: the top tool-bar area of the window, which carries the popup menu.
struct TDock97 {
  Qt::ToolBarArea area = Qt::TopToolBarArea;
};

class TAsciiMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // `pluginFolders` chooses where the decoding process searches for plug-ins; without it, the installed places.
  // `memoryBudget` is what a picture's decode may hold (0: what the machine can give when the window opens).
  explicit TAsciiMainForm(DialogHost& dialogs,
                          std::optional<std::vector<PluginSearchFolder>> pluginFolders = std::nullopt,
                          QWidget* parent = nullptr, uint64_t memoryBudget = 0);
  ~TAsciiMainForm() override;

  // Whether pictures opened from now on keep their samples as stored, whatever their files say of their colours
  // (quoddle --ignore-color-profile), rather than come converted into sRGB.
  void KeepStoredColours(bool keep) { keepStoredColours_ = keep; }

  // The window's components, in the order of its form.
  QFontDialog* FontDialog = nullptr;
  std::unique_ptr<DecoderProcess> Decoder;  // reads every picture but a bitmap, in a process of its own
  std::unique_ptr<TSPIs> SPIs;
  std::unique_ptr<FileDialog> OpenDialog;
  std::unique_ptr<FileDialog> SaveDialog;
  QScrollArea* ScrollBox1 = nullptr;
  ImageView* Image1 = nullptr;
  TDock97 Dock971;
  QToolBar* Toolbar971 = nullptr;
  QToolButton* OpenButton = nullptr;
  QToolButton* SaveButton = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction* Bitmap1 = nullptr;
  QAction* TextFile1 = nullptr;
  QAction* HtmlFile1 = nullptr;
  QToolButton* Image2Ascii = nullptr;
  std::unique_ptr<FileDialog> SaveTextDialog;
  std::unique_ptr<FileDialog> SaveHtmlDialog;

  // The window's own data.
  std::unique_ptr<Picture> WorkBitmap;
  std::unique_ptr<TSPIBitmap> SourcePicture;
  GrayCharTable GrayChars{};
  int32_t TextColumns = 0;
  int32_t TextRows = 0;
  std::unique_ptr<std::vector<std::string>> TextLines;
  ::quoddle::RingData RingData{};
  // The file name of the picture in SourcePicture, which titles its HTML page.
  QString SourceFileName;

  // Qt's own menu of toolbars never shows: the dock's menu is PopupMenu.
  QMenu* createPopupMenu() override;

  // Opens `path` as if the user had chosen it in the open dialog (the program's FILE argument); a failure is shown
  // by the exception display.
  void openFile(const QString& path);

  // The handlers.
  void FormClose();
  void OpenButtonClick();
  void Image2AsciiClick();
  void Bitmap1Click();
  void TextFile1Click();
  void HtmlFile1Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // What the report in the caption says: the product caption, or the outcome of the last confirmed ring save.
  enum class SaveReport { kNone, kWritten, kNotOpened, kWriteError };
  // The window's state, from which updateActions() derives every enabled state and the caption.
  struct FormState {
    bool opened = false;     // an Open was confirmed: Resize is reachable from then on
    bool ringBuilt = false;  // a Resize completed: SaveFile is reachable from then on
    SaveReport report = SaveReport::kNone;
  };

  void createComponents();
  // The toolbar's buttons and the popup menu's entries, each wired to its handler through run(), and the keyboard
  // shortcuts of the buttons.
  void createActions();
  // The shortcut `keys` clicks `button`; updateActions() keeps it enabled exactly while the button is.
  QShortcut* addShortcut(const QKeySequence& keys, QToolButton* button);
  // A confirmed Open's work on the chosen OpenDialog->FileName.
  void openChosenFile();
  void applyFormSettings();
  // Sets every control's enabled state and the caption from state_.
  void updateActions();
  // Runs one command; a failure is shown by the exception display and the window keeps its state.
  void run(void (TAsciiMainForm::*handler)());
  // A text export: SourcePicture made into TextLines over WorkBitmap (TextRows set; a picture of width 0 is refused
  // before anything else), then `dialog`, then the file `page` makes of the text picture.
  void exportTextPicture(FileDialog& dialog, std::string (*page)(const std::string& title, const TextPicture& text));
  QToolButton* addButton(const QString& caption, const char* name, void (TAsciiMainForm::*handler)());
  QAction* addMenuEntry(const QString& caption, const char* name, void (TAsciiMainForm::*handler)());
  // A file the user chose in a save dialog: it may be anything but the picture that is open.
  OutputFile ChosenOutput(const QString& fileName) const;

  DialogHost& dialogs_;
  FormState state_;
  QShortcut* openShortcut_ = nullptr;    // Ctrl+O
  QShortcut* resizeShortcut_ = nullptr;  // Ctrl+R
  QShortcut* saveShortcut_ = nullptr;    // Ctrl+S
  RunFiles openedFiles_;  // the file SourcePicture was read from
  std::unique_ptr<MemoryBudget> memoryBudget_;
  bool keepStoredColours_ = false;
};

// The one main window of the program, set while it exists.
extern TAsciiMainForm* AsciiMainForm;

}  // namespace quoddle

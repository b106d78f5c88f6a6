// The main window through its handlers, with scripted dialogs: controls, enabling, captions and commands.
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/image_view.h"
#include "ring/ring_set.h"
#include "scripted_dialogs.h"
#include "support/file_size_limit.h"

namespace quoddle {
namespace {

namespace fs = std::filesystem;

// A photograph of 451 by 300 pixels; the picture sizes and the row count expected in the tests
// below follow from it.
const QString kBitmap = QStringLiteral(QUODDLE_TESTDATA_DIR "/photos/chelsea-rgb24.bmp");

// Each test drives a new window through its own buttons and menu entries. The answer to a dialog
// is queued before the click that runs it, and the handler has finished when click() or trigger()
// returns, so results are checked at once. With nothing queued, a dialog counts as cancelled.
// `dialogs_` is declared before `form_` and so outlives the window that uses it.
class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder; within
    // one process the tests run in turn, and TearDown empties the folder between them.
    folder_ = fs::temp_directory_path() / ("quoddle-window-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    form_ = std::make_unique<TAsciiMainForm>(dialogs_, std::vector<PluginSearchFolder>{});
  }
  void TearDown() override {
    form_.reset();
    fs::remove_all(folder_);
  }
  QString Path(const char* name) const { return QString::fromStdString((folder_ / name).string()); }
  // Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
  // string, not a failure, so a comparison of two files needs some check that there was content.
  static std::string Read(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Open(const QString& path) {
    dialogs_.Answer(path);
    form_->OpenButton->click();
  }
  // Saves the ring set by whichever route is open. The button is disabled until a resize, and
  // click() on a disabled button does nothing, which would leave the answer queued for the next
  // dialog; the menu entry works from the start.
  void Save(const QString& path) {
    dialogs_.Answer(path);
    form_->SaveButton->isEnabled() ? form_->SaveButton->click() : form_->Bitmap1->trigger();
  }

  test::ScriptedDialogs dialogs_;
  std::unique_ptr<TAsciiMainForm> form_;
  fs::path folder_;
};

TEST_F(MainForm, StartState) {
  TAsciiMainForm& form = *form_;
  EXPECT_EQ(form.windowTitle(), "Quoddle 0.1");
  const struct {
    QToolButton* button;
    const char* caption;
    bool enabled;
  } buttons[] = {{form.OpenButton, "OpenFile", true}, {form.SaveButton, "SaveFile", false},
                 {form.Image2Ascii, "Resize", false}};
  for (const auto& b : buttons) {
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->isEnabled(), b.enabled) << b.caption;
    EXPECT_EQ(b.button->size(), QSize(90, 24)) << b.caption;
    EXPECT_EQ(b.button->parent(), form.Toolbar971);
  }
  const QList<QAction*> entries = form.PopupMenu->actions();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0]->text(), "BitmapFile");
  EXPECT_EQ(entries[1]->text(), "TextFile");
  EXPECT_EQ(entries[2]->text(), "HtmlFile");
  // Unlike the SaveFile button, the menu entries are enabled before any picture is open, so their
  // handlers must cope with an empty source.
  for (QAction* entry : entries) EXPECT_TRUE(entry->isEnabled());
  EXPECT_TRUE(form.Toolbar971->isMovable());
  EXPECT_TRUE(form.Toolbar971->isFloatable());
  EXPECT_EQ(form.toolBarArea(form.Toolbar971), Qt::TopToolBarArea);
  EXPECT_EQ(form.size(), QSize(323, 236));
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_EQ(form.FontDialog->currentFont().family(), form.font().family());
  EXPECT_FALSE(form.FontDialog->isVisible());
  EXPECT_EQ(form.TextColumns, 80);
  EXPECT_TRUE(form.SourcePicture->empty());
  EXPECT_TRUE(form.WorkBitmap->empty());
  for (uint8_t byte : form.RingData) ASSERT_EQ(byte, 0);
}

TEST_F(MainForm, DialogSettings) {
  const struct {
    FileDialog* dialog;
    const char* title;
    // Captions and masks alternate, split by bars: "TextFile|*.txt" is one pair, and the open
    // dialog's filter holds two.
    const char* filter;
    const char* extension;
  } dialogs[] = {
      {form_->SaveDialog.get(), "SaveRingFile", "Ring File (*.rin)|*.rin", "rin"},
      {form_->SaveTextDialog.get(), "SaveTextFile", "TextFile|*.txt", "txt"},
      {form_->SaveHtmlDialog.get(), "SaveToHTML_File", "HTML File|*.html", "html"},
  };
  for (const auto& d : dialogs) {
    EXPECT_EQ(d.dialog->Title, d.title);
    EXPECT_EQ(d.dialog->Filter, d.filter);
    EXPECT_EQ(d.dialog->DefaultExt, d.extension);
    EXPECT_EQ(d.dialog->kind, FileDialog::Kind::kSave);
  }
  EXPECT_EQ(form_->OpenDialog->kind, FileDialog::Kind::kOpen);
  EXPECT_EQ(form_->OpenDialog->Filter, "All(*.*)|*.*|WindowsBitmap (*.bmp)|*.bmp");
}

TEST_F(MainForm, CancelledOpenChangesNothing) {
  dialogs_.Answer(std::nullopt);
  form_->OpenButton->click();
  EXPECT_FALSE(form_->Image2Ascii->isEnabled());
  EXPECT_EQ(form_->windowTitle(), "Quoddle 0.1");
  EXPECT_TRUE(dialogs_.failures.empty());
}

TEST_F(MainForm, ConfirmedOpenLoadsAndShowsThePicture) {
  Open(kBitmap);
  EXPECT_TRUE(form_->Image2Ascii->isEnabled());
  EXPECT_EQ(form_->SourcePicture->width(), 451);
  EXPECT_EQ(form_->SourcePicture->height(), 300);
  EXPECT_EQ(form_->Image1->size(), QSize(451, 300));
  EXPECT_TRUE(dialogs_.failures.empty());
}

TEST_F(MainForm, FailedLoadIsShownAndKeepsTheEarlierPicture) {
  Open(kBitmap);
  // The folder "missing" is never made, so this save fails and changes the caption. Without it the
  // caption would still be the starting one, and the check after the failed open could not show
  // that opening resets it.
  Save(Path("missing/x.rin"));
  ASSERT_EQ(form_->windowTitle(), "NOT OPEN!");
  const QString missing = Path("no-such-picture.bmp");
  Open(missing);
  EXPECT_TRUE(form_->Image2Ascii->isEnabled());
  EXPECT_EQ(form_->windowTitle(), "Quoddle 0.1");
  ASSERT_EQ(dialogs_.failures.size(), 1u);
  EXPECT_TRUE(dialogs_.failures[0].contains(missing)) << dialogs_.failures[0].toStdString();
  EXPECT_EQ(form_->SourcePicture->width(), 451);
  EXPECT_EQ(form_->Image1->size(), QSize(451, 300));
}

TEST_F(MainForm, FailedFirstOpenStillEnablesResize) {
  Open(Path("nothing.bmp"));
  // Resize is enabled even though nothing was loaded; the test of a resize on an empty source gets
  // there by this route.
  EXPECT_TRUE(form_->Image2Ascii->isEnabled());
  EXPECT_EQ(dialogs_.failures.size(), 1u);
}

TEST_F(MainForm, CaptionSequence) {
  // No picture is open and no resize was made, so this goes through the menu entry and writes the
  // ring set as it stands.
  Save(Path("a.rin"));
  EXPECT_EQ(form_->windowTitle(), "WRITE!");
  Open(kBitmap);
  EXPECT_EQ(form_->windowTitle(), "Quoddle 0.1");
  Save(Path("missing/b.rin"));
  EXPECT_EQ(form_->windowTitle(), "NOT OPEN!");
  dialogs_.Answer(std::nullopt);
  form_->Bitmap1->trigger();
  EXPECT_EQ(form_->windowTitle(), "NOT OPEN!");
  Save("/dev/full");  // a device is never written
  EXPECT_EQ(form_->windowTitle(), "NOT OPEN!");
  // Files cannot grow past 1,000 bytes in the child, as on a disk that fills up.
  const int status = test::WithFileSizeLimit(1000, [&] {
    Save(Path("cut.rin"));
    return form_->windowTitle() == "WRITE ERROR!" ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(folder_ / "cut.rin"));
}

TEST_F(MainForm, NoExportLandsOnTheOpenPicture) {
  const QString photo = Path("photo.bmp");
  fs::copy_file(kBitmap.toStdString(), photo.toStdString());
  // A hard link is a second name for the same file, so comparing paths would not reveal that the
  // text export is aimed at the open picture.
  fs::create_hard_link(photo.toStdString(), (folder_ / "linked.txt").string());
  const std::string before = Read(photo);
  Open(photo);
  Save(photo);
  EXPECT_EQ(form_->windowTitle(), "NOT OPEN!");
  dialogs_.Answer(Path("linked.txt"));
  form_->TextFile1->trigger();
  dialogs_.Answer(photo);
  form_->HtmlFile1->trigger();
  // Two, not three: a refused ring file is reported in the caption, while the text and HTML
  // exports report through the dialog host. The first failure is thus the one for the linked name.
  ASSERT_EQ(dialogs_.failures.size(), 2u);
  EXPECT_TRUE(dialogs_.failures[0].contains("it is the picture")) << dialogs_.failures[0].toStdString();
  EXPECT_EQ(Read(photo), before);
}

TEST_F(MainForm, BitmapFileBeforeAnyResizeWritesZeroBytes) {
  Save(Path("zero.rin"));
  // The array starts zeroed and is written whole, so the file has its full size even before a
  // resize.
  EXPECT_EQ(Read(Path("zero.rin")), std::string(kRingDataSize, '\0'));
  EXPECT_EQ(dialogs_.asked.back(), "SaveRingFile");
}

TEST_F(MainForm, ResizeBuildsTheRingSetShowsTheLastRenditionAndEnablesSave) {
  Open(kBitmap);
  form_->Image2Ascii->click();
  EXPECT_TRUE(form_->SaveButton->isEnabled());
  EXPECT_EQ(form_->Image1->size(), QSize(65, 65));
  EXPECT_EQ(form_->WorkBitmap->width(), 65);
  // The expected set is built straight from the loaded picture, apart from the window's handler;
  // the saved file must then be exactly those bytes, with nothing before or after them.
  RingData expected{};
  BuildRingSet(*form_->SourcePicture, expected);
  EXPECT_EQ(form_->RingData, expected);
  Save(Path("chelsea.rin"));
  EXPECT_EQ(Read(Path("chelsea.rin")), std::string(expected.begin(), expected.end()));
}

TEST_F(MainForm, ResizeOnAnEmptySourceShowsAFailureAndChangesNothing) {
  // The array starts as zeros, so a handler that cleared it would go unnoticed; sevens show any
  // write.
  form_->RingData.fill(7);
  Open(Path("empty.bmp"));  // a failed first open leaves the source empty and enables Resize
  // Drops the failure from the open, so that the one counted next belongs to the resize.
  dialogs_.failures.clear();
  form_->Image2Ascii->click();
  EXPECT_EQ(dialogs_.failures.size(), 1u);
  EXPECT_FALSE(form_->SaveButton->isEnabled());
  for (uint8_t byte : form_->RingData) ASSERT_EQ(byte, 7);
}

TEST_F(MainForm, TextFileWritesTheTextPicture) {
  Open(kBitmap);
  dialogs_.Answer(Path("chelsea.txt"));
  form_->TextFile1->trigger();
  // Integer division rounds down: 300 * 80 / 451 = 24000 / 451 gives 53 rows. Each row takes 82
  // bytes, two more than its 80 columns, so the file has 53 * 82 = 4,346 bytes.
  EXPECT_EQ(form_->TextRows, 300 * 80 / 451);
  EXPECT_EQ(Read(Path("chelsea.txt")).size(), static_cast<size_t>(form_->TextRows) * 82);
  EXPECT_EQ(form_->TextLines, nullptr);
  EXPECT_EQ(form_->Image1->size(), QSize(451, 300));  // the export leaves the view alone
}

TEST_F(MainForm, TextFileBeforeAnyPictureShowsAFailureAndNoDialog) {
  form_->TextFile1->trigger();
  EXPECT_EQ(dialogs_.failures.size(), 1u);
  // The missing picture is noticed before the user is asked for a file name.
  EXPECT_TRUE(dialogs_.asked.empty());
  EXPECT_EQ(form_->TextLines, nullptr);
}

TEST_F(MainForm, HtmlFileWritesTheSamePageAsTheBatchTool) {
  Open(kBitmap);
  // Resizing first gives the ring set and the view contents of their own, so an export that
  // rebuilt or redrew either would show in the checks at the end.
  form_->Image2Ascii->click();
  const ::quoddle::RingData ring = form_->RingData;
  dialogs_.Answer(Path("window.html"));
  form_->HtmlFile1->trigger();
  EXPECT_EQ(dialogs_.asked.back(), "SaveToHTML_File");
  EXPECT_TRUE(dialogs_.failures.empty());
  // The single quotes keep each path one argument in the shell, even with spaces in it.
  const std::string command = std::string("'" QUODDLE_BIN_DIR "/quoddle-cli' html '") + kBitmap.toStdString() +
                              "' -o '" + Path("batch.html").toStdString() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string page = Read(Path("window.html"));
  EXPECT_EQ(page, Read(Path("batch.html")));
  // Two unreadable files would compare equal as empty strings; finding the title proves that a
  // page was written. It is the picture's file name without its folder.
  EXPECT_NE(page.find("<title>chelsea-rgb24.bmp</title>"), std::string::npos);
  EXPECT_EQ(form_->RingData, ring);  // the export leaves the ring set, the view and the caption alone
  EXPECT_EQ(form_->Image1->size(), QSize(65, 65));
  EXPECT_EQ(form_->windowTitle(), "Quoddle 0.1");
  EXPECT_EQ(form_->TextLines, nullptr);
}

TEST_F(MainForm, HtmlFileBeforeAnyPictureOrCancelledWritesNothing) {
  form_->HtmlFile1->trigger();
  EXPECT_EQ(dialogs_.failures.size(), 1u);
  EXPECT_TRUE(dialogs_.asked.empty());
  Open(kBitmap);
  dialogs_.Answer(std::nullopt);
  form_->HtmlFile1->trigger();
  EXPECT_EQ(dialogs_.asked.back(), "SaveToHTML_File");
  // The cancelled dialog must not leave even an empty file behind.
  EXPECT_TRUE(fs::is_empty(folder_));
  dialogs_.Answer(Path("missing/x.html"));
  form_->HtmlFile1->trigger();
  ASSERT_EQ(dialogs_.failures.size(), 2u);
  EXPECT_TRUE(dialogs_.failures[1].contains(Path("missing/x.html")));
}

TEST_F(MainForm, ThePopupMenuOpensOverTheDockOverThePictureAndFromTheKeyboard) {
  form_->show();
  // Over the toolbar's button, over the bare band beside the toolbar, over the picture view, and the menu key.
  const struct {
    QWidget* target;
    QPoint at;
    QContextMenuEvent::Reason reason;
  } events[] = {{form_->OpenButton, QPoint(5, 5), QContextMenuEvent::Mouse},
                {form_.get(), QPoint(310, form_->centralWidget()->geometry().top() - 2), QContextMenuEvent::Mouse},
                {form_->ScrollBox1->viewport(), QPoint(20, 20), QContextMenuEvent::Mouse},
                {form_->ScrollBox1->viewport(), QPoint(0, 0), QContextMenuEvent::Keyboard}};
  for (const auto& e : events) {
    bool shown = false;
    // Queued before the event is sent, so it fires while the menu is up, whether sendEvent waits
    // in a loop of the menu's own or processEvents runs it afterwards. Closing the menu here is
    // what lets a waiting call return.
    QTimer::singleShot(0, form_.get(), [&] {
      shown = form_->PopupMenu->isVisible();
      form_->PopupMenu->close();
    });
    QContextMenuEvent event(e.reason, e.at, e.target->mapToGlobal(e.at));
    QApplication::sendEvent(e.target, &event);
    QApplication::processEvents();
    EXPECT_TRUE(shown) << e.target->objectName().toStdString() << ", reason " << e.reason;
  }
  // QMainWindow would otherwise offer its own menu for hiding toolbars on a right click there;
  // null turns that off.
  EXPECT_EQ(form_->createPopupMenu(), nullptr);
}

TEST_F(MainForm, EachShortcutWorksWhileItsButtonIsEnabled) {
  form_->show();
  // Shortcuts act only in the active window, and `press` sends its keys to whichever window that
  // is.
  QApplication::setActiveWindow(form_.get());
  const auto press = [](const QKeySequence& keys) {
    QTest::keySequence(QApplication::activeWindow(), keys);
    QApplication::processEvents();
  };
  press(QKeySequence(Qt::CTRL | Qt::Key_R));  // Resize is not enabled yet: nothing happens
  press(QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_TRUE(dialogs_.asked.empty());
  dialogs_.Answer(kBitmap);
  press(QKeySequence(Qt::CTRL | Qt::Key_O));
  ASSERT_EQ(dialogs_.asked.size(), 1u);  // the open dialog
  EXPECT_EQ(form_->SourcePicture->width(), 451);
  press(QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(form_->WorkBitmap->width(), 65);
  dialogs_.Answer(Path("keys.rin"));
  press(QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(form_->windowTitle(), "WRITE!");
  EXPECT_EQ(Read(Path("keys.rin")).size(), kRingDataSize);
  press(QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(MainForm, AFileNamedAtStartOpensAsIfChosenInTheDialog) {
  form_->openFile(kBitmap);
  EXPECT_EQ(form_->SourcePicture->width(), 451);
  EXPECT_TRUE(form_->Image2Ascii->isEnabled());
  EXPECT_EQ(form_->OpenDialog->FileName, kBitmap);  // the next open dialog offers it
  EXPECT_TRUE(dialogs_.asked.empty());
  // The name holds a raw escape byte and a bell byte. In the failure text each becomes four
  // visible characters, such as a backslash followed by x1b, so the expected string doubles its
  // backslashes.
  form_->openFile(Path("missing\x1b]0;title\x07.bmp"));
  ASSERT_EQ(dialogs_.failures.size(), 1u);
  EXPECT_TRUE(dialogs_.failures[0].contains(Path("missing") + "\\x1b]0;title\\x07.bmp"))  // names come escaped
      << dialogs_.failures[0].toStdString();
  EXPECT_EQ(form_->SourcePicture->width(), 451);
}

TEST_F(MainForm, ClosingTheWindowEndsTheProgramWithStatusZero) {
  form_->show();
  // The timer can fire only once exec() runs the event loop, so the close happens inside it;
  // closing the last window then ends the loop.
  QTimer::singleShot(0, form_.get(), [&] { form_->close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  // Closing releases both pictures while the window object itself lives on until TearDown.
  EXPECT_EQ(form_->WorkBitmap, nullptr);
  EXPECT_EQ(form_->SourcePicture, nullptr);
}

}  // namespace
}  // namespace quoddle

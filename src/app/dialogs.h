// The window's questions to its user: file dialogs and the failure display, behind one small interface so that
// tests answer them from a script and no modal dialog ever blocks.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace quoddle {

// A file dialog's settings and the answer it remembers: the file and the filter entry chosen last are offered
// again the next time it runs. `Filter` is a list of "description|mask" pairs joined by "|".
class FileDialog {
 public:
  enum class Kind { kOpen, kSave };

  FileDialog(Kind kind, QString title, QString filter, QString defaultExt)
      : kind(kind), Title(std::move(title)), Filter(std::move(filter)), DefaultExt(std::move(defaultExt)) {}

  // The filter as (description, masks) pairs; masks stay as written ("*.jpg;*.jpeg").
  QList<QStringList> FilterEntries() const;

  Kind kind;
  QString Title;
  QString Filter;
  QString DefaultExt;  // added to a typed name without an extension (save dialogs)
  QString FileName;    // the chosen file after a confirmed run
  int FilterIndex = 0;  // the chosen filter entry, from 0
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Runs `dialog`; true when the user confirmed, with its FileName and FilterIndex set.
  virtual bool Execute(FileDialog& dialog, QWidget* parent) = 0;
  // The exception display: a box titled with the application title, a stop icon, an OK button and `text`.
  virtual void ShowFailure(const QString& text, QWidget* parent) = 0;
};

// The application title, heading every message box.
// NOLINTNEXTLINE(cert-err58-cpp): QStringLiteral's text is built at compile time; making the QString cannot throw.
inline const QString kApplicationTitle = QStringLiteral("QuoddleFile");

}  // namespace quoddle

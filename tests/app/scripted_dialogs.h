// A dialog host that answers from a script and records every question and every failure shown.
#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "app/dialogs.h"

namespace quoddle::test {

class ScriptedDialogs : public DialogHost {
 public:
  // Queues the answer to the next file dialog: a path to confirm, or std::nullopt to cancel.
  void Answer(std::optional<QString> path) { answers_.push_back(std::move(path)); }

  bool Execute(FileDialog& dialog, QWidget*) override {
    asked.push_back(dialog.Title);
    if (answers_.empty()) return false;
    const std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    if (!answer) return false;
    dialog.FileName = *answer;
    return true;
  }

  void ShowFailure(const QString& text, QWidget*) override { failures.push_back(text); }

  std::vector<QString> asked;     // titles of the dialogs run, in order
  std::vector<QString> failures;  // texts of the failures shown, in order

 private:
  std::deque<std::optional<QString>> answers_;
};

}  // namespace quoddle::test

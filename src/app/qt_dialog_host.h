// The real dialogs: Qt's own file dialog and message box.
#pragma once

#include "app/dialogs.h"

namespace quoddle {

class QtDialogHost : public DialogHost {
 public:
  bool Execute(FileDialog& dialog, QWidget* parent) override;
  void ShowFailure(const QString& text, QWidget* parent) override;
};

}  // namespace quoddle

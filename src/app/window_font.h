// The window's font: a Japanese proportional gothic where one is installed, else the system sans, 12 px.
#pragma once

#include <QFont>

namespace quoddle {

QFont WindowFont();

}  // namespace quoddle

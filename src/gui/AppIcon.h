#pragma once
#include <QIcon>

namespace gui {

// The station's icon (the window, the tray and the about box), drawn rather than shipped as a file.
QIcon Halvor32Icon();

} // namespace gui

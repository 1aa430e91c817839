// Where the program's windows open.
#pragma once

class QWidget;

namespace pelidor::app {

// Moves `window` so that its outer frame is centred on the screen it is on (the primary
// screen when it has none yet).
void CentreOnScreen(QWidget& window);

}  // namespace pelidor::app

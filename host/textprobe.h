#pragma once

// For end-to-end tests, which read what the host shows without the X selection (any
// program on the display may take that over, and on a loaded machine it fails): when
// FEELEDGER_TEXT_PROBE names a file, each SIGUSR1 the host receives writes into it, as
// JSON, the text of the focused text box ("focused", null when no text box has the
// focus) and the title and text of every message box shown ("messageBoxes"). Without
// the variable nothing is installed.

namespace textprobe {

// Call once the application exists.
void installFromEnvironment();

} // namespace textprobe

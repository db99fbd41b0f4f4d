#pragma once
// An embedded entry as a GInputStream for the page scheme's answers.
#include <gio/gio.h>

#include "shell/asset_table.hpp"

namespace vistora {

// Takes `stream`. The stream is not pollable, so GIO's asynchronous reads,
// which the webview uses, decompress on its worker threads and never on the
// main loop's.
GInputStream* asset_input_stream(AssetStream stream);

}  // namespace vistora

#pragma once
// The window and renderers as the main loop and the hotkeys use them.
#include "gui/gui.h"
#include "video/render/render_ops.h"
#include "video/render/window.h"

// Everything of the X11 toolkit layer in one include: connection, atoms, windows, the event
// loop with key translation, monitors and the input records.
#pragma once

#include "vorntk_x11/atoms.hpp"
#include "vorntk_x11/connection.hpp"
#include "vorntk_x11/error.hpp"
#include "vorntk_x11/event_loop.hpp"
#include "vorntk_x11/input.hpp"
#include "vorntk_x11/keyboard.hpp"
#include "vorntk_x11/monitor.hpp"
#include "vorntk_x11/window.hpp"

#pragma once

#include "Orv.Database0.h"

// Tries a connection with AProperties on a thread of its own, with a connection of that thread
// (closed and freed there), while the calling thread waits in its event loop: timers, sockets and
// repaints go on, user input stays queued. Returns once the server has answered. An attempt that
// failed raises here the very error the connection raised, so its text is the connection's own.
void ProbeConnection(const TOrvDBConnectionProperties& AProperties);

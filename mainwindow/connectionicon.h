#pragma once

#include <QIcon>

// The state of one chat role at a glance.
enum class ConnectionIcon { Idle, Connecting, Connected, Failed, Listening };

// A small icon drawn for each state, told apart by shape as well as colour:
// a grey ring (idle), an amber ring with a gap (connecting), a green disc
// (connected), a red cross (failed), a blue ring round a dot (listening).
// Drawn at whatever size is asked, so it is sharp on any screen.
QIcon connectionIcon(ConnectionIcon state);

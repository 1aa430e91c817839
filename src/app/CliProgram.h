// pelidor-cli as the window runs it: for adding a saved image to the catalogue and for
// mounting an image as a folder, the window runs the command-line program rather than the
// same code in its own process, so that a slow database server or a file system being served
// never holds up the window, and what the command does is exactly what it does in a terminal.
#pragma once

#include <QString>
#include <QStringList>

namespace pelidor::app {

// The pelidor-cli beside the window's own program (where both are installed), else the first
// one on PATH; empty when there is none.
QString CliProgram();

// What a finished run of pelidor-cli said on standard error, for a message: its lines without
// the "pelidor-cli: " its messages start with; `fallback` when it said nothing.
QString CliErrorText(const QByteArray& standardError, const QString& fallback);

}  // namespace pelidor::app

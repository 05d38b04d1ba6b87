#pragma once

#include "basDebug.h"

#include <QString>

// Logs the exception being handled with the program's common error text ("Error #n: d in p") at
// ERROR through an object's log wrapper. Call it only inside a catch block.
void LogCaughtError(const StatusDisplayer& display, const QString& procedure);

// The description of the exception being handled, for a box that tells the user. Call it only inside
// a catch block.
QString CaughtDescription();

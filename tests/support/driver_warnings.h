#pragma once

#include <QtGlobal>

namespace orvanta::test {

// Qt's ODBC driver reports failures of close and clean-up only as warnings (a
// connection closed with a statement still open stays open on the server):
// in a test they are failures. Other messages go to standard error.
void failOnDriverWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Keeps the ODBC drivers mapped after the driver manager lets go of them, so
// the leak checker of the sanitizer build can name what they keep.
void keepDriversLoaded();

}  // namespace orvanta::test

/*
 * Turns the text of the window's Logboek box into one string per line, without empty lines and the
 * 22-character time stamps.
 */
#include "tests/app/window_fixture.h"

#include <QPlainTextEdit>

namespace orvanta::test {

std::vector<std::string> WindowUnderTest::logMessages() const
{
    std::vector<std::string> out;
    const QString all = window->findChild<QPlainTextEdit*>("Logboek")->toPlainText();
    for (const QString& line : all.split('\n', Qt::SkipEmptyParts))
        out.push_back(line.mid(22).toStdString());  // "dd-mm-yyyy hh:nn:ss - "
    return out;
}

}  // namespace orvanta::test

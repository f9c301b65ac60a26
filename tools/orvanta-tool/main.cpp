// orvanta-tool: the headless service (serve), the operator's commands and
// trial runs, and a seam for black-box tests; the commands live in
// orvanta_tool_commands.
#include <QCoreApplication>

#include <clocale>

#include "platform/console.h"
#include "tools/orvanta-tool/tool_commands.h"

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    orvanta::platform::plainLineEnds();
    // serve runs its event loop, a trial run's schedule its timers on it; the
    // others ask it for the program's folder.
    QCoreApplication app(argc, argv);
    return orvanta::tool::runToolCommand(orvanta::platform::commandLineWords(argc, argv));
}

#include "tools/orvanta-tool/link_choice.h"

#include "cli/command_line.h"
#include "tools/orvanta-tool/unit_option.h"

namespace orvanta::tool {

ChosenLink takeLinkChoice(std::vector<std::string>& args, const std::string& usage)
{
    ChosenLink chosen;
    int places = 0;
    if (const auto unit = takeUnitOption(args, false)) {
        chosen.files = unit->files();
        ++places;
    }
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--settings") {
            rest.push_back(args[i]);
            continue;
        }
        chosen.settingsGiven = cli::pathOf(cli::optionValue(args, i));
        chosen.files = shell::userLinkFiles(chosen.settingsGiven);
        ++places;
    }
    if (places > 1)
        throw cli::UsageError{"one of --settings, --instance and --service\n" + usage};
    if (places == 0)  // the window's own file, beside the program
        chosen.files = shell::userLinkFiles(shell::settingsFileBesideProgram());
    args = rest;
    return chosen;
}

}  // namespace orvanta::tool

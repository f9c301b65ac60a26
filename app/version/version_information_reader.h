#pragma once

#include <string>
#include <vector>

namespace orvanta::app {

// Reads the version resource of an executable into Name=Value lines.
class VersionInformationReader {
public:
    VersionInformationReader();
    virtual ~VersionInformationReader() = default;

    std::string FileName;

    const std::vector<std::string>& Infos() const { return infos_; }
    // 0 read completed (or not yet read); 1 no version information; 2 it is
    // 65527 bytes or larger; 3 reading it failed.
    int LastError() const { return lastError_; }

    virtual void Reset();
    virtual void Read();

    // The value of the line "name=..." in Infos; empty when there is none.
    std::string value(const std::string& name) const;

private:
    struct Table {
        std::vector<std::pair<std::string, std::string>> lines;
        std::string operator[](const std::string& key) const;  // key without regard to case
    };

    std::vector<std::string> infos_;
    int lastError_ = 0;
    bool debug_ = false, patched_ = false, preRelease_ = false, privateBuild_ = false, specialBuild_ = false;
    Table languages_, charSets_, operatingSystems_, windowSystems_, fileTypes_, driverSubtypes_, fontSubtypes_;
};

}  // namespace orvanta::app

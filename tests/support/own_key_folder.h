#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/user_account.h"
#include "tests/support/host_side.h"
#include "tests/support/temp_dir.h"

namespace orvanta::test {

// A test whose password key file lives in its own folder (keyFolderVariable()),
// which the tools it starts see too; no Secret Service.
class OwnKeyFolder : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* v = std::getenv(keyFolderVariable()))
            savedConfigHome_ = v;
        platform::setEnvironment(keyFolderVariable(), dir_.file("config").string());
        platform::unsetEnvironment("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override
    {
        if (savedConfigHome_)
            platform::setEnvironment(keyFolderVariable(), *savedConfigHome_);
        else
            platform::unsetEnvironment(keyFolderVariable());
    }

    TempDir dir_;

private:
    std::optional<std::string> savedConfigHome_;
};

}  // namespace orvanta::test

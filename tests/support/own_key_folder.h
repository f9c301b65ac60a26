#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace orvanta::test {

// A test whose password key file lives in its own folder (XDG_CONFIG_HOME),
// which the tools it starts see too; no Secret Service.
class OwnKeyFolder : public testing::Test {
protected:
    void SetUp() override
    {
        if (const char* v = std::getenv("XDG_CONFIG_HOME"))
            savedConfigHome_ = v;
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override
    {
        if (savedConfigHome_)
            setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    TempDir dir_;

private:
    std::optional<std::string> savedConfigHome_;
};

}  // namespace orvanta::test

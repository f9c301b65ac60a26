#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tests/support/test_databases.h"

namespace orvanta::bench {

// What every end-to-end benchmark sets first: a UTF-8 locale (the drivers
// convert text with it) and the tests' own ODBC configuration.
inline void setUpBenchProcess()
{
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    test::useTestOdbcConfig();
}

// The engine a benchmark's command line names ("sqlite", "postgresql",
// "mariadb"); nothing, and a line saying how to start it, when its test
// server is not running.
inline std::optional<test::Engine> benchEngine(const char* name)
{
    const test::Engine engine = !std::strcmp(name, "postgresql") ? test::Engine::PostgreSQL
                              : !std::strcmp(name, "mariadb")    ? test::Engine::MariaDB
                                                                 : test::Engine::SQLite;
    if (test::skipWithoutEngine(engine)) {
        std::fprintf(stderr,
                     "no test %s running (scripts/test-postgres start build/test-pg, "
                     "scripts/test-mariadb start build/test-mariadb)\n",
                     name);
        return std::nullopt;
    }
    return engine;
}

}  // namespace orvanta::bench

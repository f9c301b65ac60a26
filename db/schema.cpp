#include "db/schema.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/connection.h"
#include "db/errors.h"

namespace orvanta::db {

std::string schemaScript(const std::string& engine)
{
#ifdef _WIN32
    const bool installed = false;  // no package of the schema there
#else
    // A program that cannot be located is taken to be the build tree's.
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const bool installed = !ec && !program.string().starts_with(ORVANTA_BUILD_TREE "/");
#endif
    return std::string(installed ? "/usr/share/orvanta/schema" : ORVANTA_DB_SCHEMA_DIR) + "/" + engine + ".sql";
}

std::string schemaScriptForDbms(const std::string& dbmsName)
{
    return schemaScript(dbmsName == "PostgreSQL"                         ? "postgresql"
                        : dbmsName == "MariaDB" || dbmsName == "MySQL" ? "mariadb"
                        : dbmsName == "Microsoft SQL Server"           ? "sqlserver"
                                                                       : "sqlite");
}

void applySchema(Connection& connection, const std::string& scriptPath)
{
    std::ifstream in(scriptPath);
    if (!in)
        throw DbError("cannot read schema script " + scriptPath);
    std::string statement;
    // Trailing newlines and blanks go first, so that the semicolon test sees the last real
    // character. An empty buffer runs nothing, which makes repeated blank lines harmless.
    const auto flush = [&] {
        while (!statement.empty() && (statement.back() == '\n' || statement.back() == ' '))
            statement.pop_back();
        // A procedure body keeps its closing "END;"; other statements lose the ";".
        if (!statement.empty() && statement.back() == ';' && !statement.ends_with("END;"))
            statement.pop_back();
        if (!statement.empty())
            connection.execDirect(statement);
        statement.clear();
    };
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("--"))
            continue;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            flush();
        else
            statement += line + "\n";
    }
    // The last statement need not be followed by a blank line.
    flush();
}

}  // namespace orvanta::db

#pragma once

#include <string>

namespace orvanta::db {

class Connection;

// Path of the schema script for an engine: "sqlite", "postgresql", "mariadb" or "sqlserver".
std::string schemaScript(const std::string& engine);

// Runs a schema script: statements are separated by blank lines (so a
// procedure body may hold ";"), lines starting "--" are comments.
void applySchema(Connection& connection, const std::string& scriptPath);

}  // namespace orvanta::db

#pragma once

#include <string>

namespace orvanta::db {

class Connection;

// Path of the schema script for an engine: "sqlite", "postgresql", "mariadb" or "sqlserver";
// the source tree's for a program of the build tree, else the one the package installs.
std::string schemaScript(const std::string& engine);
// The same for an engine by the name its driver reports (Connection::dbmsName()).
std::string schemaScriptForDbms(const std::string& dbmsName);

// Runs a schema script: statements are separated by blank lines (so a
// procedure body may hold ";"), lines starting "--" are comments.
void applySchema(Connection& connection, const std::string& scriptPath);

}  // namespace orvanta::db

/*
 * Picks the database the configuration names, and gives the store a label for it that hides any
 * password.
 */
#include "gateway/store_factory.h"

#include <regex>

#include "gateway/pg_database.h"
#include "gateway/sqlite_database.h"

std::unique_ptr<TSqlDatabase> ConnectStore(const TGatewayConfig& config)
{
    // Any kind other than Postgres opens the SQLite file with the configured synchronous setting.
    if (config.storeKind == TDatabaseKind::Postgres)
        return std::make_unique<TPgDatabase>(config.storeConnection);
    return std::make_unique<TSqliteDatabase>(config.storePath, config.synchronous);
}

std::unique_ptr<TSqlStore> OpenStore(const TGatewayConfig& config)
{
    return std::make_unique<TSqlStore>(ConnectStore(config), StoreName(config));
}

std::string StoreName(const TGatewayConfig& config)
{
    if (config.storeKind == TDatabaseKind::Sqlite)
        return config.storePath;
    // Both forms of a connection string may carry one: "password=..." and "user:password@".
    static const std::regex keyword(R"((password\s*=\s*)\S+)");
    static const std::regex uri(R"((://[^:/@]*:)[^@]*@)");
    return "PostgreSQL " + std::regex_replace(std::regex_replace(config.storeConnection, keyword, "$1***"), uri, "$1***@");
}

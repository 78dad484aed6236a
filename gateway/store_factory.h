#pragma once
#include <memory>
#include <string>

#include "gateway/config.h"
#include "gateway/sql_store.h"

// A new connection to the configured database.
std::unique_ptr<TSqlDatabase> ConnectStore(const TGatewayConfig& config);
// The configured store, its schema brought up to date.
std::unique_ptr<TSqlStore> OpenStore(const TGatewayConfig& config);
// The database for messages: the file, or the server's connection string without its password.
std::string StoreName(const TGatewayConfig& config);

#pragma once
// The stores the store and gateway tests run on. Each kind makes a home for one test's store,
// which the test opens as often as it likes: opening again is what a restart does, opening a
// second one is what another host does. Another store is one more line in StoreKinds().
//
// The tests of the gateway and its API run on a SQLite file, or, when the environment's
// GWD_TEST_STORE is "postgresql", on a PostgreSQL database: CTest runs them once on each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/pg_server.h"
#include "gateway/store_factory.h"
#include "temp_dir.h"

inline bool TestOnPostgres()
{
    const char* kind = std::getenv("GWD_TEST_STORE");
    return kind && std::string(kind) == "postgresql";
}

// Started at the first use, stopped when the process ends.
inline TPgServer& TestPgServer()
{
    static TPgServer server(GWD_PG_TEMPLATE);
    return server;
}

// Points the configuration at a new store of the kind the tests run on.
inline void UseTestStore(TGatewayConfig& config, const TTempDir& dir)
{
    config.storePath = dir.File("gw.db");
    if (TestOnPostgres()) {
        config.storeKind = TDatabaseKind::Postgres;
        config.storeConnection = TestPgServer().NewDatabase();
    }
}

class TStoreHome {
public:
    virtual ~TStoreHome() = default;
    // A new connection to this test's store, its schema brought up to date.
    std::unique_ptr<TStore> Open() { return OpenStore(config_); }
    // A new plain connection to the store's database.
    std::unique_ptr<TSqlDatabase> Connect() { return ConnectStore(config_); }

protected:
    TGatewayConfig config_;
};

class TSqliteHome : public TStoreHome {
public:
    TSqliteHome() { config_.storePath = dir_.File("gw.db"); }

private:
    TTempDir dir_;
};

// A database of its own on the test process's PostgreSQL server.
class TPgHome : public TStoreHome {
public:
    TPgHome()
    {
        config_.storeKind = TDatabaseKind::Postgres;
        config_.storeConnection = TestPgServer().NewDatabase();
    }
};

// The home of the kind the gateway's tests run on.
inline std::unique_ptr<TStoreHome> TestStoreHome()
{
    if (TestOnPostgres())
        return std::make_unique<TPgHome>();
    return std::make_unique<TSqliteHome>();
}

struct TStoreKind {
    std::string name;
    std::function<std::unique_ptr<TStoreHome>()> make;
};

// PostgreSQL where its server is installed.
inline std::vector<TStoreKind> StoreKinds()
{
    std::vector<TStoreKind> kinds = {
        {"sqlite", [] { return std::make_unique<TSqliteHome>(); }},
    };
    if (!TPgServer::BinDir().empty())
        kinds.push_back({"postgresql", [] { return std::make_unique<TPgHome>(); }});
    return kinds;
}

inline void PrintTo(const TStoreKind& kind, std::ostream* out)
{
    *out << kind.name;
}

inline std::string StoreKindName(const testing::TestParamInfo<TStoreKind>& info)
{
    return info.param.name;
}

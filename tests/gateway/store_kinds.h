#pragma once
// The stores the store and gateway tests run on. Each kind makes a home for one test's store,
// which the test opens as often as it likes: opening again is what a restart does. Another
// store is one more line in StoreKinds().
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/sqlite_store.h"
#include "temp_dir.h"

class TStoreHome {
public:
    virtual ~TStoreHome() = default;
    // A new connection to this test's store, its schema brought up to date.
    virtual std::unique_ptr<TStore> Open() = 0;
};

class TSqliteHome : public TStoreHome {
public:
    std::unique_ptr<TStore> Open() override { return std::make_unique<TSqliteStore>(dir_.File("gw.db")); }

private:
    TTempDir dir_;
};

struct TStoreKind {
    std::string name;
    std::function<std::unique_ptr<TStoreHome>()> make;
};

inline std::vector<TStoreKind> StoreKinds()
{
    return {
        {"sqlite", [] { return std::make_unique<TSqliteHome>(); }},
    };
}

inline void PrintTo(const TStoreKind& kind, std::ostream* out)
{
    *out << kind.name;
}

inline std::string StoreKindName(const testing::TestParamInfo<TStoreKind>& info)
{
    return info.param.name;
}

#include "gateway/sql_database.h"

TSqlTransaction::TSqlTransaction(TSqlDatabase& db) : db_(db)
{
    db_.Exec(db_.Dialect().begin);
}

TSqlTransaction::~TSqlTransaction()
{
    if (!done_) {
        try {
            db_.Exec("ROLLBACK");
        } catch (...) {
            // The failure that brought us here is the one worth reporting.
        }
    }
}

void TSqlTransaction::Commit()
{
    db_.Exec("COMMIT");
    done_ = true;
}

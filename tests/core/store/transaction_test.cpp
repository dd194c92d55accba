// Tx and the store's write scope: what a commit keeps, what the end of a scope rolls back, and
// that a transaction commits once.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/store/db.h"
#include "core/store/store.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

using tbtest::Rows;

// A connection of its own on a file in a temporary folder, with one table.
class TxTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = core::Db::open("file:" + dir_.file("tx.db"));
        ASSERT_TRUE(db.ok()) << db.error().text();
        db_ = std::move(*db);
        ASSERT_TRUE(db_->exec("CREATE TABLE t (v TEXT NOT NULL)").ok());
    }

    void insert(const std::string& v) {
        auto st = db_->prepare("INSERT INTO t (v) VALUES (?)");
        ASSERT_TRUE(st.ok()) << st.error().text();
        ASSERT_TRUE(st->bindAll(v).run().ok());
    }

    // The rows as another connection reads them from the file.
    std::vector<std::string> stored() {
        auto other = core::Db::open("file:" + dir_.file("tx.db"));
        EXPECT_TRUE(other.ok());
        auto st = (*other)->prepare("SELECT v FROM t ORDER BY rowid");
        EXPECT_TRUE(st.ok());
        auto rows = core::collect(*st, [](const core::Stmt& r) { return r.colText(0); });
        EXPECT_TRUE(rows.ok());
        return *rows;
    }

    bool inTransaction() const { return sqlite3_get_autocommit(db_->handle()) == 0; }

    tbtest::TempDir dir_;
    std::unique_ptr<core::Db> db_;
};

TEST_F(TxTest, CommitKeepsTheWritesAndEndsTheTransaction) {
    {
        core::Tx tx(*db_);
        ASSERT_TRUE(tx.begun().ok());
        EXPECT_TRUE(inTransaction());
        insert("a");
        insert("b");
        ASSERT_TRUE(tx.commit().ok());
        EXPECT_FALSE(inTransaction());
    }
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TxTest, LeavingTheScopeUncommittedRollsBack) {
    insert("before");
    {
        core::Tx tx(*db_);
        ASSERT_TRUE(tx.begun().ok());
        insert("inside");
    }
    EXPECT_FALSE(inTransaction());
    EXPECT_EQ(stored(), (std::vector<std::string>{"before"}));
}

TEST_F(TxTest, ASecondCommitIsRefused) {
    core::Tx tx(*db_);
    ASSERT_TRUE(tx.begun().ok());
    insert("once");
    ASSERT_TRUE(tx.commit().ok());
    // What the second commit would end is another transaction's, or none.
    insert("after");
    base::Status again = tx.commit();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), "事务已结束");
    EXPECT_EQ(stored(), (std::vector<std::string>{"once", "after"}));
}

TEST_F(TxTest, AFailedBeginIsTheAnswerOfCommitAndRollsNothingBack) {
    core::Tx outer(*db_);
    ASSERT_TRUE(outer.begun().ok());
    insert("outer");
    {
        core::Tx inner(*db_);
        ASSERT_FALSE(inner.begun().ok());
        EXPECT_EQ(inner.begun().error().text(), "cannot start a transaction within a transaction");
        base::Status st = inner.commit();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), "cannot start a transaction within a transaction");
    }
    // The inner one began nothing, so its end left the outer transaction open.
    EXPECT_TRUE(inTransaction());
    ASSERT_TRUE(outer.commit().ok());
    EXPECT_EQ(stored(), (std::vector<std::string>{"outer"}));
}

TEST_F(TxTest, AFailedCommitLeavesTheRollbackToTheScope) {
    ASSERT_TRUE(db_->exec("PRAGMA foreign_keys = ON").ok());
    ASSERT_TRUE(db_->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                          "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)")
                    .ok());
    {
        core::Tx tx(*db_);
        ASSERT_TRUE(tx.begun().ok());
        insert("kept only with its child");
        ASSERT_TRUE(db_->exec("INSERT INTO child (p) VALUES (7)").ok());
        base::Status st = tx.commit();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text(), "FOREIGN KEY constraint failed");
        EXPECT_TRUE(inTransaction());
    }
    EXPECT_FALSE(inTransaction());
    EXPECT_TRUE(stored().empty());
}

// The write scope of a store: the same transaction, with the connection held for its life.
class WriteScopeTest : public ::testing::Test {
protected:
    void SetUp() override { tbtest::execSql(s(), "CREATE TABLE w (v TEXT NOT NULL)"); }
    core::Store& s() { return fx_.store(); }

    void insert(const std::string& v) {
        auto st = s().Database().prepare("INSERT INTO w (v) VALUES (?)");
        ASSERT_TRUE(st.ok()) << st.error().text();
        ASSERT_TRUE(st->bindAll(v).run().ok());
    }
    Rows stored() { return tbtest::queryRows(s(), "SELECT v FROM w ORDER BY rowid"); }

    // Whether another thread could take the connection now (this one may: the lock is
    // recursive).
    bool freeForOthers() {
        std::recursive_mutex* connection = s().Read().mutex();
        bool taken = false;
        std::thread other([&] {
            if (connection->try_lock()) {
                taken = true;
                connection->unlock();
            }
        });
        other.join();
        return taken;
    }

    tbtest::StoreFixture fx_;
};

TEST_F(WriteScopeTest, CommitKeepsTheWrites) {
    {
        auto w = s().Write();
        ASSERT_TRUE(w.begun().ok());
        insert("kept");
        ASSERT_TRUE(w.commit().ok());
    }
    EXPECT_EQ(stored(), (Rows{{"kept"}}));
}

TEST_F(WriteScopeTest, LeavingTheScopeUncommittedRollsBack) {
    {
        auto w = s().Write();
        ASSERT_TRUE(w.begun().ok());
        insert("dropped");
    }
    EXPECT_EQ(stored(), Rows{});
    EXPECT_NE(sqlite3_get_autocommit(s().Database().handle()), 0);
}

TEST_F(WriteScopeTest, ASecondCommitIsRefused) {
    auto w = s().Write();
    ASSERT_TRUE(w.begun().ok());
    insert("once");
    ASSERT_TRUE(w.commit().ok());
    base::Status again = w.commit();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), "事务已结束");
    EXPECT_EQ(stored(), (Rows{{"once"}}));
}

TEST_F(WriteScopeTest, HoldsTheConnectionUntilItEnds) {
    {
        auto w = s().Write();
        ASSERT_TRUE(w.begun().ok());
        EXPECT_FALSE(freeForOthers());
        ASSERT_TRUE(w.commit().ok());
        // Committed but not yet ended: the lock goes with the scope, not with the commit.
        EXPECT_FALSE(freeForOthers());
    }
    EXPECT_TRUE(freeForOthers());
}

}  // namespace

// A database in a temporary directory, opened through the same code as the program's.
#pragma once

#include <gtest/gtest.h>

#include "db/database.h"
#include "support/temp_dir.h"

namespace tallyglass::testing {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::Open((dir_ / "Tallyglass.db").string());
    ASSERT_TRUE(opened) << opened.error().text;
    db_ = std::move(*opened);
  }

  // Runs SQL on a connection of the pool, failing the test on error.
  void Exec(const std::string& sql) {
    auto conn = db_->Acquire();
    ASSERT_TRUE(conn);
    auto r = (*conn)->Exec(sql);
    ASSERT_TRUE(r) << r.error().text;
  }

  TempDir dir_;
  std::unique_ptr<db::Database> db_;
};

}  // namespace tallyglass::testing

#include "history/postgreslibrary.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

namespace logutil::history {
namespace {

TEST(PostgresLibrary, LoadsTheClientLibraryWithEveryFunctionTheStoreCalls) {
    EXPECT_EQ(postgreslibraryproblem(postgreslibraryname), "");
    std::string problem;
    EXPECT_TRUE(postgresloaded(problem)) << problem;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse("postgresql://player@host/servers", &error);
    ASSERT_NE(options, nullptr) << (error != nullptr ? error : "");
    std::string database;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::string(option->keyword) == "dbname" && option->val != nullptr) {
            database = option->val;
        }
    }
    PQconninfoFree(options);
    EXPECT_EQ(database, "servers");
}

// A missing library, or one without the client's functions, is told by name and not used.
TEST(PostgresLibrary, TellsWhyALibraryCannotServe) {
    const struct {
        const char* name;
        const char* told;
    } cases[] = {
        {"libpq-not-installed.so.5", "libpq-not-installed.so.5"},
        {"libm.so.6", "libm.so.6 has no PQconnectdb"},
    };
    for (const auto& test : cases) {
        const std::string problem = postgreslibraryproblem(test.name);
        EXPECT_NE(problem.find("the PostgreSQL client library"), std::string::npos) << problem;
        EXPECT_NE(problem.find(test.told), std::string::npos) << problem;
    }
    EXPECT_NE(postgreslibraryproblem("libpq-not-installed.so.5").find("libpq5"),
              std::string::npos);
    std::string problem;
    EXPECT_TRUE(postgresloaded(problem)) << problem;
}

}  // namespace
}  // namespace logutil::history

#include "history/postgreslibrary.hpp"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

namespace logutil::history {

namespace {

// Each function of the library, by its name there.
#define LOGUTIL_LIBPQ_FUNCTIONS(F)                                                              \
    F(PQconnectdb)                                                                              \
    F(PQstatus)                                                                                 \
    F(PQerrorMessage)                                                                           \
    F(PQfinish)                                                                                 \
    F(PQsetNoticeProcessor)                                                                     \
    F(PQexec)                                                                                   \
    F(PQexecParams)                                                                             \
    F(PQgetResult)                                                                              \
    F(PQputCopyData)                                                                            \
    F(PQputCopyEnd)                                                                             \
    F(PQresultStatus)                                                                           \
    F(PQntuples)                                                                                \
    F(PQgetvalue)                                                                               \
    F(PQgetlength)                                                                              \
    F(PQcmdTuples)                                                                              \
    F(PQclear)                                                                                  \
    F(PQconninfoParse)                                                                          \
    F(PQconninfoFree)                                                                           \
    F(PQfreemem)

struct Functions {
#define LOGUTIL_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    LOGUTIL_LIBPQ_FUNCTIONS(LOGUTIL_LIBPQ_POINTER)
#undef LOGUTIL_LIBPQ_POINTER
};

// Loads the library of that name into functions; why it cannot, or empty. A library that lacks a
// function is let go again; one that has them all stays for the rest of the program.
std::string load(const char* name, Functions& functions) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        return std::string("the PostgreSQL client library cannot be loaded (") +
               (why != nullptr ? why : name) + "): the package libpq5 holds it";
    }
    std::string missing;
#define LOGUTIL_LIBPQ_RESOLVE(function)                                                         \
    if (void* address = ::dlsym(library, #function); address != nullptr) {                    \
        functions.function = reinterpret_cast<decltype(functions.function)>(address);           \
    } else if (missing.empty()) {                                                               \
        missing = #function;                                                                    \
    }
    LOGUTIL_LIBPQ_FUNCTIONS(LOGUTIL_LIBPQ_RESOLVE)
#undef LOGUTIL_LIBPQ_RESOLVE
    if (!missing.empty()) {
        ::dlclose(library);
        functions = Functions();
        return std::string("the PostgreSQL client library ") + name + " has no " + missing;
    }
    return {};
}

struct Library {
    Functions functions;
    std::string problem = load(postgreslibraryname, functions);
};

Library& library() {
    static Library loaded;
    return loaded;
}

// The library's functions, for a call that postgresloaded() has let through.
const Functions& pq() {
    const Library& loaded = library();
    if (!loaded.problem.empty()) {
        std::fprintf(stderr, "libpq called without being loaded: %s\n", loaded.problem.c_str());
        std::abort();
    }
    return loaded.functions;
}

}  // namespace

bool postgresloaded(std::string& problem) {
    const Library& loaded = library();
    if (!loaded.problem.empty()) {
        problem = loaded.problem;
        return false;
    }
    return true;
}

std::string postgreslibraryproblem(const char* name) {
    Functions functions;
    return load(name, functions);
}

}  // namespace logutil::history

// The functions libpq-fe.h declares, as the store calls them.
using logutil::history::pq;

PGconn* PQconnectdb(const char* conninfo) {
    return pq().PQconnectdb(conninfo);
}
ConnStatusType PQstatus(const PGconn* connection) {
    return pq().PQstatus(connection);
}
char* PQerrorMessage(const PGconn* connection) {
    return pq().PQerrorMessage(connection);
}
void PQfinish(PGconn* connection) {
    pq().PQfinish(connection);
}
PQnoticeProcessor PQsetNoticeProcessor(PGconn* connection, PQnoticeProcessor processor,
                                       void* argument) {
    return pq().PQsetNoticeProcessor(connection, processor, argument);
}
PGresult* PQexec(PGconn* connection, const char* query) {
    return pq().PQexec(connection, query);
}
PGresult* PQexecParams(PGconn* connection, const char* command, int count, const Oid* types,
                       const char* const* values, const int* lengths, const int* formats,
                       int resultformat) {
    return pq().PQexecParams(connection, command, count, types, values, lengths, formats,
                             resultformat);
}
PGresult* PQgetResult(PGconn* connection) {
    return pq().PQgetResult(connection);
}
int PQputCopyData(PGconn* connection, const char* buffer, int bytes) {
    return pq().PQputCopyData(connection, buffer, bytes);
}
int PQputCopyEnd(PGconn* connection, const char* error) {
    return pq().PQputCopyEnd(connection, error);
}
ExecStatusType PQresultStatus(const PGresult* result) {
    return pq().PQresultStatus(result);
}
int PQntuples(const PGresult* result) {
    return pq().PQntuples(result);
}
char* PQgetvalue(const PGresult* result, int row, int column) {
    return pq().PQgetvalue(result, row, column);
}
int PQgetlength(const PGresult* result, int row, int column) {
    return pq().PQgetlength(result, row, column);
}
char* PQcmdTuples(PGresult* result) {
    return pq().PQcmdTuples(result);
}
void PQclear(PGresult* result) {
    pq().PQclear(result);
}
PQconninfoOption* PQconninfoParse(const char* conninfo, char** error) {
    return pq().PQconninfoParse(conninfo, error);
}
void PQconninfoFree(PQconninfoOption* options) {
    pq().PQconninfoFree(options);
}
void PQfreemem(void* memory) {
    pq().PQfreemem(memory);
}


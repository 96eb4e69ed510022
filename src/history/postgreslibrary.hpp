#pragma once

#include <string>

namespace logutil::history {

// libpq is loaded when a PostgreSQL history is first used instead of being linked: with the
// Kerberos, LDAP and TLS libraries it brings, linking it cost every start of the program several
// milliseconds, for a history most runs never open. The functions of libpq-fe.h that the store
// calls are defined beside postgresloaded(), each passing on to the library's own, and are
// called only after it has answered true.

// The name the client library is loaded by, as Debian's libpq5 holds it.
inline constexpr const char* postgreslibraryname = "libpq.so.5";

// Whether the client library is loaded, loading it on the first call; why not in problem.
bool postgresloaded(std::string& problem);

// Why the library of that name cannot be loaded or lacks a function the store calls; empty where
// it has them all. The loaded library stays, and the one postgresloaded() loads is not changed.
std::string postgreslibraryproblem(const char* name);

}  // namespace logutil::history

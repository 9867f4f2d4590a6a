// A PostgreSQL connection through libpq, with the few calls the stores make: one
// statement with text parameters at a time, its rows as text. Not thread-safe: one
// thread uses a connection at a time (PostgresPool hands them out).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// A statement's outcome: rows of text (NULL as nothing), or an error.
struct PostgresRows {
  bool ok = false;
  std::string error;
  std::vector<std::vector<std::optional<std::string>>> rows;
  long affected = 0;  // rows an INSERT, UPDATE or DELETE touched
};

// One parameter: text, binary bytes (for bytea), or NULL.
struct PostgresParam {
  std::optional<std::string> value;
  bool binary = false;
  static PostgresParam Text(std::string text) { return {std::move(text), false}; }
  static PostgresParam Number(std::int64_t number) { return {std::to_string(number), false}; }
  static PostgresParam Bytes(std::string bytes) { return {std::move(bytes), true}; }
};

class PostgresConnection {
 public:
  // Connects to `uri` (a libpq connection URI). Returns null with `error` set
  // (the server's reason, with any password left out). Blocks up to the URI's
  // connect_timeout (10 s when it names none).
  static std::unique_ptr<PostgresConnection> Connect(const std::string& uri, std::string& error);
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Runs one statement (or several without parameters). Blocks until the
  // server answers; a lost connection is an error (Usable() then turns false).
  PostgresRows Run(const std::string& sql, const std::vector<PostgresParam>& params = {});
  bool Usable() const;

 private:
  explicit PostgresConnection(pg_conn* connection) : connection_(connection) {}
  pg_conn* connection_;
};

// Connections to one database shared by many threads: a thread takes one, runs
// its statements and gives it back; a broken one is dropped, not given back.
class PostgresPool {
 public:
  // `setup` runs on each new connection before its first use.
  PostgresPool(std::string uri, std::string setup) : uri_(std::move(uri)), setup_(std::move(setup)) {}

  // An idle connection or a new one; null with `error` set if none can be made.
  std::unique_ptr<PostgresConnection> Take(std::string& error);
  void Give(std::unique_ptr<PostgresConnection> connection);

  // Runs one statement on a pooled connection. A `repeatable` one (a read, or a
  // write that means the same done twice) is tried once more on a fresh connection
  // when the pooled one had been lost, as after a restart of the server; any other
  // is not, since the lost answer may have been its commit.
  PostgresRows Run(const std::string& sql, const std::vector<PostgresParam>& params = {},
                   bool repeatable = true);

 private:
  const std::string uri_;
  const std::string setup_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PostgresConnection>> idle_;
};

// The bytes of a bytea column as libpq returns it in text ("\\x" and hex digits).
std::string PostgresBytes(const std::string& text);

// "postgresql://" or "postgres://": the --db value names a PostgreSQL database.
bool IsPostgresUri(const std::string& db);

// The URI as it may be shown and logged: any password replaced by "***".
std::string UriForLog(const std::string& uri);

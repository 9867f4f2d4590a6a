/*
 * Runs SQL through libpq and hands the outcome back as plain strings. A pool call takes an idle
 * connection or opens one, runs the statement on it, copies the result out of libpq's memory and
 * puts the connection back if it still works. The mutex guards only the list of idle connections;
 * a connection that has been taken belongs to its taker, so statements run without the lock.
 */
#include "servers/ranking/PostgresConnection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <regex>

namespace {

// libpq's messages end with a newline, and some name the connection string.
std::string Cleaned(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return UriForLog(text);
}

}  // namespace

std::string PostgresBytes(const std::string& text) {
  std::size_t length = 0;
  // libpq allocates the decoded buffer, so it is copied and then released with PQfreemem. The
  // length comes back separately because the bytes may contain zeros.
  unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &length);
  if (bytes == nullptr) return "";
  std::string out(reinterpret_cast<const char*>(bytes), length);
  PQfreemem(bytes);
  return out;
}

bool IsPostgresUri(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string UriForLog(const std::string& uri) {
  static const std::regex userPassword(R"((postgres(?:ql)?://[^:/@?#]*):[^@/?#]*@)");
  static const std::regex passwordParameter(R"(([?&]password=)[^&#]*)");
  std::string text = std::regex_replace(uri, userPassword, "$1:***@");
  return std::regex_replace(text, passwordParameter, "$1***");
}

std::unique_ptr<PostgresConnection> PostgresConnection::Connect(const std::string& uri, std::string& error) {
  // A connect_timeout in the URI wins; without one, libpq would wait as long as TCP does.
  const char* keywords[] = {"dbname", "connect_timeout", nullptr};
  const char* values[] = {uri.c_str(), "10", nullptr};
  pg_conn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
    error = "cannot connect to the database " + UriForLog(uri) + ": " +
            Cleaned(connection != nullptr ? PQerrorMessage(connection) : "out of memory");
    // A failed attempt can still leave an object to free, and its message lives inside it, so the
    // error is copied first. PQfinish accepts null.
    PQfinish(connection);
    return nullptr;
  }
  return std::unique_ptr<PostgresConnection>(new PostgresConnection(connection));
}

PostgresConnection::~PostgresConnection() { PQfinish(connection_); }

// Reports what libpq last noticed and sends nothing, so a dropped server shows only after a call
// has failed.
bool PostgresConnection::Usable() const { return PQstatus(connection_) == CONNECTION_OK; }

PostgresRows PostgresConnection::Run(const std::string& sql, const std::vector<PostgresParam>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const PostgresParam& param : params) {
    // These pointers borrow from params, which must stay unchanged until the call returns. A null
    // pointer sends NULL, while an empty string sends an empty value.
    values.push_back(param.value ? param.value->data() : nullptr);
    lengths.push_back(param.value ? static_cast<int>(param.value->size()) : 0);
    formats.push_back(param.binary ? 1 : 0);
  }
  // PQexec accepts several statements in one string, which the schema and setup scripts rely on;
  // PQexecParams accepts one. The final 0 asks for text results.
  pg_result* result =
      params.empty() ? PQexec(connection_, sql.c_str())
                     : PQexecParams(connection_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                    values.data(), lengths.data(), formats.data(), 0);
  PostgresRows out;
  ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    out.error = Cleaned(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
    if (out.error.empty()) out.error = Cleaned(PQerrorMessage(connection_));
    PQclear(result);
    return out;
  }
  out.ok = true;
  const char* affected = PQcmdTuples(result);
  if (affected != nullptr && *affected != '\0') out.affected = std::strtol(affected, nullptr, 10);
  const int rows = PQntuples(result), columns = PQnfields(result);
  out.rows.reserve(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    std::vector<std::optional<std::string>>& cells = out.rows.emplace_back();
    for (int column = 0; column < columns; ++column) {
      // PQgetvalue gives an empty string for NULL too, so this test is what keeps the two apart.
      if (PQgetisnull(result, row, column)) {
        cells.emplace_back();
      } else {
        cells.emplace_back(std::string(PQgetvalue(result, row, column),
                                       static_cast<std::size_t>(PQgetlength(result, row, column))));
      }
    }
  }
  PQclear(result);
  return out;
}

std::unique_ptr<PostgresConnection> PostgresPool::Take(std::string& error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<PostgresConnection> connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  // The lock is released by now, so a slow connect does not hold up threads that take or give back
  // others.
  std::unique_ptr<PostgresConnection> connection = PostgresConnection::Connect(uri_, error);
  if (connection != nullptr && !setup_.empty()) {
    PostgresRows done = connection->Run(setup_);
    if (!done.ok) {
      error = "cannot set up a database connection: " + done.error;
      return nullptr;
    }
  }
  return connection;
}

void PostgresPool::Give(std::unique_ptr<PostgresConnection> connection) {
  if (connection == nullptr || !connection->Usable()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(connection));
}

PostgresRows PostgresPool::Run(const std::string& sql, const std::vector<PostgresParam>& params,
                               bool repeatable) {
  // A repeatable statement whose connection is lost at attempt 0 goes on to attempt 1, whose
  // outcome is returned whatever it is.
  for (int attempt = 0;; ++attempt) {
    PostgresRows out;
    std::unique_ptr<PostgresConnection> connection = Take(out.error);
    if (connection == nullptr) return out;
    out = connection->Run(sql, params);
    // Read before Give, which takes ownership and leaves the pointer null.
    const bool lost = !connection->Usable();
    Give(std::move(connection));
    // Only a connection found broken is retried: a statement that failed on a live
    // connection was refused by the server and would be refused again.
    if (out.ok || !lost || !repeatable || attempt == 1) return out;
  }
}

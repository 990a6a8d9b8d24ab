#include "platform/coredata/persistent_store_coordinator.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace platform::coredata {

namespace {

foundation::Error StoreError(CoreDataErrorCode code, std::string_view what, sqlite3* db,
                             const std::filesystem::path& path) {
  std::string description(what);
  if (db != nullptr) {
    description += ": ";
    description += sqlite3_errmsg(db);
  }
  return foundation::Error(kCoreDataErrorDomain, code,
                           {{foundation::kLocalizedDescriptionKey, description},
                            {foundation::kFilePathErrorKey, path.string()}});
}

bool IsDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Another connection holds the file past the busy timeout: the store is fine, only not ours now.
bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// What a step of opening answers for a moment while other processes open the same fresh store:
// a lock, or the write-ahead log and its index being made or removed under it (an I/O error, a
// file that cannot be opened). None of it says anything about the store itself.
bool IsTransient(int code) {
  const int primary = code & 0xFF;
  return IsBusy(code) || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
}

// The code of a failure: damage and a lock are told apart from what the step itself suggests.
CoreDataErrorCode Classify(int last, CoreDataErrorCode otherwise) {
  if (IsDamage(last)) return kCoreDataErrorNotADatabase;
  if (IsBusy(last)) return kCoreDataErrorBusy;
  return otherwise;
}

struct StoreState {
  int64_t version = 0;
  int64_t tables = 0;
};

// One statement, so both come from one snapshot: read apart, another connection's migration
// could commit between them (an old version beside new tables).
bool ReadState(Connection& connection, StoreState* state) {
  Statement s = connection.prepare(
      "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master "
      "WHERE type = 'table' AND name NOT LIKE 'sqlite_%')");
  if (!s.step()) return false;
  state->version = s.columnInt64(0);
  state->tables = s.columnInt64(1);
  return true;
}

// Why a store in `state` cannot be brought to `target`, if it cannot.
std::optional<std::pair<CoreDataErrorCode, const char*>>
Refusal(const StoreState& state, int64_t target, const StoreOptions& options) {
  if (state.version > target) {
    return std::pair(kCoreDataErrorIncompatibleVersion, "written by a newer model");
  }
  if (state.version == 0 && state.tables > 0) {
    return std::pair(kCoreDataErrorSchemaMismatch, "not this model's store");
  }
  if (state.version > 0 && state.version < target && !options.automaticMigration) {
    return std::pair(kCoreDataErrorIncompatibleVersion, "needs migration");
  }
  return std::nullopt;
}

}  // namespace

// ----- Statement

Statement::Statement(Connection* connection, sqlite3_stmt* statement, bool owned)
    : connection_(connection), statement_(statement), owned_(owned) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      statement_(std::exchange(other.statement_, nullptr)),
      owned_(other.owned_) {}

Statement::~Statement() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  if (owned_) {
    sqlite3_finalize(statement_);
  } else {
    connection_->release(statement_);
  }
}

void Statement::bindInt64(int index, int64_t value) {
  if (statement_ != nullptr) sqlite3_bind_int64(statement_, index, value);
}

void Statement::bindDouble(int index, double value) {
  if (statement_ != nullptr) sqlite3_bind_double(statement_, index, value);
}

void Statement::bindText(int index, std::string_view value) {
  if (statement_ != nullptr) {
    sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
  }
}

void Statement::bindBlob(int index, std::string_view value) {
  if (statement_ == nullptr) return;
  // An empty blob is still a blob, not NULL.
  if (value.empty()) {
    sqlite3_bind_zeroblob(statement_, index, 0);
  } else {
    sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT);
  }
}

void Statement::bindNull(int index) {
  if (statement_ != nullptr) sqlite3_bind_null(statement_, index);
}

bool Statement::step() {
  if (statement_ == nullptr) return false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) connection_->recordFailure(rc);
  return false;
}

bool Statement::run() {
  if (statement_ == nullptr) return false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  connection_->recordFailure(rc);
  return false;
}

bool Statement::columnIsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t Statement::columnInt64(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double Statement::columnDouble(int column) const {
  return sqlite3_column_double(statement_, column);
}

std::string_view Statement::columnText(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int length = sqlite3_column_bytes(statement_, column);
  return text == nullptr ? std::string_view() : std::string_view(text, static_cast<size_t>(length));
}

std::string_view Statement::columnBlob(int column) const {
  const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  const int length = sqlite3_column_bytes(statement_, column);
  return blob == nullptr ? std::string_view() : std::string_view(blob, static_cast<size_t>(length));
}

// ----- Connection

Connection::~Connection() {
  for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
  sqlite3_close_v2(db_);
}

void Connection::recordFailure(int code) {
  if (failed_code_ == 0) failed_code_ = code;
  if (IsDamage(code)) corrupt_ = true;
}

void Connection::release(sqlite3_stmt* statement) {
  in_use_[statement] = false;
}

Statement Connection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    bool& used = in_use_[it->second];
    if (!used) {
      used = true;
      return Statement(this, it->second, false);
    }
    // The cached one is being stepped by the caller: a one-off beside it.
    sqlite3_stmt* one_off = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &one_off,
                                      nullptr);
    if (rc != SQLITE_OK) recordFailure(rc);
    return Statement(this, one_off, true);
  }
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (rc != SQLITE_OK || statement == nullptr) {
    recordFailure(rc == SQLITE_OK ? SQLITE_MISUSE : rc);
    return Statement(this, nullptr, true);
  }
  cache_.emplace(std::string(sql), statement);
  in_use_[statement] = true;
  return Statement(this, statement, false);
}

bool Connection::execute(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) {
    recordFailure(rc);
    return false;
  }
  return true;
}

int64_t Connection::lastInsertRowID() const {
  return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const {
  return sqlite3_changes(db_);
}

// ----- PersistentStoreCoordinator

std::shared_ptr<PersistentStoreCoordinator>
PersistentStoreCoordinator::initWithManagedObjectModel(
    std::shared_ptr<const ManagedObjectModel> model) {
  if (model == nullptr) return nullptr;
  return std::make_shared<PersistentStoreCoordinator>(Private{}, std::move(model));
}

PersistentStoreCoordinator::PersistentStoreCoordinator(
    Private, std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

std::unique_ptr<Connection>
PersistentStoreCoordinator::open(const std::filesystem::path& path, const StoreOptions& options,
                                 std::optional<foundation::Error>* error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                     SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  std::unique_ptr<Connection> connection(new Connection(db));
  if (rc != SQLITE_OK) {
    foundation::SetError(error, StoreError(kCoreDataErrorCannotOpen, "cannot open", db, path));
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  const auto fail = [&](CoreDataErrorCode code, std::string_view what) {
    foundation::SetError(error, StoreError(Classify(sqlite3_errcode(db), code), what, db, path));
    return nullptr;
  };

  // Switching a fresh file to WAL takes a lock SQLite does not wait for when another
  // connection (another process opening the same new store) holds it, and the log files it
  // makes and removes may be half there: such a step answers busy or an I/O error at once, and
  // is tried again until the busy timeout has passed. A store is called damaged only on what
  // SQLite says of its bytes, never on one of these.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  const auto retryWhileTransient = [&](const auto& step) {
    for (;;) {
      if (step()) return true;
      if (!IsTransient(sqlite3_errcode(db)) || std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      connection->failed_code_ = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  // Reading the header is the first thing that tells a database from anything else.
  {
    std::string mode;
    const bool stepped = retryWhileTransient([&] {
      Statement statement = connection->prepare("PRAGMA journal_mode=WAL");
      if (!statement.step()) return false;
      mode = statement.columnText(0);
      return true;
    });
    if (stepped && sqlite3_db_readonly(db, "main") == 1) {
      // A file we may not write is someone's data, not damage: refused, never wiped.
      foundation::SetError(error,
                           StoreError(kCoreDataErrorCannotOpen, "read-only store", nullptr, path));
      return nullptr;
    }
    if (!stepped || mode != "wal") return fail(kCoreDataErrorCannotOpen, "not a store");
  }
  if (!retryWhileTransient([&] {
        return connection->execute("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
      })) {
    return fail(kCoreDataErrorCannotOpen, "cannot set up");
  }

  const int64_t target = model_->version();
  StoreState state;
  if (!retryWhileTransient([&] { return ReadState(*connection, &state); })) {
    return fail(kCoreDataErrorCannotOpen, "cannot read");
  }
  if (std::optional<std::pair<CoreDataErrorCode, const char*>> refusal =
          Refusal(state, target, options)) {
    return fail(refusal->first, refusal->second);
  }
  if (state.version < target) {
    // One transaction for every step, so a store is never left between versions. The version
    // read above may be stale: another connection (this process or another) can have migrated
    // the file since, so the decision is taken again under the write lock.
    bool ok = connection->execute("BEGIN IMMEDIATE");
    std::optional<std::pair<CoreDataErrorCode, const char*>> refusal;
    if (ok && !(ok = ReadState(*connection, &state))) {
      refusal.emplace(kCoreDataErrorNotADatabase, "cannot read");
    }
    if (ok && (refusal = Refusal(state, target, options))) ok = false;
    for (int64_t v = state.version; ok && v < target; ++v) {
      for (const std::string& sql : model_->schema().migrations[static_cast<size_t>(v)]) {
        if (!(ok = connection->execute(sql))) break;
      }
    }
    if (ok && state.version < target) {
      ok = connection->execute("PRAGMA user_version = " + std::to_string(target));
    }
    ok = ok && connection->execute("COMMIT");
    if (!ok) {
      // The rollback replaces SQLite's message, so the failure is taken first.
      const int last = sqlite3_errcode(db);
      foundation::Error failure =
          refusal.has_value()
              ? StoreError(Classify(last, refusal->first), refusal->second, db, path)
              : StoreError(Classify(last, kCoreDataErrorMigrationFailed), "cannot migrate", db,
                           path);
      connection->execute("ROLLBACK");
      foundation::SetError(error, std::move(failure));
      return nullptr;
    }
  }
  for (const std::string& table : model_->schema().tables) {
    Statement t = connection->prepare(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    t.bindText(1, table);
    if (!t.step()) return fail(kCoreDataErrorSchemaMismatch, "a table is missing");
  }
  connection->failed_code_ = 0;
  connection->corrupt_ = false;
  return connection;
}

bool PersistentStoreCoordinator::addSQLiteStore(const std::filesystem::path& path,
                                                const StoreOptions& options,
                                                std::optional<foundation::Error>* error) {
  foundation::MutexLock lock(mutex_);
  connection_.reset();
  path_ = path;
  connection_ = open(path, options, error);
  return connection_ != nullptr;
}

void PersistentStoreCoordinator::removePersistentStores() {
  foundation::MutexLock lock(mutex_);
  connection_.reset();
}

bool PersistentStoreCoordinator::hasPersistentStores() const {
  foundation::MutexLock lock(mutex_);
  return connection_ != nullptr;
}

std::optional<std::filesystem::path> PersistentStoreCoordinator::storePath() const {
  foundation::MutexLock lock(mutex_);
  return path_;
}

bool PersistentStoreCoordinator::perform(const std::function<bool(Connection&)>& work) {
  return performLocked(work, false);
}

bool PersistentStoreCoordinator::performTransaction(const std::function<bool(Connection&)>& work) {
  return performLocked(work, true);
}

bool PersistentStoreCoordinator::performLocked(const std::function<bool(Connection&)>& work,
                                               bool transaction) {
  bool ok = false;
  bool corrupt = false;
  {
    foundation::MutexLock lock(mutex_);
    if (connection_ == nullptr) return false;
    Connection& c = *connection_;
    c.failed_code_ = 0;
    if (transaction && !c.execute("BEGIN IMMEDIATE")) {
      ok = false;
    } else {
      ok = work(c) && c.ok();
      if (transaction) {
        if (ok) ok = c.execute("COMMIT");
        if (!ok) {
          const int failed = c.failed_code_;
          c.execute("ROLLBACK");
          c.failed_code_ = failed;
        }
      }
    }
    corrupt = std::exchange(c.corrupt_, false);
  }
  if (corrupt) handleCorruption();
  return ok;
}

void PersistentStoreCoordinator::setCorruptionHandler(std::function<void()> handler) {
  foundation::MutexLock lock(mutex_);
  corruption_handler_ = std::move(handler);
}

void PersistentStoreCoordinator::handleCorruption() {
  std::function<void()> handler;
  {
    foundation::MutexLock lock(mutex_);
    handler = std::exchange(corruption_handler_, nullptr);
  }
  if (handler) handler();
}

bool PersistentStoreCoordinator::reopenAfterWiping(const std::function<void()>& wipe,
                                                   std::optional<foundation::Error>* error) {
  foundation::MutexLock lock(mutex_);
  connection_.reset();
  if (wipe) wipe();
  if (!path_.has_value()) {
    foundation::SetError(error, foundation::Error(kCoreDataErrorDomain, kCoreDataErrorNoStore));
    return false;
  }
  connection_ = open(*path_, StoreOptions{}, error);
  return connection_ != nullptr;
}

}  // namespace platform::coredata

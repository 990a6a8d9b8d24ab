#pragma once

// platform::coredata::PersistentStoreCoordinator: one SQLite store file of a model, behind one
// connection and one mutex. Callers (the caches, each on its own serial queue) run their work
// through `perform` or `performTransaction`: the lock is held for the whole call, so a save made
// in one transaction is written whole or not at all, also when the process is killed during it.
//
// The file protocol: the store file and SQLite's "-wal" and "-shm" files beside it belong to
// SQLite's locking. Any number of coordinators, in one process or several, may open the same
// file; each save is one write transaction (BEGIN IMMEDIATE), and a writer that finds the file
// locked waits up to kBusyTimeoutMs. Only the owner of the store directory (the cache storage)
// deletes files, and only while no connection of its own is open.
//
// Opening (`addSQLiteStore`): journal mode WAL, synchronous NORMAL, foreign keys on. An empty
// file gets every migration of the model; a store of an older version gets the missing ones
// when automatic migration is asked for; a store of a newer version, a file that is not a
// database, a damaged one, or one whose tables do not match, is refused with an error in
// kCoreDataErrorDomain (the caller may then delete it and try again). The version is read again
// inside the migration's write transaction, so several connections opening one fresh file at
// once migrate it once and all succeed; what the others' log files answer while they are being
// made (a lock, an I/O error, a file that cannot be opened yet) is tried again up to
// kBusyTimeoutMs, and is never taken for damage. A file another connection holds past
// kBusyTimeoutMs (kCoreDataErrorBusy) and a file we may not write (kCoreDataErrorCannotOpen)
// are not damage: the caller must keep them.
//
// Damage found later (a statement answering SQLITE_CORRUPT or SQLITE_NOTADB) fails that
// statement and calls the corruption handler once, after the lock is released; the handler may
// call `reopenAfterWiping`.
//
// Statements are prepared once per SQL text and kept; SQL is fixed text and every value is bound.
//
// Thread safety: every member may be called from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/coredata/managed_object_model.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::coredata {

inline constexpr char kCoreDataErrorDomain[] = "platform.coredata";

enum CoreDataErrorCode : int64_t {
  kCoreDataErrorCannotOpen = 1,           // the file cannot be opened or created
  kCoreDataErrorNotADatabase = 2,         // not an SQLite file, or a damaged one
  kCoreDataErrorIncompatibleVersion = 3,  // written by a newer model, or older without migration
  kCoreDataErrorSchemaMismatch = 4,       // the model's tables are not all there
  kCoreDataErrorMigrationFailed = 5,
  kCoreDataErrorNoStore = 6,  // the coordinator has no store
  kCoreDataErrorBusy = 7,     // another connection held the file past the timeout
};

// How long a writer waits for another connection's transaction.
inline constexpr int kBusyTimeoutMs = 10000;

struct StoreOptions {
  bool automaticMigration = false;
  bool inferMappingModel = false;
};

class Connection;

// A prepared statement lent for one use; reset and cleared when it goes away. Reading a row's
// text or blob gives a view valid until the next Step.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // 1-based, as in the SQL.
  void bindInt64(int index, int64_t value);
  void bindDouble(int index, double value);
  void bindText(int index, std::string_view value);
  void bindBlob(int index, std::string_view value);
  void bindNull(int index);

  // True while a row is there; false at the end and on failure (the connection records it).
  bool step();
  // Steps once and answers whether the statement completed without failure.
  bool run();

  bool columnIsNull(int column) const;
  int64_t columnInt64(int column) const;
  double columnDouble(int column) const;
  std::string_view columnText(int column) const;
  std::string_view columnBlob(int column) const;

 private:
  friend class Connection;
  Statement(Connection* connection, sqlite3_stmt* statement, bool owned);

  Connection* connection_;
  sqlite3_stmt* statement_;
  bool owned_;  // a one-off statement, finalised instead of returned to the cache
};

// The open store inside `perform`: statements and the failure state of the current call.
class Connection {
 public:
  // A statement for `sql`; a failing prepare gives a statement whose steps fail.
  Statement prepare(std::string_view sql);
  // Runs SQL without results or bound values (schema statements, pragmas).
  bool execute(std::string_view sql);
  // False once any statement of this call failed.
  bool ok() const { return failed_code_ == 0; }
  int64_t lastInsertRowID() const;
  int changes() const;

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

 private:
  friend class PersistentStoreCoordinator;
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void recordFailure(int code);
  void release(sqlite3_stmt* statement);

  // Looked up by the caller's SQL text as it stands, without building a string per call.
  struct SqlHash {
    using is_transparent = void;
    size_t operator()(std::string_view sql) const { return std::hash<std::string_view>()(sql); }
  };
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> cache_;
  std::unordered_map<sqlite3_stmt*, bool> in_use_;
  int failed_code_ = 0;
  bool corrupt_ = false;
};

class PersistentStoreCoordinator {
  struct Private {};

 public:
  static std::shared_ptr<PersistentStoreCoordinator>
  initWithManagedObjectModel(std::shared_ptr<const ManagedObjectModel> model);

  PersistentStoreCoordinator(Private, std::shared_ptr<const ManagedObjectModel> model);
  ~PersistentStoreCoordinator();
  PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
  PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

  const std::shared_ptr<const ManagedObjectModel>& managedObjectModel() const { return model_; }

  // Opens the store at `path` (replacing a store the coordinator had). False with an error
  // when the store cannot be used.
  bool addSQLiteStore(const std::filesystem::path& path, const StoreOptions& options,
                      std::optional<foundation::Error>* error);
  // Closes the store (its files stay).
  void removePersistentStores();
  bool hasPersistentStores() const;
  std::optional<std::filesystem::path> storePath() const;

  // Runs `work` with the open connection under the lock. False when there is no store, when
  // `work` answers false or when a statement failed.
  bool perform(const std::function<bool(Connection&)>& work);
  // The same inside one write transaction, committed when everything succeeded and rolled
  // back otherwise.
  bool performTransaction(const std::function<bool(Connection&)>& work);

  // Called once, on the thread whose statement met the damage, with no lock held.
  void setCorruptionHandler(std::function<void()> handler);
  // Closes the store, runs `wipe` (which deletes the files), and opens the path afresh without
  // options. False with an error when even that fails (the coordinator then has no store).
  bool reopenAfterWiping(const std::function<void()>& wipe, std::optional<foundation::Error>* error);

 private:
  bool performLocked(const std::function<bool(Connection&)>& work, bool transaction);
  // Opens and checks the file; the connection on success.
  std::unique_ptr<Connection> open(const std::filesystem::path& path, const StoreOptions& options,
                                   std::optional<foundation::Error>* error);
  // Calls the corruption handler once when the connection met damage; lock not held.
  void handleCorruption();

  const std::shared_ptr<const ManagedObjectModel> model_;
  mutable foundation::Mutex mutex_;
  std::unique_ptr<Connection> connection_ GUARDED_BY(mutex_);
  std::optional<std::filesystem::path> path_ GUARDED_BY(mutex_);
  std::function<void()> corruption_handler_ GUARDED_BY(mutex_);
};

}  // namespace platform::coredata

#pragma once

// platform::coredata::ManagedObjectModel: the shape of a persistent store. The tables are the
// code's (a schema: one list of SQL statements per version, each bringing a store from the
// version before it, plus the tables a store of the latest version must have); which version the
// kit writes is named by a model resource in the kit's bundle ("<name>.momd"), so a build
// without the resource opens no store.
//
// A model resource is a short text file of "key=value" lines ("#" starts a comment):
//
//   name=KVTCacheStorage
//   version=1
//
// Migrations only add (tables, columns, indexes): a store written by an older kit is brought
// forward in place; one written by a newer kit is not opened.
//
// Immutable once made; any thread.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::coredata {

struct ManagedObjectSchema {
  // migrations[i] brings a store from version i to version i + 1.
  std::vector<std::vector<std::string>> migrations;
  // The tables every store of the model's version holds.
  std::vector<std::string> tables;
};

class ManagedObjectModel {
  struct Private {};

 public:
  // The model named by the resource at `path` with `schema`; null when the file is missing or
  // malformed, or names a version the schema cannot build (0 or beyond its migrations).
  static std::shared_ptr<const ManagedObjectModel>
  modelWithContentsOfFile(const std::filesystem::path& path, ManagedObjectSchema schema);

  ManagedObjectModel(Private, std::string name, int version, ManagedObjectSchema schema)
      : name_(std::move(name)), version_(version), schema_(std::move(schema)) {}

  const std::string& name() const { return name_; }
  // The version stores are made at and brought to (SQLite's user_version).
  int version() const { return version_; }
  const ManagedObjectSchema& schema() const { return schema_; }

 private:
  const std::string name_;
  const int version_;
  const ManagedObjectSchema schema_;
};

}  // namespace platform::coredata

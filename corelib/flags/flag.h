#pragma once

// Defining flags. A flag is a process-wide setting of a fixed type with a default, read by any
// thread through its object:
//
//   KVTX_FLAG(int, stacktrace_timeout, 300, "Seconds to wait for a stack trace");
//   int t = FLAGS_stacktrace_timeout.Get();
//
// Flags here are defined stripped: their names, type names and file names are empty and their
// help text is kStrippedFlagHelp, so the help argument documents the definition only. A flag
// is reached through its object, never by name.
//
// A default that is a constant of a one-word type is stored in the flag itself; any other
// default expression (a string, a value computed from the environment) is evaluated each time
// the default is needed, first when the flag is initialised on first use.

#include "corelib/flags/internal/flag.h"

#include <new>
#include <string>

// Defines FLAGS_<name>.
#define KVTX_FLAG(Type, name, default_value, help)                                                 \
  KVTX_FLAG_OBJECT(Type, FLAGS_##name, name, default_value, help)

// Defines a flag whose object has a name other than FLAGS_<name>.
#define KVTX_FLAG_OBJECT(Type, object, name, default_value, help)                                  \
  struct CorexFlagHelpGenFor##name {                                                               \
    static std::string KVTx_NonConst() {                                                           \
      return ::KVTx_corex::flags_internal::kStrippedFlagHelp;                                      \
    }                                                                                              \
  };                                                                                               \
  struct KVTx_CorexFlagDefaultGenFor##name {                                                       \
    Type value = default_value;                                                                    \
    static void Gen(void* storage) {                                                               \
      new (storage) Type(KVTx_CorexFlagDefaultGenFor##name{}.value);                               \
    }                                                                                              \
  };                                                                                               \
  constinit ::KVTx_corex::flags_internal::Flag<Type> object(                                       \
      "", "", "",                                                                                  \
      ::KVTx_corex::flags_internal::FlagHelpArg{                                                   \
          ::KVTx_corex::flags_internal::FlagHelpMsg(                                               \
              ::KVTx_corex::flags_internal::kStrippedFlagHelp),                                    \
          ::KVTx_corex::flags_internal::FlagHelpKind::kHelpLiteral},                               \
      ::KVTx_corex::flags_internal::DefaultArg<Type, KVTx_CorexFlagDefaultGenFor##name>(0))

// Declares a flag defined elsewhere.
#define KVTX_DECLARE_FLAG(Type, name) extern ::KVTx_corex::flags_internal::Flag<Type> FLAGS_##name
#define KVTX_DECLARE_FLAG_OBJECT(Type, object)                                                     \
  extern ::KVTx_corex::flags_internal::Flag<Type> object

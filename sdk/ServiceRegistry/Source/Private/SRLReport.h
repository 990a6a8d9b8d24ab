#pragma once

// How the service registry reports: at fault level through the logging facade, after making
// sure the error handler is registered, with every argument wrapped as a safe parameter of
// type 1. Messages that end with SRLHelpPagePointer() point developers at the registry's help
// page.
//
// Thread safety: may be called from any thread; takes no registry lock.

#include "platform/foundation/object.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

// An argument of a registry report: text, a number, or an object described by its
// description ("(null)" for null).
using SRLReportArgument =
    std::variant<std::string_view, uint64_t, int64_t, const platform::foundation::Object*>;

void SRLReportFault(const char* file, const char* function, long line, std::string_view format,
                    std::initializer_list<SRLReportArgument> arguments = {});

// " See ... for more information." appended to the messages that ask for it.
std::string SRLWithHelpPagePointer(std::string_view message);

#define SRL_REPORT(format, ...) SRLReportFault(__FILE__, __func__, __LINE__, format, {__VA_ARGS__})

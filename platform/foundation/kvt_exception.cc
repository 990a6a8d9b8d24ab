/*
 * Builds the what() text last, from the members, as the parameters are moved-from.
 */
#include "platform/foundation/kvt_exception.h"

#include <utility>

KVTException::KVTException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

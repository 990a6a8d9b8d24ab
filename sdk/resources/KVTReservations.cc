/*
 * Compiles the string-key reservations here, once, to match the header's extern template
 * declaration.
 */
#include "sdk/resources/KVTReservations_impl.h"

template class KVTReservations<std::string>;

#pragma once

// The client record every log context carries: this process's application and device, built
// once per process from the main bundle, the device and the current locale.
//
// Thread safety: may be called from any thread; every call answers the same record.

#include "platform_messages/zrc_object.h"

class KVTx_WZRPClientInfo;

ZRCRef<KVTx_WZRPClientInfo> RavelogClientInfo();

#pragma once

// The cellular radio as the kit sees it: which radio access technology the current data
// connection uses, if any. The host (or a test) sets it; each change posts
// kRadioAccessTechnologyDidChangeNotification on the default notification centre, on the
// setting thread, with the new technology (or nothing) under kRadioAccessTechnologyKey.
//
// Thread safety: every member may be called from any thread.

#include <optional>
#include <string>

namespace platform::coretelephony {

// Radio access technologies.
inline constexpr char kRadioAccessTechnologyGPRS[] = "RadioAccessTechnologyGPRS";
inline constexpr char kRadioAccessTechnologyEdge[] = "RadioAccessTechnologyEdge";
inline constexpr char kRadioAccessTechnologyWCDMA[] = "RadioAccessTechnologyWCDMA";
inline constexpr char kRadioAccessTechnologyHSDPA[] = "RadioAccessTechnologyHSDPA";
inline constexpr char kRadioAccessTechnologyHSUPA[] = "RadioAccessTechnologyHSUPA";
inline constexpr char kRadioAccessTechnologyCDMA1x[] = "RadioAccessTechnologyCDMA1x";
inline constexpr char kRadioAccessTechnologyCDMAEVDORev0[] = "RadioAccessTechnologyCDMAEVDORev0";
inline constexpr char kRadioAccessTechnologyCDMAEVDORevA[] = "RadioAccessTechnologyCDMAEVDORevA";
inline constexpr char kRadioAccessTechnologyCDMAEVDORevB[] = "RadioAccessTechnologyCDMAEVDORevB";
inline constexpr char kRadioAccessTechnologyeHRPD[] = "RadioAccessTechnologyeHRPD";
inline constexpr char kRadioAccessTechnologyLTE[] = "RadioAccessTechnologyLTE";
inline constexpr char kRadioAccessTechnologyNRNSA[] = "RadioAccessTechnologyNRNSA";
inline constexpr char kRadioAccessTechnologyNR[] = "RadioAccessTechnologyNR";

inline constexpr char kRadioAccessTechnologyDidChangeNotification[] =
    "RadioAccessTechnologyDidChangeNotification";
inline constexpr char kRadioAccessTechnologyKey[] = "RadioAccessTechnology";

class NetworkInfo {
 public:
  static NetworkInfo& shared();

  // Null when there is no cellular data connection (the default).
  std::optional<std::string> currentRadioAccessTechnology() const;
  // Posts the change notification when the value changes.
  void setCurrentRadioAccessTechnology(std::optional<std::string> technology);
};

}  // namespace platform::coretelephony

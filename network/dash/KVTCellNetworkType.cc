#include "network/dash/KVTCellNetworkType.h"

#include "platform/coretelephony/network_info.h"

#include <map>
#include <string>

int32_t KVTCellNetworkTypeForRadioAccessTechnology(std::string_view radioAccessTechnology) {
  namespace ct = platform::coretelephony;
  static const auto* const table = new std::map<std::string, int32_t, std::less<>>{
      {ct::kRadioAccessTechnologyEdge, 1},         {ct::kRadioAccessTechnologyGPRS, 2},
      {ct::kRadioAccessTechnologyWCDMA, 3},        {ct::kRadioAccessTechnologyCDMA1x, 5},
      {ct::kRadioAccessTechnologyCDMAEVDORev0, 6}, {ct::kRadioAccessTechnologyCDMAEVDORevA, 7},
      {ct::kRadioAccessTechnologyCDMAEVDORevB, 8}, {ct::kRadioAccessTechnologyHSDPA, 11},
      {ct::kRadioAccessTechnologyHSUPA, 12},       {ct::kRadioAccessTechnologyeHRPD, 14},
      {ct::kRadioAccessTechnologyLTE, 15},         {ct::kRadioAccessTechnologyNRNSA, 16},
      {ct::kRadioAccessTechnologyNR, 17},
  };
  const auto it = table->find(radioAccessTechnology);
  return it == table->end() ? 0 : it->second;
}

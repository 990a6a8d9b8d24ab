#include "sdk/utils/stub_auth_provider.h"

namespace {

constexpr std::string_view kStubAuthProviderProtocols[] = {"HBXFetcherAuthorizationProtocol"};

}  // namespace

constinit const platform::foundation::ObjectClass KVTStubAuthProvider::kClass{
    "KVTStubAuthProvider", &platform::foundation::Object::kClass, kStubAuthProviderProtocols};

// The registry's reports and refusals, on registries of their own with hand-written records.

#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/Source/SRLRegistry.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using KVTx_corex::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

class Widget final : public Object {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
// The protocol checks depend on this list. APIs typed by "Widget" accept the class; kForeign asks
// for "Gadget", which is absent here, so its implementation is refused.
constexpr std::string_view kWidgetProtocols[] = {"Widget"};
constinit const ObjectClass Widget::kClass{"Widget", &Object::kClass, kWidgetProtocols};
// The module's class list. Records name their classes by string, and those strings are looked up
// here, so a record with a className other than "Widget" would need its class added.
constexpr const ObjectClass* kClasses[] = {&Widget::kClass};

// Ignores the tags and makes a new object on each call, so two equal pointers can only come from
// memoisation.
std::shared_ptr<Object> MakeWidget(SRLScopeTagSet) {
  return std::make_shared<Widget>();
}
// A factory that fails. It lets a record bind normally and then give nil when its instance is
// made.
std::shared_ptr<Object> MakeNothing(SRLScopeTagSet) {
  return nullptr;
}

constexpr uint8_t kNoConfig = 0x0C;

// APIs: a single-bound one, a multi-bound one, one typed by a protocol the widget lacks, one
// whose API type is of the unknown kind, one whose implementation's configuration is.
constinit const SRLAPIRegistrationData kSingle{
    "ErrSingle_API", {.protocolName = "Widget"}, nullptr, 0, 13, 0};
// The number before the flags is the length of the identifier: "ErrMulti_API" has 12 characters,
// "ErrSingle_API" 13. Keep it in step when renaming, since kEntries is ordered by length first.
constinit const SRLAPIRegistrationData kMulti{
    "ErrMulti_API", {.protocolName = "Widget"}, nullptr, 0, 12, kSRLAPIFlagMultiBound};
constinit const SRLAPIRegistrationData kForeign{
    "ErrForeign_API", {.protocolName = "Gadget"}, nullptr, 0, 14, 0};
// The invalid kind sits directly in the API's flags. It does no harm at registration; the process
// ends only when this API is injected.
constinit const SRLAPIRegistrationData kUnknownKind{
    "ErrUnknown_API", {.protocolName = "Widget"}, nullptr, 0, 14, kSRLTypeKindInvalid};
// The API record itself is ordinary. What is wrong is the configuration kind of its only
// implementation, kInvalidConfig.
constinit const SRLAPIRegistrationData kBadConfig{
    "ErrConfig_API", {.protocolName = "Widget"}, nullptr, 0, 13, 0};
constinit const SRLAPIRegistrationData kSession{
    "ErrSession_API", {.protocolName = "Widget"}, nullptr, kSRLScopeMapSession, 14, 0};
// Deliberately left out of kEntries, so that a lookup in a registered module finds nothing.
constinit const SRLAPIRegistrationData kUnlisted{
    "ErrUnlisted_API", {.protocolName = "Widget"}, nullptr, 0, 15, 0};

constinit const SRLImplementationRegistrationData kWidget{
    "Widget_ErrSingle", {.className = "Widget"}, {.className = nullptr}, &MakeWidget, 0, kNoConfig};
constinit const SRLImplementationRegistrationData kWidget2{"Widget2_ErrSingle",
                                                           {.className = "Widget"},
                                                           {.className = nullptr},
                                                           &MakeWidget,
                                                           0,
                                                           kNoConfig};
constinit const SRLImplementationRegistrationData kNil{
    "Nil_ErrMulti", {.className = "Widget"}, {.className = nullptr}, &MakeNothing, 0, kNoConfig};
// Scoped to the map session, while kMulti has scope 0. An implementation may not need more scopes
// than its API offers, so this one is refused when kMulti is bound.
constinit const SRLImplementationRegistrationData kWide{
    "Wide_ErrMulti", {.className = "Widget"}, {.className = nullptr},
    &MakeWidget,     kSRLScopeMapSession,     kNoConfig};
// Flagged as having a configuration, with the invalid kind shifted into the configuration bits of
// the flags. The implementation's own class is valid, so only the configuration type can fail.
constinit const SRLImplementationRegistrationData kInvalidConfig{
    "Config_ErrConfig",
    {.className = "Widget"},
    {.className = "Widget"},
    &MakeWidget,
    0,
    kSRLImplFlagHasConfiguration | (kSRLTypeKindInvalid << kSRLImplFlagConfigKindShift)};
// Has the same scope as kSession, so binding succeeds and the first report comes from the nil
// instance, not from the scope check.
constinit const SRLImplementationRegistrationData kNilSession{
    "Nil_ErrSession", {.className = "Widget"}, {.className = nullptr},
    &MakeNothing,     kSRLScopeMapSession,     kNoConfig};

// Two implementations for a single-bound API: the second one triggers the "already registered"
// report. The lists end in null because an entry carries no count.
const SRLImplementationRegistrationData* const kSingleImpls[] = {&kWidget, &kWidget2, nullptr};
// Of the three, kWide is refused at binding and kNil's factory gives nothing, which leaves one
// instance, from kWidget.
const SRLImplementationRegistrationData* const kMultiImpls[] = {&kNil, &kWide, &kWidget, nullptr};
const SRLImplementationRegistrationData* const kForeignImpls[] = {&kWidget, nullptr};
const SRLImplementationRegistrationData* const kConfigImpls[] = {&kInvalidConfig, nullptr};
const SRLImplementationRegistrationData* const kSessionImpls[] = {&kNilSession, nullptr};

// Sorted by (length, bytes).
const SRLBindingEntry kEntries[] = {
    {&kMulti, kMultiImpls},     {&kBadConfig, kConfigImpls}, {&kSingle, kSingleImpls},
    {&kForeign, kForeignImpls}, {&kSession, kSessionImpls},  {&kUnknownKind, kForeignImpls},
};

// One configuration provider, for the widget.
void Providers(SRLConfigurationProviderTable& table) {
  // Makes a new object on each call, so the registry has to keep the first one for repeated
  // requests to give the same pointer.
  table.emplace_back(&kWidget, [] { return std::make_shared<Widget>(); });
}

// Good and bad entries can share one module because registering binds nothing: a bad entry shows
// itself only when its own API is injected.
constinit const SRLBindingsRegistrationData kModule{
    kEntries, kEntries + std::size(kEntries), &Providers, 0, 1, kClasses};

// A registry with the module registered.
std::shared_ptr<KVTx_SRLRegistry> Registered() {
  auto registry = KVTx_SRLRegistry::initPrivate();
  const SRLBindingsRegistrationData* modules[] = {&kModule};
  registry->internalRegisterBindings(modules);
  return registry;
}

struct Case {
  const char* what;
  std::function<bool(KVTx_SRLRegistry&)> action;  // true when the result is the one expected
  // Compared with the first message only; later reports from the same action are not checked.
  const char* report;                             // how the first report begins
};

TEST_CASE("each refusal is reported with its own text, and gives the expected result") {
  // Bare metadata with no factory, passed straight to the registration functions. No instance is
  // ever asked of it.
  const auto widget = KVTx_SRLImplementation::make("Loose", nullptr, 0, 0, nullptr, nullptr);
  const SRLScopeTagSet session = KVTx_SRLScopeTagSetCreateWithOneTag(KVTMapSessionIDMake().get());
  const Case cases[] = {
      {"required, nothing bound",
       [](KVTx_SRLRegistry& r) { return r.internalService(&kUnlisted, nullptr) == nullptr; },
       "No binding was found for required, single-bound service: ErrUnlisted_API"},
      {"factory of a required service gave nil",
       [&](KVTx_SRLRegistry& r) { return r.internalService(&kSession, &session) == nullptr; },
       "Implementation of Widget, bound to required service ErrSession_API, returned nil.\n"
       "Implementation metadata: KVTx_SRLImplementation<0x"},
      {"factory of a multi-bound implementation gave nil",
       [](KVTx_SRLRegistry& r) {
         // The wide implementation was refused at binding; the widget remains.
         return r.internalMultiBoundService(&kMulti, nullptr)->size() == 1;
       },
       "Cannot bind a implementation to APIs that require a superset of scopes:\n"
       "Implementation: KVTx_SRLImplementation<0x"},
      {"implementation of another type",
       [](KVTx_SRLRegistry& r) { return r.internalService(&kForeign, nullptr) == nullptr; },
       "Implementation Widget should conform to id<Gadget>"},
      {"second implementation of a single-bound API",
       [](KVTx_SRLRegistry& r) { return r.internalService(&kSingle, nullptr) != nullptr; },
       "Service API is already registered\nService API: ErrSingle_API\n"
       "Existing binding implementation: KVTx_SRLImplementation<0x"},
      {"multi-bound binding of a single-bound API",
       [&](KVTx_SRLRegistry& r) {
         // The registration functions require the caller to hold the lock. It is released when the
         // lambda returns, before the log is read.
         MutexLock lock(&r.lock());
         r.internalRegisterImplementationForMultiboundAPI(widget, &kSingle);
         return true;
       },
       "Incorrect binding type for ErrSingle_API"},
      {"single-bound binding of a multi-bound API",
       [&](KVTx_SRLRegistry& r) {
         MutexLock lock(&r.lock());
         // Passing true allows an existing binding to be replaced, yet the call is still refused:
         // the API's kind is checked regardless.
         r.internalRegisterImplementationForSingleboundAPI(widget, &kMulti, true);
         return true;
       },
       "Incorrect binding type for ErrMulti_API"},
      {"no API record",
       [&](KVTx_SRLRegistry& r) {
         MutexLock lock(&r.lock());
         r.internalRegisterServiceAPI(nullptr, widget);
         return true;
       },
       "apiData cannot be nil!"},
      {"no implementation",
       [](KVTx_SRLRegistry& r) {
         MutexLock lock(&r.lock());
         r.internalRegisterServiceAPI(&kSingle, nullptr);
         return true;
       },
       "implMetadata cannot be nil!"},
      {"no API record to inject",
       [](KVTx_SRLRegistry& r) {
         // A multi-bound result of nullopt differs from an empty list: `!` is true only for
         // nullopt, so an empty vector would fail here.
         return !r.internalHasImplementationForService(nullptr) &&
                !r.internalMultiBoundService(nullptr, nullptr);
       },
       "|apiIdentifier| cannot be nil!"},
      {"no tag to drop",
       [](KVTx_SRLRegistry& r) {
         r.removeScopesWithTag(nullptr);
         return true;
       },
       "tag cannot be nil!"},
      {"no identifier string",
       [](KVTx_SRLRegistry& r) { return r.apiIdentifierFromString(std::nullopt) == nullptr; },
       "apiIdentifierString must not be nil"},
  };
  // Each case gets a new registry and a new shared copy. Binding happens on first injection, so a
  // reused registry could already have bound the API and would not repeat the binding reports.
  for (const Case& c : cases) {
    CAPTURE(c.what);
    SRLScopedTestRegistry test;  // scopes of these registries' services go to the copy
    const auto registry = Registered();
    platform::oslog::ScopedCapture log;
    CHECK(c.action(*registry));
    const auto messages = log.messages();
    // Stops the test when nothing was logged, since the next check reads messages[0].
    REQUIRE_MESSAGE(!messages.empty(), messages);
    // Only the beginning is compared, because several reports go on with an object's address.
    CHECK_MESSAGE(messages[0].starts_with(c.report), messages);
  }
}

TEST_CASE("injection before registration is reported; during registration also when optional") {
  SRLScopedTestRegistry test;
  platform::oslog::ScopedCapture log;
  const auto unregistered = KVTx_SRLRegistry::initPrivate();
  CHECK(unregistered->internalOptionalService(&kSingle, nullptr) == nullptr);
  CHECK(unregistered->internalMultiBoundService(&kMulti, nullptr)->empty());
  // Checked before the required injection below, so the silence belongs to the optional and
  // multi-bound calls alone.
  CHECK_MESSAGE(log.messages().empty(), log.messages());
  CHECK(unregistered->internalService(&kSingle, nullptr) == nullptr);
  const std::string prior =
      "A service injector was called prior to service bindings being registered.\n\nService: ";
  CHECK(log.messages() == std::vector<std::string>{prior + "ErrSingle_API"});

  // A module's provider function runs while the registry registers.
  static KVTx_SRLRegistry* registering = nullptr;
  static bool answered_nil = false;
  // Captures nothing, so that it converts to the plain function pointer the record takes. This is
  // why the registry and the result are passed through statics.
  constexpr auto inject = [](SRLConfigurationProviderTable&) {
    // The second injection runs only if the first gave nil, so both expected messages appear, in
    // this order, only when that happened.
    answered_nil = registering->internalOptionalService(&kSingle, nullptr) == nullptr &&
                   !registering->internalMultiBoundService(&kMulti, nullptr);
  };
  static const SRLBindingsRegistrationData injecting{
      kEntries, kEntries + std::size(kEntries), +inject, 0, 1, kClasses};
  const auto registry = KVTx_SRLRegistry::initPrivate();
  // Must be set before registering, because the provider function dereferences it during that
  // call.
  registering = registry.get();
  // Drops the report of the required injection above; the exact comparison below expects two
  // messages, not three.
  log.clear();
  const SRLBindingsRegistrationData* modules[] = {&injecting};
  registry->internalRegisterBindings(modules);
  // The flag starts false, so this also fails if the provider function never ran.
  CHECK(answered_nil);
  CHECK(log.messages() ==
        std::vector<std::string>{prior + "ErrSingle_API", prior + "ErrMulti_API"});
}

TEST_CASE("configurations come from the modules' providers, made once") {
  SRLScopedTestRegistry test;
  const auto registry = Registered();
  const auto config = registry->internalImplementationConfigForIdentifier(&kWidget);
  CHECK(config != nullptr);
  CHECK(registry->internalImplementationConfigForIdentifier(&kWidget) == config);
  // kWidget2 names the same class as kWidget but has no provider, so configurations belong to an
  // implementation and not to its class.
  CHECK(registry->internalImplementationConfigForIdentifier(&kWidget2) == nullptr);
  // Nothing has been injected in this test, so this checks the heading only, not a listed binding.
  CHECK(registry->description().find("Single bindings:\n{") != std::string::npos);
}

TEST_CASE("registering twice and records of unknown kinds end the process") {
  KVT_CHECK_DEATH(
      {
        const auto registry = Registered();
        const SRLBindingsRegistrationData* modules[] = {&kModule};
        registry->internalRegisterBindings(modules);
      },
      "Trying to register bindings module data twice. This is likely caused by loading multiple "
      "bindings modules in the same app or test.");
  // Registered() itself succeeds with this entry present; the injection is what reads the API's
  // type and aborts.
  KVT_CHECK_DEATH(Registered()->internalService(&kUnknownKind, nullptr),
                  "APIs cannot be of an unknown type");
  KVT_CHECK_DEATH(Registered()->internalService(&kBadConfig, nullptr),
                  "Configurations cannot be of an unknown type");
}

}  // namespace

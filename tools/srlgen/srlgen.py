#!/usr/bin/env python3
"""Generates a service registry bindings module from a bindings file.

A bindings file lists the service APIs of a module and the implementations bound to them, one
declaration per line ('#' starts a comment; values with spaces are quoted):

  module <Name>                       the module function: srl_bindings<Name>()
  include <header>                    a header the generated source includes
  api <Name> <scope> [multi] [noarg] [protocol=<P>] [class=<C>] [type=<C++ type>] [header=<h>]
      an API "<Name>_API". Its instance type is protocol <P> (default: <Name>) unless a class is
      given (class= alone: a class type; class= and protocol=: a class constrained to the
      protocol). With a C++ type, the injectors Inject<Name>, InjectOptional<Name> and
      Has<Name> (Inject<Name>s for multi-bound APIs) are generated; `noarg` makes a
      session-scoped injector take no tag and use the process's map session.
  impl <Class> <API>[,<API>...] type=<C++ type> create=<expr> [scope=<scope>] [lifetime=new]
       [header=<h>]
      an implementation of the APIs: one record, one memoisation key. Its scope defaults to the
      first API's. `create` is a C++ expression making the instance; it may use the tags of the
      implementation's scope as `account`, `session` and `navigation`
      (const platform::foundation::Object*).
  alternative <Class> <Choice> type=<C++ type> create=<expr> [scope=] [lifetime=new] [header=]
      an implementation record bound to no API, one of the two alternatives of a choice
  select <API> <Choice> selector=<expr> alternatives=<Class0>,<Class1>
      binds to the API the implementation that the selector (an int expression, evaluated
      once per process) chooses: 0 the first alternative, 1 the second, else none

Scopes: app, account, session, navigation, or several joined with '+'.

Output: a header declaring the records and injectors, and a source defining them with the
module record, its entries sorted by (identifier length, identifier bytes), and a registrar
that announces the module to the registry.
"""

import argparse
import shlex
import sys

SCOPE_BITS = {"app": 0, "account": 1 << 0, "session": 1 << 18, "navigation": 1 << 19}
# Per scope bit, in ascending bit order: the injector parameter, its declared type name in
# reports, and the factory parameter name.
TAGS = [
    (1 << 0, "const std::shared_ptr<platform::foundation::Object>& accountID",
     "id<WVITovuAccountID>", "account", "accountID.get()"),
    (1 << 18, "const std::shared_ptr<KVTMapSessionID>& sessionID", "id<KVTMapSessionID>",
     "session", "sessionID.get()"),
    (1 << 19, "const std::shared_ptr<platform::foundation::Object>& navigationServicesID",
     "id<KVTNavigationServicesID>", "navigation", "navigationServicesID.get()"),
]


class Error(Exception):
    pass


def parse_scope(text, where):
    bits = 0
    for part in text.split("+"):
        if part not in SCOPE_BITS:
            raise Error(f"{where}: unknown scope '{part}'")
        bits |= SCOPE_BITS[part]
    return bits


def parse(path):
    module = {"name": None, "includes": [], "apis": {}, "impls": [], "alternatives": {},
              "selects": []}
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        try:
            words = shlex.split(raw, comments=True)
        except ValueError as e:
            raise Error(f"{where}: {e}")
        if not words:
            continue
        kind, args = words[0], words[1:]
        flags = [a for a in args if "=" not in a]
        options = dict(a.split("=", 1) for a in args if "=" in a)
        if kind == "module":
            module["name"] = args[0]
        elif kind == "include":
            module["includes"].append(args[0])
        elif kind == "api":
            if len(flags) < 2:
                raise Error(f"{where}: api needs a name and a scope")
            name = flags[0]
            if name in module["apis"]:
                raise Error(f"{where}: api {name} declared twice")
            module["apis"][name] = {
                "name": name, "scope": parse_scope(flags[1], where),
                "multi": "multi" in flags[2:], "noarg": "noarg" in flags[2:],
                "protocol": options.get("protocol"), "class": options.get("class"),
                "type": options.get("type"), "header": options.get("header"), "impls": [],
                "where": where}
        elif kind in ("impl", "alternative"):
            if len(flags) < 2 or "type" not in options or "create" not in options:
                raise Error(f"{where}: {kind} needs a class, {'APIs' if kind == 'impl' else 'a choice'}, type= and create=")
            impl = {"class": flags[0], "type": options["type"], "create": options["create"],
                    "header": options.get("header"),
                    "lifetime": 1 if options.get("lifetime") == "new" else 0,
                    "scope_text": options.get("scope"), "where": where}
            if kind == "impl":
                impl["apis"] = flags[1].split(",")
                module["impls"].append(impl)
            else:
                impl["apis"] = []
                impl["choice"] = flags[1]
                module["alternatives"][(flags[1], flags[0])] = impl
        elif kind == "select":
            if len(flags) < 2 or "selector" not in options or "alternatives" not in options:
                raise Error(f"{where}: select needs an API, a choice, selector= and alternatives=")
            alternatives = options["alternatives"].split(",")
            if len(alternatives) != 2:
                raise Error(f"{where}: select needs two alternatives")
            module["selects"].append({"api": flags[0], "choice": flags[1],
                                      "selector": options["selector"],
                                      "alternatives": alternatives, "where": where})
        else:
            raise Error(f"{where}: unknown declaration '{kind}'")
    if module["name"] is None:
        raise Error(f"{path}: no module declaration")
    return module


def resolve(module):
    apis = module["apis"]
    for impl in module["impls"]:
        for api in impl["apis"]:
            if api not in apis:
                raise Error(f"{impl['where']}: unknown api {api}")
        first = apis[impl["apis"][0]]
        impl["scope"] = (parse_scope(impl["scope_text"], impl["where"])
                         if impl["scope_text"] else first["scope"])
        impl["identifier"] = "_".join([impl["class"]] + impl["apis"])
        impl["symbol"] = "SRLGenerated_" + impl["identifier"]
        for api in impl["apis"]:
            apis[api]["impls"].append(impl["symbol"])
    for (choice, cls), impl in module["alternatives"].items():
        impl["scope"] = parse_scope(impl["scope_text"], impl["where"]) if impl["scope_text"] else 0
        impl["identifier"] = f"{cls}_{choice}"
        impl["symbol"] = "SRLGenerated_" + impl["identifier"]
    for select in module["selects"]:
        if select["api"] not in apis:
            raise Error(f"{select['where']}: unknown api {select['api']}")
        for cls in select["alternatives"]:
            if (select["choice"], cls) not in module["alternatives"]:
                raise Error(f"{select['where']}: no alternative {cls} of {select['choice']}")
        select["symbol"] = f"SRLGenerated_{select['choice']}_SelectImpl"
        select["identifier"] = f"{select['choice']}_SelectImpl_{select['api']}"
        apis[select["api"]]["impls"].append(select["symbol"])


def sort_key(identifier):
    return (len(identifier), identifier.encode())


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def forward_declaration(cpp_type):
    parts = cpp_type.split("::")
    name, namespace = parts[-1], "::".join(parts[:-1])
    if namespace:
        return f"namespace {namespace} {{\nclass {name};\n}}  // namespace {namespace}"
    return f"class {name};"


def tag_params(scope):
    return [t for t in TAGS if scope & t[0]]


def injectors(api):
    """Declarations and definitions of an API's injectors."""
    name, cpp = api["name"], api["type"]
    record = f"SRLGenerated_{name}_API"
    tags = tag_params(api["scope"])
    noarg = api["noarg"]
    if noarg and [t[0] for t in tags] != [1 << 18]:
        raise Error(f"{api['where']}: noarg is for session-scoped APIs only")
    params = "" if noarg else ", ".join(t[1] for t in tags)
    decls, defs = [], []

    def body(call, result, convert):
        lines = []
        fn = f"{call_name}({params_sig})"
        if noarg:
            lines.append("  const auto& sessionID = SRLMakeKVTMapSessionIDForInjection();")
        for t in tags:
            lines.append(f"  if (!KVTx_SRLAssertParameterIsNotNil({t[4]}, {c_string(t[2])}, "
                         f"{c_string(call_name + '()')})) {{")
            lines.append(f"    return {{}};")
            lines.append("  }")
        args = ", ".join(t[4] for t in tags)
        if tags:
            creator = ["KVTx_SRLScopeTagSetCreateWithOneTag", "SRLScopeTagSetCreateWithTwoTags",
                       "SRLScopeTagSetCreateWithThreeTags"][len(tags) - 1]
            lines.append(f"  const SRLScopeTagSet tags = {creator}({args});")
        else:
            lines.append("  const SRLScopeTagSet tags = KVTx_SRLScopeTagSetCreateWithZeroTags();")
        lines.append(f"  {convert.format(call=f'KVTx_SRLRegistrySharedInstanceForProviders()->{call}(&{record}, &tags)')}")
        return f"{result} {fn} {{\n" + "\n".join(lines) + "\n}\n"

    params_sig = params
    if api["multi"]:
        call_name = f"Inject{name}s"
        result = f"std::vector<std::shared_ptr<{cpp}>>"
        decls.append(f"{result} {call_name}({params});")
        defs.append(body("internalMultiBoundService", result,
                         "return SRLCastInstances<" + cpp + ">({call});"))
    else:
        for call_name, call in ((f"Inject{name}", "internalService"),
                                (f"InjectOptional{name}", "internalOptionalService")):
            result = f"std::shared_ptr<{cpp}>"
            decls.append(f"{result} {call_name}({params});")
            defs.append(body(call, result, "return SRLCastInstance<" + cpp + ">({call});"))
    decls.append(f"bool Has{name}();")
    defs.append(f"bool Has{name}() {{\n  return KVTx_SRLRegistrySharedInstanceForProviders()"
                f"->internalHasImplementationForService(&{record});\n}}\n")
    return decls, defs


def implementation_record(impl, alternative=False):
    """Factory functions and the record of one implementation."""
    symbol = impl["symbol"]
    tags = tag_params(impl["scope"])
    params = ", ".join(f"const platform::foundation::Object* {t[3]}" for t in tags)
    args = ", ".join(f"KVTx_SRLScopeTagSetTagForIndex(tags, {i})" for i in range(len(tags)))
    unused = "" if tags else "[[maybe_unused]] "
    out = [
        "namespace {",
        f"std::shared_ptr<platform::foundation::Object> "
        f"{symbol}_ImplementationFactoryWithTagsAndOptions({params}) {{",
        f"  return {impl['create']};",
        "}",
        f"std::shared_ptr<platform::foundation::Object> {symbol}_ImplementationFactory("
        f"{unused}SRLScopeTagSet tags) {{",
        f"  return {symbol}_ImplementationFactoryWithTagsAndOptions({args});",
        "}",
        "}  // namespace",
    ]
    flags = 0x0C | (0x10 if impl["lifetime"] else 0)  # class-name type, no configuration
    out.append(f"constinit const SRLImplementationRegistrationData {symbol}{{"
               f"{c_string(impl['identifier'])}, {{.className = {c_string(impl['class'])}}}, "
               f"{{.className = nullptr}}, &{symbol}_ImplementationFactory, "
               f"{impl['scope']}u, {flags}}};")
    out.append(f"const SRLImplementationRegistrationData* {symbol}_Identifier() "
               f"{{ return &{symbol}; }}")
    return "\n".join(out) + "\n"


def generate(module, header_name):
    resolve(module)
    apis = module["apis"]
    name = module["name"]
    impls = module["impls"]
    alternatives = list(module["alternatives"].values())
    typed = [api for api in apis.values() if api["type"]]

    h = ["// Generated by tools/srlgen from a bindings file. Do not edit.", "#pragma once", "",
         '#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLRegistrationData.h"', "",
         "#include <memory>", "#include <string_view>", "#include <vector>", ""]
    h.append("class KVTMapSessionID;")
    h.append("namespace platform::foundation {\nclass Object;\n}  // namespace platform::foundation")
    for cpp in sorted({api["type"] for api in typed}):
        h.append(forward_declaration(cpp))
    h.append("")
    h.append(f"const SRLBindingsRegistrationData* srl_bindings{name}();")
    h.append("")
    for api_name in sorted(apis):
        api = apis[api_name]
        h.append(f"extern const SRLAPIRegistrationData SRLGenerated_{api_name}_API;")
        h.append(f"std::string_view SRLGenerated_{api_name}_API_Protocol();")
    for impl in impls + alternatives:
        h.append(f"extern const SRLImplementationRegistrationData {impl['symbol']};")
        h.append(f"const SRLImplementationRegistrationData* {impl['symbol']}_Identifier();")
    h.append("")
    all_defs = []
    for api in sorted(typed, key=lambda a: a["name"]):
        decls, defs = injectors(api)
        h.extend(decls)
        all_defs.extend(defs)

    c = ["// Generated by tools/srlgen from a bindings file. Do not edit.",
         f'#include "{header_name}"', "",
         '#include "platform/foundation/object.h"',
         '#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"',
         '#include "sdk/ServiceRegistry/Source/SRLInjection.h"',
         '#include "sdk/ServiceRegistry/Source/SRLRegistry.h"']
    headers = set(module["includes"])
    for item in list(apis.values()) + impls + alternatives:
        if item.get("header"):
            headers.add(item["header"])
    for header in sorted(headers):
        c.append(f'#include "{header}"')
    c += ["", "#include <type_traits>", ""]

    for api_name in sorted(apis):
        api = apis[api_name]
        identifier = f"{api_name}_API"
        protocol = api["protocol"] or (None if api["class"] and not api["protocol"] else api_name)
        flags = 0x4 if api["multi"] else 0
        protocol_text = c_string(protocol) if protocol else "nullptr"
        class_text = c_string(api["class"]) if api["class"] else "nullptr"
        c.append(f"constinit const SRLAPIRegistrationData SRLGenerated_{identifier}{{"
                 f"{c_string(identifier)}, {{.protocolName = {protocol_text}}}, {class_text}, "
                 f"{api['scope']}u, {len(identifier.encode())}, {flags}}};")
        c.append(f"std::string_view SRLGenerated_{identifier}_Protocol() "
                 f"{{ return {c_string(protocol or '')}; }}")
    c.append("")

    for impl in impls + alternatives:
        c.append(implementation_record(impl))
        for api_name in impl["apis"]:
            api = apis[api_name]
            if api["type"]:
                c.append(f"static_assert(std::is_base_of_v<{api['type']}, {impl['type']}>, "
                         f"{c_string(impl['class'] + ' must implement ' + api_name)});")
        for api_name in impl["apis"]:
            if impl["scope"] & ~apis[api_name]["scope"]:
                raise Error(f"{impl['where']}: the scope is wider than that of {api_name}")

    for select in module["selects"]:
        choice, symbol = select["choice"], select["symbol"]
        selector = f"SRLGenerated_{choice}_Selector"
        alt = [module["alternatives"][(choice, cls)]["symbol"] for cls in select["alternatives"]]
        c.append(f"namespace {{\nstd::shared_ptr<platform::foundation::Object> "
                 f"{selector}_ImplementationFactory(SRLScopeTagSet) {{\n"
                 f"  return std::make_shared<KVTx_SRLNumber>({select['selector']});\n}}\n"
                 f"}}  // namespace")
        c.append(f"constinit const SRLImplementationRegistrationData {selector}{{"
                 f"{c_string(choice + '_Selector')}, {{.className = nullptr}}, "
                 f"{{.className = nullptr}}, &{selector}_ImplementationFactory, 0u, 0x0E}};")
        c.append(f"namespace {{\nstd::shared_ptr<platform::foundation::Object> "
                 f"{symbol}_SelectImplFactory(SRLScopeTagSet) {{\n"
                 f"  return SRLSelectImplementation(&{selector}, &{alt[0]}, &{alt[1]});\n}}\n"
                 f"}}  // namespace")
        c.append(f"constinit const SRLImplementationRegistrationData {symbol}{{"
                 f"{c_string(select['identifier'])}, {{.className = nullptr}}, "
                 f"{{.className = nullptr}}, &{symbol}_SelectImplFactory, 0u, 0x1E}};")
        c.append("")

    c.append("namespace {")
    for api_name in sorted(apis):
        api = apis[api_name]
        members = "".join(f"&{s}, " for s in api["impls"])
        c.append(f"const SRLImplementationRegistrationData* const {api_name}_API_Impls[] = "
                 f"{{{members}nullptr}};")
    c.append("")

    ordered = sorted(apis, key=lambda n: sort_key(n + "_API"))
    c.append("const SRLBindingEntry kEntries[] = {")
    for api_name in ordered:
        c.append(f"    {{&SRLGenerated_{api_name}_API, {api_name}_API_Impls}},")
    c.append("};")
    classes = sorted({impl["type"] for impl in impls + alternatives} |
                     {api["type"] for api in apis.values() if api["class"] and api["type"]})
    c.append("const platform::foundation::ObjectClass* const kClasses[] = {")
    for cpp in classes:
        c.append(f"    &{cpp}::kClass,")
    c.append("    nullptr,")
    c.append("};")
    c.append("void ConfigurationProviders(SRLConfigurationProviderTable&) {}")
    c.append(f"constinit const SRLBindingsRegistrationData kModule{{kEntries, kEntries + "
             f"{len(ordered)}, &ConfigurationProviders, 0, 1, "
             f"std::span<const platform::foundation::ObjectClass* const>(kClasses, "
             f"{len(classes)})}};")
    c.append("")
    c.append("}  // namespace")
    c.append("")
    c.append(f"const SRLBindingsRegistrationData* srl_bindings{name}() {{ return &kModule; }}")
    c.append(f"namespace {{\nconst SRLBindingsModuleRegistrar kRegistrar(&srl_bindings{name});\n"
             f"}}  // namespace")
    c.append("")
    c.extend(all_defs)
    h.append("")
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("input")
    parser.add_argument("--header", required=True, help="the header to write")
    parser.add_argument("--source", required=True, help="the source to write")
    parser.add_argument("--include-name", required=True,
                        help="how the source includes the header")
    args = parser.parse_args(argv)
    try:
        header, source = generate(parse(args.input), args.include_name)
    except Error as e:
        print(f"srlgen: {e}", file=sys.stderr)
        return 1
    for path, text in ((args.header, header), (args.source, source)):
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

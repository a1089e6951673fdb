// A plug-in's names: the short name it is known by, its type, and the full
// name the host lists it under ("wxb-be-" + short name for a backend).
#ifndef QOR_RUNTIME_PLUGIN_NAME_H
#define QOR_RUNTIME_PLUGIN_NAME_H

#include <string>

namespace Kest {

struct PluginType {
  std::string name;    // "backend", "frontend", ...
  std::string detail;  // empty for both known types
};

// The two known types ("backend", "frontend"), built on first use.
const PluginType& BackendPluginType();
const PluginType& FrontendPluginType();

struct PluginName {
  std::string fullName;
  std::string shortName;
  PluginType type;
};

// Full name = type prefix + short name: "wxb-be-" for "backend", "wxb-fe-" for
// "frontend". Any other type gets "wxb-xx-" and logs one ERROR line, because
// the host cannot classify such a plug-in; the name is still usable.
PluginName MakePluginName(const std::string& shortName, const PluginType& type);

}  // namespace Kest

#endif  // QOR_RUNTIME_PLUGIN_NAME_H

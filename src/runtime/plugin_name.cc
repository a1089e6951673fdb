#include "runtime/plugin_name.h"

#include "logging/format.h"
#include "logging/log.h"
#include "platform/no_destructor.h"

namespace Kest {

namespace {
NoDestructor<const PluginType> g_backendType;
NoDestructor<const PluginType> g_frontendType;
}  // namespace

const PluginType& BackendPluginType() { return g_backendType.Get(PluginType{"backend", ""}); }
const PluginType& FrontendPluginType() { return g_frontendType.Get(PluginType{"frontend", ""}); }

namespace {
const char kBackendPrefix[] = "wxb-be-";
const char kFrontendPrefix[] = "wxb-fe-";
const char kUnknownPrefix[] = "wxb-xx-";
const char kUnknownTypeLine[] = "            Plugin Manager| %s";
const char kUnknownTypeMessage[] =
    "GetFullNameFromShortNameAndType(\"%1\", \"%2\") called with an unknown type";
}  // namespace

PluginName MakePluginName(const std::string& shortName, const PluginType& type) {
  const char* prefix = kUnknownPrefix;
  if (type.name == BackendPluginType().name) {
    prefix = kBackendPrefix;
  } else if (type.name == FrontendPluginType().name) {
    prefix = kFrontendPrefix;
  } else {
    std::string message = FormatMessage(kUnknownTypeMessage, {shortName, type.name});
    Log(kLogError, 0, kUnknownTypeLine, message.c_str());
  }
  PluginName name;
  name.fullName = prefix + shortName;
  name.shortName = shortName;
  name.type = type;
  return name;
}

}  // namespace Kest

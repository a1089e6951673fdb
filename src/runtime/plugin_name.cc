#include "runtime/plugin_name.h"

#include "logging/format.h"
#include "logging/log.h"

namespace Kest {

const PluginType kBackendPluginType{"backend", ""};
const PluginType kFrontendPluginType{"frontend", ""};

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
  if (type.name == kBackendPluginType.name) {
    prefix = kBackendPrefix;
  } else if (type.name == kFrontendPluginType.name) {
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

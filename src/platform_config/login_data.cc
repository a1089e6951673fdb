#include "platform_config/login_data.h"

#include <exception>
#include <string_view>

#include "logging/log.h"
#include "platform_config/config_texts.h"

namespace Kest {

namespace {

void SetClientSystemStates(BindingProperty& space, const BindingProperty& states) {
  Log(kLogOkay, kCategoryGen, "%s", ConfigText::kLogHandleClientSystemStatesInternal);
  space.CopyFrom(states);
}

// "LoginDataPacket" keeps what earlier packets brought.
void MergeLoginMembers(BindingProperty& space, const BindingProperty& packet) {
  space.MakeStructure();
  for (const auto& member : packet.Members()) {
    if (IsExcludedLoginMember(member.name)) continue;
    space.MemberRef(member.name).CopyFrom(member.value);
  }
}

// The store update logs its own failures; this catches what fails around it
// (an allocation of a log line or of the namespace names), so that a failed
// update of the login namespaces never goes unsaid.
template <class Body>
void CatchAndLogUpdateFailure(Body body) {
  try {
    body();
  } catch (const std::exception& error) {
    Log(kLogError, kCategoryDbg, ConfigText::kLogLoginDataFailed, error.what());
  }
}

}  // namespace

bool IsExcludedLoginMember(std::string_view name) {
  for (const char* excluded : ConfigText::kExcludedLoginMembers) {
    if (name == excluded) return true;
  }
  return false;
}

void ApplyClientSystemStates(NamespaceStore& store, const BindingProperty& states) {
  CatchAndLogUpdateFailure([&] {
    Log(kLogOkay, kCategoryGen, "%s", ConfigText::kLogHandleClientSystemStates);
    // Built per call: login data is rare, and a static set would be a
    // destructor to run at exit.
    const NamespaceStore::NamespaceNames statesOnly{ConfigText::kClientSystemStatesNamespace};
    store.UpdateNamespaces(ConfigSource::kLoginData, statesOnly, [&states](std::string_view, BindingProperty& space) {
      SetClientSystemStates(space, states);
    });
  });
}

void ApplyLoginDataPacket(NamespaceStore& store, const BindingProperty& packet) {
  CatchAndLogUpdateFailure([&] {
    Log(kLogOkay, kCategoryGen, "%s", ConfigText::kLogHandleLoginDataPacket);
    const NamespaceStore::NamespaceNames statesAndLogin{ConfigText::kClientSystemStatesNamespace,
                                                        ConfigText::kLoginDataPacketNamespace};
    // Staged in name order: the states first, as their log line must come first.
    store.UpdateNamespaces(ConfigSource::kLoginData, statesAndLogin,
                           [&packet](std::string_view name, BindingProperty& space) {
                             if (name == ConfigText::kClientSystemStatesNamespace) {
                               SetClientSystemStates(space, packet.Member(ConfigText::kClientSystemStatesMember));
                               return;
                             }
                             MergeLoginMembers(space, packet);
                           });
  });
}

}  // namespace Kest

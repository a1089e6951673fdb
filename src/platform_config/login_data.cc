#include "platform_config/login_data.h"

#include <exception>

#include "logging/log.h"
#include "platform_config/config_texts.h"

namespace Kest {

namespace {

void SetClientSystemStates(BindingProperty& root, const BindingProperty& states) {
  Log(kLogOkay, kCategoryGen, "%s", ConfigText::kLogHandleClientSystemStatesInternal);
  root.MemberRef(ConfigText::kClientSystemStatesNamespace).CopyFrom(states);
}


// The store update guards itself; this catches what fails before it (an
// allocation of the log line), so that nothing fails silently.
template <class Body>
void Guarded(Body body) {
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
  Guarded([&] {
    Log(kLogOkay, kCategoryGen, "%s", ConfigText::kLogHandleClientSystemStates);
    // The namespaces this change touches (built per call: login data is rare,
    // and a static set would be a destructor to run at exit).
    const NamespaceStore::NamespaceNames statesOnly{ConfigText::kClientSystemStatesNamespace};
    store.Update(
        ConfigSource::kLoginData,
        [&](BindingProperty&, BindingProperty& root) {
          SetClientSystemStates(root, states);
          return true;
        },
        NamespaceStore::UpdateStart::kCopyOldUntouched, &statesOnly);
  });
}

void ApplyLoginDataPacket(NamespaceStore& store, const BindingProperty& packet) {
  Guarded([&] {
    Log(kLogOkay, kCategoryGen, "%s", ConfigText::kLogHandleLoginDataPacket);
    const NamespaceStore::NamespaceNames statesAndLogin{ConfigText::kClientSystemStatesNamespace,
                                                        ConfigText::kLoginDataPacketNamespace};
    store.Update(
        ConfigSource::kLoginData,
        [&](BindingProperty&, BindingProperty& root) {
          SetClientSystemStates(root, packet.Member(ConfigText::kClientSystemStatesMember));
          BindingProperty& login = root.MemberRef(ConfigText::kLoginDataPacketNamespace);
          login.MakeStructure();
          for (const auto& member : packet.Members()) {
            if (IsExcludedLoginMember(member.name)) continue;
            login.MemberRef(member.name).CopyFrom(member.value);
          }
          return true;
        },
        NamespaceStore::UpdateStart::kCopyOldUntouched, &statesAndLogin);
  });
}

}  // namespace Kest

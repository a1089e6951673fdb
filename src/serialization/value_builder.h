// ValueBuilder: the one event handler that turns reader events into a
// BindingProperty tree. The JSON, YAML and MessagePack readers all feed it.
//
// It keeps the open containers on an explicit heap stack, so building a tree
// nested 100,000 levels deep uses no call stack per level. Its event methods
// have the shape of RapidJSON's SAX handler and always return true; the
// slot-level methods serve readers that resolve values themselves.
//
// Not synchronised: one builder serves one read on one thread.
#ifndef QOR_SERIALIZATION_VALUE_BUILDER_H
#define QOR_SERIALIZATION_VALUE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/binding_property.h"

namespace Kest {

// One step from a container to a child: a member name or an element index.
struct ValuePathStep {
  bool isIndex = false;
  size_t index = 0;
  std::string name;
};

class ValueBuilder {
 public:
  // Events go into `root`. With `keepExisting` false every slot is cleared
  // when handed out, so a repeated member name keeps only the last value.
  // With `keepExisting` true, slots keep what they hold until written, and
  // opening a slot that already is a structure or collection keeps its
  // content: elements are then written by index and members by name, and the
  // ones the input does not mention stay.
  explicit ValueBuilder(BindingProperty& root, bool keepExisting = false);
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  // ---- Events (RapidJSON SAX handler shape; `size`/`copy` are ignored) ----
  bool Null();  // takes a slot and writes nothing into it
  bool Bool(bool value);
  bool Int(int value);  // signed
  bool Uint(unsigned value);  // unsigned
  bool Int64(int64_t value);
  bool Uint64(uint64_t value);
  bool Double(double value);
  bool RawNumber(const char* text, unsigned length, bool copy);  // never requested; refuses
  bool String(const char* text, unsigned length, bool copy);
  bool StartObject();
  bool Key(const char* text, unsigned length, bool copy);
  bool EndObject(unsigned memberCount);
  bool StartArray();
  bool EndArray(unsigned elementCount);

  // ---- Slots ----
  // The value that the next item goes into: the root while nothing is open;
  // in an open collection the element at the next index (the collection
  // grows to reach it); in an open structure the member named by the pending
  // key (created when absent), which clears the key. Requires
  // !ExpectingKey().
  BindingProperty& NextSlot();

  // True when the innermost open container is a structure without a pending
  // key: the next item is a member name, given with SetKey.
  bool ExpectingKey() const;
  void SetKey(std::string_view name);
  // SetKey, and the member is looked up (or created) at once, so `name` need
  // not outlive the call; SlotPath does not name members taken this way.
  void TakeMember(std::string_view name);

  // Makes `slot` (the value just returned by NextSlot) a structure or
  // collection and opens it.
  void OpenStructure(BindingProperty& slot);
  void OpenCollection(BindingProperty& slot);
  // Closes the innermost open container. Requires Depth() > 0.
  void Close();

  // Number of open containers.
  size_t Depth() const { return frames_.size(); }
  // True when the innermost open container is a structure.
  bool InStructure() const;

  // Path from the root to the slot NextSlot returned last, for a slot taken
  // while `Depth()` containers were open (call it before opening the slot).
  std::vector<ValuePathStep> SlotPath() const;

  BindingProperty& Root() { return root_; }

 private:
  struct Frame {
    BindingProperty* container;
    bool structure;
    bool hasKey = false;
    size_t nextIndex = 0;
    BindingProperty* member = nullptr;  // taken by TakeMember, handed out next
    // The pending member name; once handed out it stays here as the name of
    // the member handed out last (SlotPath), until the next SetKey.
    std::string key;
  };

  BindingProperty& root_;
  bool keepExisting_;
  std::vector<Frame> frames_;
};

}  // namespace Kest

#endif  // QOR_SERIALIZATION_VALUE_BUILDER_H

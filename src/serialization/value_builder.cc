#include "serialization/value_builder.h"

#include <utility>

namespace Kest {

ValueBuilder::ValueBuilder(BindingProperty& root, bool keepExisting) : root_(root), keepExisting_(keepExisting) {
  frames_.reserve(16);
}

BindingProperty& ValueBuilder::NextSlot() {
  BindingProperty* slot = &root_;
  if (!frames_.empty()) {
    Frame& top = frames_.back();
    if (top.member != nullptr) {
      top.hasKey = false;
      slot = top.member;  // already cleared when taken
      top.member = nullptr;
      return *slot;
    }
    if (top.structure) {
      top.hasKey = false;
      slot = &top.container->MemberRef(top.key);
    } else {
      slot = &top.container->Element(top.nextIndex++);
    }
  }
  if (!keepExisting_) slot->Clear();
  return *slot;
}

bool ValueBuilder::ExpectingKey() const {
  return !frames_.empty() && frames_.back().structure && !frames_.back().hasKey;
}

bool ValueBuilder::InStructure() const { return !frames_.empty() && frames_.back().structure; }

void ValueBuilder::SetKey(std::string_view name) {
  Frame& top = frames_.back();
  top.key.assign(name.data(), name.size());
  top.hasKey = true;
  top.member = nullptr;
}

void ValueBuilder::TakeMember(std::string_view name) {
  Frame& top = frames_.back();
  BindingProperty& member = top.container->MemberRef(name);
  if (!keepExisting_) member.Clear();
  top.member = &member;
  top.hasKey = true;
}

void ValueBuilder::OpenStructure(BindingProperty& slot) {
  slot.MakeStructure();
  frames_.push_back(Frame{&slot, true});
}

void ValueBuilder::OpenCollection(BindingProperty& slot) {
  slot.MakeCollection();
  frames_.push_back(Frame{&slot, false});
}

void ValueBuilder::Close() { frames_.pop_back(); }

std::vector<ValuePathStep> ValueBuilder::SlotPath() const {
  std::vector<ValuePathStep> path;
  path.reserve(frames_.size());
  for (const Frame& frame : frames_) {
    ValuePathStep step;
    if (frame.structure) {
      step.name = frame.key;
    } else {
      step.isIndex = true;
      step.index = frame.nextIndex - 1;
    }
    path.push_back(std::move(step));
  }
  return path;
}

bool ValueBuilder::Null() {
  NextSlot();
  return true;
}

bool ValueBuilder::Bool(bool value) {
  NextSlot().SetBool(value);
  return true;
}

bool ValueBuilder::Int(int value) {
  NextSlot().SetSigned(value);
  return true;
}

bool ValueBuilder::Uint(unsigned value) {
  NextSlot().SetUnsigned(value);
  return true;
}

bool ValueBuilder::Int64(int64_t value) {
  NextSlot().SetSigned(value);
  return true;
}

bool ValueBuilder::Uint64(uint64_t value) {
  NextSlot().SetUnsigned(value);
  return true;
}

bool ValueBuilder::Double(double value) {
  NextSlot().SetFloat(value);
  return true;
}

bool ValueBuilder::RawNumber(const char*, unsigned, bool) { return false; }

bool ValueBuilder::String(const char* text, unsigned length, bool) {
  NextSlot().SetString(std::string_view(text, length));
  return true;
}

bool ValueBuilder::StartObject() {
  OpenStructure(NextSlot());
  return true;
}

bool ValueBuilder::Key(const char* text, unsigned length, bool) {
  SetKey(std::string_view(text, length));
  return true;
}

bool ValueBuilder::EndObject(unsigned) {
  Close();
  return true;
}

bool ValueBuilder::StartArray() {
  OpenCollection(NextSlot());
  return true;
}

bool ValueBuilder::EndArray(unsigned) {
  Close();
  return true;
}

}  // namespace Kest

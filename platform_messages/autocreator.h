#pragma once

// The back link of a container (array or dictionary) that a message created for a read of a
// repeated or map field it does not hold yet. The container tells its creator when it first
// gains content; the creator then takes the container as its field's value, clears the link and
// makes itself visible to its own creator. The link does not own its creator.

class ZRCObject;

class ZRCAutocreator {
 public:
  virtual void ZRCAutocreatedArrayModified(ZRCObject* array) = 0;
  virtual void ZRCAutocreatedDictionaryModified(ZRCObject* dictionary) = 0;

 protected:
  ~ZRCAutocreator() = default;
};

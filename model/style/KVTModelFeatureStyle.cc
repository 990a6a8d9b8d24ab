/*
 * Builds references to a style, compares and hashes them, and resolves them against a style table.
 * The factories fill the same three members, with -1 standing for no id or no index and 0 for no
 * named style, and the constructor folds the three into one hash. Validity and resolution then
 * read the members first and ask the table only when they cannot answer alone.
 */
#include "model/style/KVTModelFeatureStyle.h"

#include "model/style/KVTStyleTable.h"

#include <cinttypes>
#include <cstdio>

// Constant initialization puts the class record in place before any dynamic initializer runs, so
// static objects elsewhere can use it.
constinit const platform::foundation::ObjectClass KVTModelFeatureStyle::kClass{
    "KVTModelFeatureStyle", &platform::foundation::Object::kClass};

// The private tag type keeps outside code from naming this constructor, which must be public for
// make_shared. Members are widened with their sign and summed as unsigned, so negative values wrap
// in a defined way: index 0 alone gives -1 + 0 + 0 + 399 = 398.
KVTModelFeatureStyle::KVTModelFeatureStyle(Private, int64_t style_id, int32_t style_index,
                                           int32_t named_style)
    : style_id_(style_id), style_index_(style_index), named_style_(named_style),
      hash_(static_cast<uint64_t>(style_id) + 7 * static_cast<uint64_t>(int64_t{style_index}) +
            49 * static_cast<uint64_t>(int64_t{named_style}) + 399) {}

std::shared_ptr<KVTModelFeatureStyle>
KVTModelFeatureStyle::initWithStyleID(StyleID id, StyleIndex index, int32_t named_style) {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, id.value, index.value, named_style);
}

// The id must not be null, since it is read at once; only its value is kept.
std::shared_ptr<KVTModelFeatureStyle> KVTModelFeatureStyle::styleWithStyleID(const StyleID* id) {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, id->value, -1, 0);
}

std::shared_ptr<KVTModelFeatureStyle>
KVTModelFeatureStyle::styleWithStyleIndex(const StyleIndex* index) {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_InvalidStylingID,
                                                index->value, 0);
}

std::shared_ptr<KVTModelFeatureStyle> KVTModelFeatureStyle::styleWithNamedStyle(int32_t named) {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_InvalidStylingID, -1, named);
}

const std::shared_ptr<KVTModelFeatureStyle>& KVTModelFeatureStyle::invalidStyle() {
  // Built once, on first use, and never deleted, so the returned reference stays usable during
  // program exit.
  static const auto* const style = new std::shared_ptr<KVTModelFeatureStyle>(
      std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_InvalidStylingID, -1, 0));
  return *style;
}

const std::shared_ptr<KVTModelFeatureStyle>& KVTModelFeatureStyle::defaultStyle() {
  static const auto* const style = new std::shared_ptr<KVTModelFeatureStyle>(
      std::make_shared<KVTModelFeatureStyle>(Private{}, kStyleTable_DefaultStylingID, -1, 0));
  return *style;
}

std::shared_ptr<KVTModelFeatureStyle> KVTModelFeatureStyle::copy() const {
  return std::make_shared<KVTModelFeatureStyle>(Private{}, style_id_, style_index_, named_style_);
}

bool KVTModelFeatureStyle::isValidWithStyleTable(const KVTStyleTableProtocol* table) const {
  // The default style passes isValid, because id 0 is not -1, so it does reach the table.
  if (!isValid() || table == nullptr) return false;
  // Every reference is made by make_shared, so the table can key its caches by this one.
  const auto self = std::static_pointer_cast<KVTModelFeatureStyle>(
      std::const_pointer_cast<platform::foundation::Object>(shared_from_this()));
  const KVTModelStyles* styles = table->stylesForFeatureStyle(self);
  return styles != nullptr && !styles->empty();
}

StyleID
KVTModelFeatureStyle::resolvedStyleIDWithStyleTable(const KVTStyleTableInternals* table) const {
  // A named style takes precedence over the reference's own id: with id 8 and named style 3, the
  // table's answer for 3 is returned and 8 is ignored.
  if (named_style_ == 0) return {style_id_};
  if (table == nullptr) return {kStyleTable_InvalidStylingID};
  return table->stylingIDForNamedStyle(named_style_);
}

bool KVTModelFeatureStyle::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  // The class is final: a related class is this one (a plain object is no style reference).
  if (!other->isKindOfClass(kClass)) return false;
  return isEqualToModelFeatureStyle(static_cast<const KVTModelFeatureStyle*>(other));
}

bool KVTModelFeatureStyle::isEqualToModelFeatureStyle(const KVTModelFeatureStyle* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  // Compares the members and not the hash, because different references can share one: id 7 with
  // index -1 and id 0 with index 0 both hash to 399.
  return style_id_ == other->style_id_ && style_index_ == other->style_index_ &&
         named_style_ == other->named_style_;
}

std::string KVTModelFeatureStyle::description() const {
  // The longest text, with a 20-character id and two 11-character numbers, is 83 characters, so it
  // fits with its terminator.
  char text[128];
  std::snprintf(text, sizeof(text), "<KVTModelFeatureStyle: id %" PRId64 " index %d named %d>",
                style_id_, style_index_, named_style_);
  return text;
}

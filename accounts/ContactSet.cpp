/*
 * Keeps contacts in the inherited pair table by wrapping each address as the second half of a pair
 * under its lower-cased key. Both bulk loaders empty the set and then go through Insert, so
 * duplicates collapse there.
 */
#include "accounts/ContactSet.h"

#include <string>

#include "foundation/Tokenizer.h"

int ContactSet::Insert(const ContactAddress& address) {
  return InsertPair(address.Key(), AddressPair(ContactAddress(), address));
}

int ContactSet::Remove(const ContactAddress& address) { return RemoveKey(address.Key()); }

int ContactSet::Contains(const ContactAddress& address) const { return ContainsKey(address.Key()); }

int ContactSet::Parse(const String& text) {
  if (!IsValid()) return 0;
  Empty();
  Tokenizer tokens(text.Trim(kListSeparator), kListSeparator);
  for (uint32_t n = tokens.CountTokens(); n > 0; --n) {
    ContactAddress address;
    if (address.Parse(tokens.NextToken())) Insert(address);
  }
  return 1;
}

int ContactSet::AssignFromPairs(const AddressPairArray& pairs) {
  if (!IsValid()) return 0;
  Empty();
  for (uint32_t i = 0; i < pairs.Count(); ++i) Insert(pairs.At(i).second);
  return 1;
}

int ContactSet::Format(String& out) const {
  out = ToText();
  return 1;
}

String ContactSet::ToText() const {
  std::string text;
  for (const AddressPair& pair : Pairs()) {
    // A key holds at least "!", so the text is empty only before the first pair and no leading
    // separator appears.
    if (!text.empty()) text += kListSeparator;
    text += pair.second.Key().View();
  }
  return String(text);
}

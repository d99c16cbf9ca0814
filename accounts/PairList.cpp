/*
 * Chooses which address of a pair is its key and leaves storage and text to PairTable. Insert,
 * Parse and the lookups of a class must agree on that side, or stored pairs would not be found.
 * PairList also decides when its caller starts a broadcast.
 */
#include "accounts/PairList.h"

int WatcheePairList::Insert(const AddressPair& pair) { return InsertPair(pair.first.Key(), pair); }

int WatcheePairList::Contains(const ContactAddress& address) const {
  return ContainsKey(address.Key());
}

int WatcheePairList::Parse(const String& text) { return ParsePairs(text, true); }

int WatcheePairList::Format(String& out) const {
  out = FormatPairs();
  return 1;
}

int PairList::Insert(const AddressPair& pair) { return InsertPair(pair.second.Key(), pair); }

int PairList::Remove(const ContactAddress& address) { return RemoveKey(address.Key()); }

int PairList::Contains(const ContactAddress& address) const { return ContainsKey(address.Key()); }

int PairList::Parse(const String& text) { return ParsePairs(text, false); }

int PairList::Format(String& out) const {
  out = FormatPairs();
  return 1;
}

// Three new-status events and then two done events return 1, 0, 0, 1, 0: two broadcasts for three
// changes. The caller must report each end, or the list stays in progress and starts no other.
int PairList::OnBroadcastEvent(int32_t event) {
  if (!IsValid()) return 0;
  const bool running = in_progress_ != 0;
  const bool pending = pending_ != 0;
  if (event == kEventNewStatus) {
    if (!running) {
      SetBroadcastState(0, 1);
      return 1;
    }
    SetBroadcastState(1, 1);
    return 0;
  }
  if (event == kEventBroadcastDone) {
    if (running && pending) {
      SetBroadcastState(0, 1);
      return 1;
    }
    SetBroadcastState(0, 0);
    return 0;
  }
  return 0;
}

int PairList::SetBroadcastState(int32_t pending, int32_t in_progress) {
  pending_ = pending;
  in_progress_ = in_progress;
  return 1;
}

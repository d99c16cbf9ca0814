// SlotRecord: a record whose fields live in the slots of a BufferArray, one
// field a slot, written and read through typed accessors.
//
// Slot encodings:
//   integer  4 bytes, little-endian (signed 32-bit unless a record says
//            otherwise); a reader takes the first bytes of the slot, at most
//            4, as the low-order bytes, the missing high bytes 0.
//   pointer  the pointer's bytes in machine order, pointer-sized (8 bytes on
//            this build). Pointer slots live only in memory (rows, queue
//            elements, command records) and are never stored or sent; a
//            value that travels as a 32-bit number is kept in an integer
//            slot. A record does not own what it points to unless its owner
//            says so.
//   text     the String's bytes without the terminator.
// A slot that was never written is empty and reads as 0, as a null pointer or
// as the empty String; so does an index beyond the record's slots.
//
// Records are values: copying copies every slot. Thread contract: one thread
// at a time, like BufferArray.
//
// Below the base stand the small record types that several subsystems share.
// Each names its slots by index constants, which are also the column numbers
// when the record is a row of an IndexedTable.
#pragma once

#include <cstdint>

#include "foundation/BufferArray.h"
#include "foundation/ByteBuffer.h"
#include "foundation/String.h"

class SlotRecord : public BufferArray {
 public:
  // A record of `count` empty slots.
  explicit SlotRecord(uint32_t count) : BufferArray(count) {}
  // A record over the slots of a row (a copy handed out by a table).
  explicit SlotRecord(const BufferArray& row) : BufferArray(row) {}
  explicit SlotRecord(BufferArray&& row) : BufferArray(static_cast<BufferArray&&>(row)) {}

  // The slot encodings, for rows that are plain BufferArrays and for keys.
  static ByteBuffer EncodeInt(int32_t value);
  static ByteBuffer EncodeUInt(uint32_t value);
  static ByteBuffer EncodePointer(const void* pointer);
  static ByteBuffer EncodeText(const String& text);
  static int32_t DecodeInt(const ByteBuffer& slot);
  static uint32_t DecodeUInt(const ByteBuffer& slot);
  static void* DecodePointer(const ByteBuffer& slot);
  static String DecodeText(const ByteBuffer& slot);

  // Typed access by slot index. Setters return 1, or 0 when the index is not
  // below the count or memory ran out; getters never fail.
  int SetInt(uint32_t slot, int32_t value) { return Set(slot, EncodeInt(value)); }
  int SetUInt(uint32_t slot, uint32_t value) { return Set(slot, EncodeUInt(value)); }
  int SetPointer(uint32_t slot, const void* pointer) { return Set(slot, EncodePointer(pointer)); }
  // An empty text empties the slot; that is a success.
  int SetText(uint32_t slot, const String& text);
  int32_t GetInt(uint32_t slot) const { return DecodeInt(Slot(slot)); }
  uint32_t GetUInt(uint32_t slot) const { return DecodeUInt(Slot(slot)); }
  void* GetPointer(uint32_t slot) const { return DecodePointer(Slot(slot)); }
  template <class T>
  T* GetPointerAs(uint32_t slot) const {
    return static_cast<T*>(GetPointer(slot));
  }
  String GetText(uint32_t slot) const { return DecodeText(Slot(slot)); }
};

class Socket;
class AddressPair;

// One argument word of a service post: pointer-sized, so that it carries a
// pointer as well as an integer.
using ArgumentWord = uintptr_t;

// An accepted connection waiting in the accept queue.
class AcceptedSocket : public SlotRecord {
 public:
  static constexpr uint32_t kSocket = 0;
  static constexpr uint32_t kSlotCount = 1;

  AcceptedSocket() : SlotRecord(kSlotCount) {}
  explicit AcceptedSocket(Socket* socket) : AcceptedSocket() { SetSocket(socket); }
  explicit AcceptedSocket(const BufferArray& row) : SlotRecord(row) {}

  int SetSocket(Socket* socket) { return SetPointer(kSocket, socket); }
  Socket* GetSocket() const { return GetPointerAs<Socket>(kSocket); }
};

// Which socket service instance watches a session socket.
class ConnectionAssignment : public SlotRecord {
 public:
  static constexpr uint32_t kInstance = 0;
  static constexpr uint32_t kSocket = 1;
  static constexpr uint32_t kSlotCount = 2;

  ConnectionAssignment() : SlotRecord(kSlotCount) {}
  explicit ConnectionAssignment(const BufferArray& row) : SlotRecord(row) {}

  int SetInstance(int32_t index) { return SetInt(kInstance, index); }
  int32_t GetInstance() const { return GetInt(kInstance); }
  int SetSocket(Socket* socket) { return SetPointer(kSocket, socket); }
  Socket* GetSocket() const { return GetPointerAs<Socket>(kSocket); }
};

// A row of the account database's index: where an account's record begins.
class AccountIndexRow : public SlotRecord {
 public:
  static constexpr uint32_t kUserName = 0;  // lower-cased
  static constexpr uint32_t kOffset = 1;    // of the record's first block
  static constexpr uint32_t kSlotCount = 2;

  AccountIndexRow() : SlotRecord(kSlotCount) {}
  explicit AccountIndexRow(const BufferArray& row) : SlotRecord(row) {}

  int SetUserName(const String& name) { return SetText(kUserName, name); }
  String GetUserName() const { return GetText(kUserName); }
  int SetOffset(int32_t offset) { return SetInt(kOffset, offset); }
  int32_t GetOffset() const { return GetInt(kOffset); }
};

// A row of a pair list: the key ("user!server", lower-cased) and the pair,
// which the list owns.
class PairRow : public SlotRecord {
 public:
  static constexpr uint32_t kKey = 0;
  static constexpr uint32_t kPair = 1;
  static constexpr uint32_t kSlotCount = 2;

  PairRow() : SlotRecord(kSlotCount) {}
  explicit PairRow(const BufferArray& row) : SlotRecord(row) {}

  int SetKey(const String& key) { return SetText(kKey, key); }
  String GetKey() const { return GetText(kKey); }
  int SetPair(AddressPair* pair) { return SetPointer(kPair, pair); }
  AddressPair* GetPair() const { return GetPointerAs<AddressPair>(kPair); }
};

// A post to a service, living in the poster's frame for the post's duration.
class CommandRecord : public SlotRecord {
 public:
  static constexpr uint32_t kArgumentCount = 0;
  static constexpr uint32_t kArguments = 1;  // the words, code first
  static constexpr uint32_t kPoster = 2;     // thread id of the poster
  static constexpr uint32_t kSlotCount = 3;

  CommandRecord() : SlotRecord(kSlotCount) {}
  explicit CommandRecord(const BufferArray& row) : SlotRecord(row) {}

  int SetArgumentCount(int32_t count) { return SetInt(kArgumentCount, count); }
  int32_t GetArgumentCount() const { return GetInt(kArgumentCount); }
  int SetArguments(ArgumentWord* words) { return SetPointer(kArguments, words); }
  ArgumentWord* GetArguments() const { return GetPointerAs<ArgumentWord>(kArguments); }
  int SetPoster(uint32_t thread) { return SetUInt(kPoster, thread); }
  uint32_t GetPoster() const { return GetUInt(kPoster); }
};

// The time of an alarm.
class AlarmTime : public SlotRecord {
 public:
  static constexpr int32_t kEveryDay = -1;
  static constexpr uint32_t kWeekday = 0;  // 0 Sunday to 6 Saturday, or kEveryDay
  static constexpr uint32_t kHour = 1;     // 0-23
  static constexpr uint32_t kMinute = 2;   // 0-59
  static constexpr uint32_t kSlotCount = 3;

  AlarmTime() : AlarmTime(kSlotCount) {}
  AlarmTime(int32_t weekday, int32_t hour, int32_t minute) : AlarmTime() {
    SetWeekday(weekday);
    SetHour(hour);
    SetMinute(minute);
  }
  explicit AlarmTime(const BufferArray& row) : SlotRecord(row) {}

  int SetWeekday(int32_t weekday) { return SetInt(kWeekday, weekday); }
  int32_t GetWeekday() const { return GetInt(kWeekday); }
  int SetHour(int32_t hour) { return SetInt(kHour, hour); }
  int32_t GetHour() const { return GetInt(kHour); }
  int SetMinute(int32_t minute) { return SetInt(kMinute, minute); }
  int32_t GetMinute() const { return GetInt(kMinute); }

 protected:
  // For records that begin with an alarm time and have more slots.
  explicit AlarmTime(uint32_t slot_count) : SlotRecord(slot_count) {}
};

// A worker of a service: a row of its worker table (keyed by the worker's
// thread id) and the element of its idle-worker queue.
class WorkerRecord : public SlotRecord {
 public:
  static constexpr uint32_t kWorker = 0;  // worker thread id
  static constexpr uint32_t kPoster = 1;  // poster thread id
  static constexpr uint32_t kArgumentCount = 2;
  static constexpr uint32_t kArguments = 3;
  static constexpr uint32_t kSlotCount = 4;

  WorkerRecord() : SlotRecord(kSlotCount) {}
  explicit WorkerRecord(const BufferArray& row) : SlotRecord(row) {}

  int SetWorker(uint32_t thread) { return SetUInt(kWorker, thread); }
  uint32_t GetWorker() const { return GetUInt(kWorker); }
  int SetPoster(uint32_t thread) { return SetUInt(kPoster, thread); }
  uint32_t GetPoster() const { return GetUInt(kPoster); }
  int SetArgumentCount(int32_t count) { return SetInt(kArgumentCount, count); }
  int32_t GetArgumentCount() const { return GetInt(kArgumentCount); }
  int SetArguments(ArgumentWord* words) { return SetPointer(kArguments, words); }
  ArgumentWord* GetArguments() const { return GetPointerAs<ArgumentWord>(kArguments); }
};

// The function an alarm runs, with the alarm's argument; it becomes the
// entry of a thread of its own.
using AlarmCallback = int32_t (*)(void* argument);

// One listed alarm: its time in the slots of an AlarmTime, then the rest.
class AlarmEntry : public AlarmTime {
 public:
  static constexpr int32_t kForever = -1;
  static constexpr uint32_t kRepeatCount = 3;  // 1 once, kForever for ever
  static constexpr uint32_t kCallback = 4;
  static constexpr uint32_t kArgument = 5;
  static constexpr uint32_t kRemainingCount = 6;
  static constexpr uint32_t kSlotCount = 7;

  AlarmEntry() : AlarmTime(kSlotCount) {}
  explicit AlarmEntry(const BufferArray& row) : AlarmTime(row) {}

  int SetRepeatCount(int32_t count) { return SetInt(kRepeatCount, count); }
  int32_t GetRepeatCount() const { return GetInt(kRepeatCount); }
  int SetCallback(AlarmCallback callback);
  AlarmCallback GetCallback() const;
  int SetArgument(void* argument) { return SetPointer(kArgument, argument); }
  void* GetArgument() const { return GetPointer(kArgument); }
  int SetRemainingCount(int32_t count) { return SetInt(kRemainingCount, count); }
  int32_t GetRemainingCount() const { return GetInt(kRemainingCount); }
};

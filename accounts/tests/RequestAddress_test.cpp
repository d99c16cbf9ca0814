/*
 * Checks how the four names of a request, user and server for requestee and requester, are read
 * from and written to a tagged record. Reading changes only the names whose keys are present, and
 * writing puts out all four.
 */
#include "accounts/RequestAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TaggedRecord.h"

namespace {

TEST(RequestAddress, ReadsOnlyTheKeysPresent) {
  RequestAddress address;
  address.SetRequesteeUserName("ann");
  address.SetRequesterServerName("host");
  TaggedRecord record;
  // The key is found although its case differs, and the blanks around the value are kept.
  record.SetString("requesterusername", " Bob ");
  ASSERT_EQ(address.FromTaggedRecord(record), 1);
  EXPECT_EQ(address.GetRequesteeUserName(), "ann");
  EXPECT_TRUE(address.GetRequesteeServerName().IsEmpty());
  EXPECT_EQ(address.GetRequesterUserName(), " Bob ");
  EXPECT_EQ(address.GetRequesterServerName(), "host");
}

TEST(RequestAddress, WritesInSlotOrderReplacingInPlace) {
  TaggedRecord record;
  record.SetString("Other", "x");
  record.SetString("RequesteeUserName", "old");
  RequestAddress address;
  address.SetRequesteeUserName("New");
  address.SetRequesterUserName("Bob");
  // The existing requestee item is replaced where it stands, and the three missing ones are
  // appended in slot order.
  ASSERT_EQ(address.ToTaggedRecord(record), 1);
  std::vector<std::string> keys;
  for (const TaggedItem* item : record.Items()) keys.emplace_back(item->Name());
  EXPECT_EQ(keys, (std::vector<std::string>{"Other", "RequesteeUserName", "RequesteeServerName",
                                            "RequesterUserName", "RequesterServerName"}));
  EXPECT_EQ(record.GetString("RequesteeUserName"), "New");
  // A name that was never set is written with length 0, not left out.
  EXPECT_EQ(record.GetValueLength("RequesteeServerName"), 0u);
}

}  // namespace

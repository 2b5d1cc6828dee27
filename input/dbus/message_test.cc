#include "input/dbus/message.h"

#include <gtest/gtest.h>

#include <string>

namespace input::dbus {
namespace {

Message newCall() {
  return Message(
      dbus_message_new_method_call("org.example.Peer", "/org/example", "org.example.Peer", "Do"));
}

TEST(MessageTest, ArgumentsAndOptionsReadBackAsWritten) {
  Message message = newCall();
  ASSERT_TRUE(append(message.get(), ObjectPath{"/org/example/session/1_42/t1"},
                     Options{{"finish", true}, {"types", std::uint32_t{3}}, {"name", "x"}},
                     std::int32_t{-7}, 2.5));
  EXPECT_STREQ(dbus_message_get_signature(message.get()), "oa{sv}id");

  MessageReader reader(message.get());
  std::string path;
  ASSERT_TRUE(reader.read(path));
  EXPECT_EQ(path, "/org/example/session/1_42/t1");
  ASSERT_TRUE(reader.enter(DBUS_TYPE_ARRAY));
  std::string key;
  bool finish = false;
  std::uint32_t types = 0;
  std::string name;
  ASSERT_TRUE(reader.enter(DBUS_TYPE_DICT_ENTRY) && reader.read(key) &&
              reader.enter(DBUS_TYPE_VARIANT) && reader.read(finish) && reader.leave() &&
              reader.leave());
  EXPECT_EQ(key, "finish");
  EXPECT_TRUE(finish);
  ASSERT_TRUE(reader.enter(DBUS_TYPE_DICT_ENTRY) && reader.read(key) &&
              reader.enter(DBUS_TYPE_VARIANT) && reader.read(types) && reader.leave() &&
              reader.leave());
  EXPECT_EQ(types, 3U);
  ASSERT_TRUE(reader.enter(DBUS_TYPE_DICT_ENTRY) && reader.read(key) &&
              reader.enter(DBUS_TYPE_VARIANT) && reader.read(name) && reader.leave() &&
              reader.leave());
  EXPECT_EQ(name, "x");
  EXPECT_TRUE(reader.atEnd());
  ASSERT_TRUE(reader.leave());
  std::int32_t number = 0;
  double fraction = 0;
  EXPECT_TRUE(reader.read(number) && reader.read(fraction));
  EXPECT_EQ(number, -7);
  EXPECT_EQ(fraction, 2.5);
  EXPECT_TRUE(reader.atEnd());
}

// A peer's reply of another shape than expected is a false return, and the
// reader stays where it was.
TEST(MessageTest, AValueOfAnotherTypeIsNotRead) {
  Message message = newCall();
  ASSERT_TRUE(append(message.get(), std::uint32_t{5}));
  MessageReader reader(message.get());
  std::int32_t signedValue = 0;
  std::string text;
  EXPECT_FALSE(reader.read(signedValue));
  EXPECT_FALSE(reader.read(text));
  EXPECT_FALSE(reader.enter(DBUS_TYPE_ARRAY));
  EXPECT_FALSE(reader.leave());
  std::uint32_t value = 0;
  EXPECT_TRUE(reader.read(value));
  EXPECT_EQ(value, 5U);
  EXPECT_FALSE(reader.read(value));
  EXPECT_FALSE(reader.skip());
}

TEST(MessageTest, AReplyWithoutArgumentsReadsNothing) {
  Message message = newCall();
  MessageReader reader(message.get());
  std::uint32_t value = 0;
  EXPECT_TRUE(reader.atEnd());
  EXPECT_FALSE(reader.read(value));
  MessageReader none(nullptr);
  EXPECT_TRUE(none.atEnd());
}

// libdbus aborts the process on an invalid object path or a string that is
// not UTF-8; such text, which can come from a peer, is refused instead.
TEST(MessageTest, InvalidPathsAndTextAreRefused) {
  for (const char* path : {"", "relative", "/trailing/", "/double//slash", "/a-b"}) {
    Message message = newCall();
    EXPECT_FALSE(append(message.get(), ObjectPath{path})) << path;
  }
  Message message = newCall();
  EXPECT_FALSE(append(message.get(), "\xff\xfe"));
  EXPECT_FALSE(append(message.get(), Options{{"key", std::string("\xc3")}}));
}

}  // namespace
}  // namespace input::dbus

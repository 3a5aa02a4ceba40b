// The named-object base with its user bindings, and the engine exception's
// texts, logging and copies.
#include <OgreLogManager.h>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/tests/qv7_blocks_fixture.h"

using QV7::SAny;
using QV7::SUserObjectBindings;

namespace {

// A holder of the test's own that counts its clones and deletions.
struct Counts {
  // Shared by a holder and all its clones, so deletes counts both kinds together. It has to
  // outlive them, because the destructor writes to it.
  int clones = 0, deletes = 0;
};
class CountingHolder : public SAny::Holder {
 public:
  CountingHolder(Counts* c, int v) : counts(c), value(v) {}
  ~CountingHolder() override { counts->deletes++; }
  // The clone reports to the same counters, and whoever receives it must delete it.
  Holder* Clone() const override
  {
    counts->clones++;
    return new CountingHolder(counts, value);
  }
  Counts* counts;
  int value;
};
// The cast is unchecked: the value must not be empty and must hold a CountingHolder.
int valueOf(const SAny& a) { return static_cast<const CountingHolder*>(a.GetHolder())->value; }

}  // namespace

TEST(Qv7Bindings, AKeyReadFromFreshBindingsIsTheSharedEmptyValueAndMakesNoMap)
{
  SUserObjectBindings b;
  EXPECT_FALSE(b.HasAttributes());
  const SAny& v = b.GetUserAny("missing");
  // Compares addresses: a missing key returns a reference to the one static empty value, not to a
  // new entry.
  EXPECT_EQ(&v, &SUserObjectBindings::msEmptyAny);
  // The read alone has created the attributes, so HasAttributes does not tell whether anything was
  // stored. The map of keys waits for the first store under a key.
  EXPECT_TRUE(b.HasAttributes());
  EXPECT_FALSE(b.HasUserObjectsMap());
  b.EraseUserAny("missing");
  EXPECT_TRUE(b.HasAttributes());
  EXPECT_FALSE(b.HasUserObjectsMap());
}

TEST(Qv7Bindings, AnEmptyValueStoredUnderAKeyIsAnEntry)
{
  SUserObjectBindings b;
  b.SetUserAny("k", SAny());
  EXPECT_TRUE(b.HasUserObjectsMap());
  const SAny& v = b.GetUserAny("k");
  // An entry holding an empty value and a missing key both read as empty; the address is what
  // tells them apart, until the erase brings the shared value back.
  EXPECT_NE(&v, &SUserObjectBindings::msEmptyAny);
  EXPECT_TRUE(v.IsEmpty());
  b.EraseUserAny("k");
  EXPECT_EQ(&b.GetUserAny("k"), &SUserObjectBindings::msEmptyAny);
}

TEST(Qv7Bindings, ASecondStoreKeepsOneCloneAndDeletesTheFirst)
{
  // Declared outside the inner block so that the bindings' destructor can still count its
  // deletion.
  Counts c;
  {
    SUserObjectBindings b;
    {
      // The SAny owns the holder it is given and deletes it at the end of this block, while the
      // bindings keep the clone made by the store.
      const SAny first(new CountingHolder(&c, 1));
      b.SetUserAny("k", first);
      EXPECT_EQ(c.clones, 1);
    }
    EXPECT_EQ(c.deletes, 1);  // the caller's own
    {
      const SAny second(new CountingHolder(&c, 2));
      b.SetUserAny("k", second);
    }
    EXPECT_EQ(c.clones, 2);
    // The third deletion is the caller's first, counted above.
    EXPECT_EQ(c.deletes, 3);  // the first clone and the caller's second
    EXPECT_EQ(valueOf(b.GetUserAny("k")), 2);
    // The keyless value is a slot of its own.
    b.SetUserAny(SAny(new CountingHolder(&c, 3)));
    // This store cloned the temporary, whose own holder then went as the fourth deletion.
    EXPECT_EQ(valueOf(b.GetUserAny()), 3);
    EXPECT_EQ(valueOf(b.GetUserAny("k")), 2);
    b.Clear();
    // Four were gone before; clearing deletes the two clones still held, the one under "k" and the
    // keyless one.
    EXPECT_EQ(c.deletes, 6);
    EXPECT_FALSE(b.HasAttributes());
    // Clearing again with nothing left must change nothing.
    b.Clear();
    EXPECT_FALSE(b.HasAttributes());
    b.SetUserAny("again", SAny(new CountingHolder(&c, 4)));
  }
  EXPECT_EQ(c.clones, 4);
  // Four holders made by the test and four clones give eight deletions, so none leaks and none is
  // deleted twice.
  EXPECT_EQ(c.deletes, 8);  // the destructor cleared the last one
}

TEST(Qv7Bindings, AKeylessReadMakesAnEmptyValue)
{
  SUserObjectBindings b;
  // Unlike a read by key, this one creates the value it returns, inside the attributes and without
  // a map.
  EXPECT_TRUE(b.GetUserAny().IsEmpty());
  EXPECT_TRUE(b.HasAttributes());
  EXPECT_FALSE(b.HasUserObjectsMap());
}

TEST(Qv7Data, NameAndBindings)
{
  const QV7::SData unnamed;
  EXPECT_EQ(unnamed.GetName(), "");
  QV7::SData named("box");
  EXPECT_EQ(named.GetName(), "box");
  named.GetUserObjectBindings().SetUserAny("k", SAny());
  // The const accessor has to reach the same bindings that were changed through the other one.
  const QV7::SData& view = named;
  EXPECT_TRUE(view.GetUserObjectBindings().HasUserObjectsMap());
}

TEST(Qv7Exception, FullDescriptionByteForByte)
{
  // The final false keeps the exception out of the log, so this test needs no log manager.
  const QV7::SExceptionItemIdentity e(
      "Can not add node named \"box\", an element with the same name already exist!", "SScene::CreateNode", "F", 12,
      false);
  EXPECT_EQ(e.GetFullDescription(),
            "QV7 EXCEPTION(SExceptionItemIdentity): Can not add node named \"box\", an element with the same name "
            "already exist! in SScene::CreateNode at F (line 12)");
  EXPECT_STREQ(e.what(), e.GetFullDescription().c_str());
  EXPECT_EQ(e.GetSource(), "SScene::CreateNode");
  EXPECT_EQ(e.GetFile(), "F");
  EXPECT_EQ(e.GetLine(), 12);
  EXPECT_EQ(e.GetDescription(), "Can not add node named \"box\", an element with the same name already exist!");
  // Cached: the same text, the same storage.
  EXPECT_EQ(&e.GetFullDescription(), &e.GetFullDescription());
  // Equal pointers: what() hands out the cached text, so the pointer stays valid between calls as
  // long as the exception lives.
  EXPECT_EQ(e.what(), e.what());
}

TEST(Qv7Exception, NoPlaceForALineOfZeroOrBelowAndTheShortForm)
{
  for (int64_t line : {int64_t(0), int64_t(-3)}) {
    const QV7::SExceptionOutOfBound e("Index out of bound, no such point!", "SLineEntity::GetPoint", "file.cpp",
                                      line, false);
    // The file name was given, yet the whole "at file (line n)" part is dropped, not just the
    // number.
    EXPECT_EQ(e.GetFullDescription(),
              "QV7 EXCEPTION(SExceptionOutOfBound): Index out of bound, no such point! in SLineEntity::GetPoint");
  }
  const QV7::SException plain("what", "A::B", false);
  // The base class has no kind of its own, so the brackets stay empty.
  EXPECT_EQ(plain.GetFullDescription(), "QV7 EXCEPTION(): what in A::B");
  EXPECT_EQ(plain.GetFile(), "");
  EXPECT_EQ(plain.GetLine(), 0);
  const QV7::SException nulls("d", "s", nullptr, nullptr, 5, false);
  EXPECT_EQ(nulls.GetFullDescription(), "QV7 EXCEPTION(): d in s at  (line 5)");
}

TEST(Qv7Exception, WhatOfEveryKindNamesItsClass)
{
  using namespace QV7;
  struct Row {
    std::string text, kind;
  };
  // Copies both texts into strings, because the storage behind what() goes when the parameter
  // does.
  const auto make = [](auto e) { return Row{e.what(), e.GetKind()}; };
  const std::vector<std::pair<Row, std::string>> rows = {
      {make(SExceptionUnimplemented("d", "s", "f", 1, false)), "SExceptionUnimplemented"},
      {make(SExceptionFileNotFound("d", "s", "f", 1, false)), "SExceptionFileNotFound"},
      {make(SExceptionIO("d", "s", "f", 1, false)), "SExceptionIO"},
      {make(SExceptionItemIdentity("d", "s", "f", 1, false)), "SExceptionItemIdentity"},
      {make(SExceptionItemNotFound("d", "s", "f", 1, false)), "SExceptionItemNotFound"},
      {make(SExceptionInternalError("d", "s", "f", 1, false)), "SExceptionInternalError"},
      {make(SExceptionExternalAPIError("d", "s", "f", 1, false)), "SExceptionExternalAPIError"},
      {make(SExceptionInvalidParameters("d", "s", "f", 1, false)), "SExceptionInvalidParameters"},
      {make(SExceptionNullReference("d", "s", "f", 1, false)), "SExceptionNullReference"},
      {make(SExceptionBadCast("d", "s", "f", 1, false)), "SExceptionBadCast"},
      {make(SExceptionWriteData("d", "s", "f", 1, false)), "SExceptionWriteData"},
      {make(SExceptionWriteOnly("d", "s", "f", 1, false)), "SExceptionWriteOnly"},
      {make(SExceptionReadData("d", "s", "f", 1, false)), "SExceptionReadData"},
      {make(SExceptionReadOnly("d", "s", "f", 1, false)), "SExceptionReadOnly"},
      {make(SExceptionOutOfBound("d", "s", "f", 1, false)), "SExceptionOutOfBound"},
  };
  for (const auto& [row, kind] : rows) {
    EXPECT_EQ(row.kind, kind);
    EXPECT_EQ(row.text, "QV7 EXCEPTION(" + kind + "): d in s at f (line 1)");
  }
}

TEST(Qv7Exception, ACopyBuildsItsOwnText)
{
  const QV7::SExceptionIO original("d", "s", "f", 2, false);
  const std::string& text = original.GetFullDescription();
  // Copying into the base class cuts the type down, but the kind is kept as data, so the text
  // still names SExceptionIO.
  const QV7::SException copy(original);
  EXPECT_EQ(copy.GetFullDescription(), text);
  EXPECT_NE(&copy.GetFullDescription(), &text);
  QV7::SException assigned("other", "x", false);
  (void)assigned.GetFullDescription();
  // The line before has filled the target's cache. Assignment must discard it, or the next check
  // would still read "other in x".
  assigned = original;
  EXPECT_EQ(assigned.GetFullDescription(), text);
  EXPECT_EQ(assigned.GetKind(), "SExceptionIO");
  EXPECT_TRUE(!assigned.GetLogged());
}

using Qv7ExceptionLog = Qv7BlocksTest;

TEST_F(Qv7ExceptionLog, ALoggedExceptionWritesOneNormalMessage)
{
  // Drops whatever the set-up logged, so the count below belongs to the throw alone.
  clearLines();
  try {
    // The macro adds the file and line and asks for logging, so the message is already written
    // when the handler runs.
    QV7_THROW(SExceptionItemIdentity, "Can not add node named \"box\"", "SScene::CreateNode");
  } catch (const QV7::SException& e) {
    EXPECT_TRUE(e.GetLogged());
    EXPECT_GT(e.GetLine(), 0);
    EXPECT_NE(e.GetFile().find("qv7_data_test.cpp"), std::string::npos);
    const auto lines = ogreLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, Ogre::LML_NORMAL);
    EXPECT_EQ(lines[0].second, e.GetFullDescription());
  }
  clearLines();
  // Built with logging off, it must leave the cleared list empty.
  const QV7::SException quiet("d", "s", false);
  EXPECT_TRUE(ogreLines().empty());
}

namespace {
class ThrowingListener : public Ogre::LogListener {
 public:
  void messageLogged(const Ogre::String&, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override
  {
    // Throws out of the log call itself, in the middle of the exception's construction.
    OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "listener failed", "ThrowingListener");
  }
};
}  // namespace

TEST_F(Qv7ExceptionLog, AThrowingLogListenerStillLeavesACompleteException)
{
  ThrowingListener listener;
  logs_->getDefaultLog()->addListener(&listener);
  // If the listener's error escaped this constructor, the caller would see an OGRE exception in
  // place of the engine's.
  const QV7::SExceptionItemIdentity e("d", "s", "f", 3, true);
  // The log holds a plain pointer to this local listener, so it has to be taken off before the
  // test ends.
  logs_->getDefaultLog()->removeListener(&listener);
  EXPECT_EQ(e.GetFullDescription(), "QV7 EXCEPTION(SExceptionItemIdentity): d in s at f (line 3)");
  EXPECT_EQ(e.GetSource(), "s");
  // The flag is set even though the listener failed while the message was being written.
  EXPECT_TRUE(e.GetLogged());
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MPList.h"

namespace {

// Writes its name into a log when destroyed. Its memory is kept till the
// end of the run, so that an object destroyed twice shows in the log as two
// entries instead of crashing the test.
class Tracked : public TObject {
public:
  Tracked(std::string Name, std::vector<std::string>& Log) : FName(std::move(Name)), FLog(Log) {}
  ~Tracked() override { FLog.push_back(FName); }
  static void* operator new(size_t Size) {
    static std::vector<std::unique_ptr<char[]>> kept;
    return kept.emplace_back(new char[Size]).get();
  }
  static void operator delete(void*) {}

private:
  std::string FName;
  std::vector<std::string>& FLog;
};

TEST(OwnedObjectList, DestroysItemsInListOrderOnClearAndDestruction) {
  std::vector<std::string> log;
  {
    TMPOwnedObjectList list;
    list.Add(new Tracked("A", log));
    list.Add(new Tracked("B", log));
    list.Add(new Tracked("C", log));
    list.Clear();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);

    log.clear();
    list.Add(new Tracked("D", log));
    list.Add(nullptr);  // passed over
    list.Add(new Tracked("E", log));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"D", "E"}));
}

TEST(OwnedObjectList, EmptyListDestroysNothing) {
  std::vector<std::string> log;
  Tracked* handedBack = new Tracked("handed back", log);
  {
    TMPOwnedObjectList list;
    list.Clear();  // never filled
    list.Add(new Tracked("A", log));
    list.Clear();
    list.Clear();  // emptied by Clear: A is not destroyed again
    list.Add(handedBack);
    list.Remove(handedBack);  // emptied by handing the object back
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
  }  // and destroyed empty
  EXPECT_EQ(log, (std::vector<std::string>{"A"}));
  delete handedBack;
}

TEST(OwnedObjectList, DeleteAndRemoveHandTheObjectBack) {
  std::vector<std::string> log;
  Tracked* a = new Tracked("A", log);
  Tracked* b = new Tracked("B", log);
  {
    TMPOwnedObjectList list;
    list.Add(a);
    list.Add(b);
    list.Delete(0);
    EXPECT_EQ(list.Remove(b), 0);
  }
  EXPECT_TRUE(log.empty());
  delete a;
  delete b;
}

TEST(ObjectList, DestroyingAPlainListLeavesItsObjectsAlive) {
  std::vector<std::string> log;
  Tracked a("A", log);
  {
    TMPObjectList list;
    list.Add(&a);
    EXPECT_EQ(list.Items(0), &a);
  }
  EXPECT_TRUE(log.empty());
}

TEST(ObjectList, BadIndexRaisesListErrorWithTheIndex) {
  std::vector<std::string> log;
  TMPOwnedObjectList list;
  list.Add(new Tracked("A", log));
  for (int index : {-1, 1}) {
    try {
      list.Items(index);
      FAIL() << "Items(" << index << ") did not raise";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(index) + ")");
    }
    EXPECT_THROW(list.FreeItem(index), EListError);
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(log.empty());
}

}  // namespace

// Lookups of names through the loader, checker and code generator answer
// as the walk of the declaration lists does: a name declared twice, in two
// packages, shadowed by a later package, declarations undone by a failed
// load, packages unloaded. After each step every list of the environment
// is checked against the walk, and the scripts' results show which
// declaration each name reached.
#include <set>
#include <string>

#include "kernel/compiler/tests/script_harness.h"
#include "kernel/tests/declaration_walk.h"
#include "kernel/varindex.h"

namespace {

class LookupIndexTest : public ScriptTest {
 protected:
  // Every package list of the environment, and every name they hold,
  // against the walk; the environment's own lookup against the walk of
  // its packages newest first.
  void expectEnvironmentAgrees()
  {
    std::set<std::string> names = {"missing", "f", "g", "h", "main"};
    std::vector<int32_t> lists;
    for (int32_t e = env(); ISREF(e); e = MMfetch(&m, OTOP(e), 1)) {
      const int32_t pak = MMfetch(&m, OTOP(e), 0);
      if (!ISREF(pak)) continue;
      const int32_t list = MMfetch(&m, OTOP(pak), PAK_DECLARATIONS);
      lists.push_back(list);
      for (int32_t v : walkList(&m, list)) names.insert(declName(&m, v));
    }
    for (int32_t list : lists) {
      EXPECT_NE(MVcount(&m, list), MV_UNKNOWN) << "a loaded package's list is indexed";
      EXPECT_EQ(disagreement(&m, list, names), "");
    }
    for (const std::string& n : names) {
      int32_t want = -1;
      for (int32_t list : lists)
        if ((want = walkSearch(&m, list, n.c_str(), false)) >= 0) break;
      EXPECT_EQ(Msearchinpak(&m, env(), n.c_str()), want) << n;
    }
  }
};

TEST_F(LookupIndexTest, ANameDeclaredTwiceInAPackage)
{
  // A prototype and its definition are one declaration; a second definition
  // of a name is refused and the load undone.
  EXPECT_EQ(run("proto f = fun [I] I;; fun g(x) = f x;; fun f(x) = x + 1;; fun main() = g 41;;"), "42");
  expectEnvironmentAgrees();
  freshEnvironment();
  EXPECT_NE(load("fun f(x) = 1;; fun f(x) = 2;;"), 0);
  EXPECT_EQ(declaration("f"), -1);
  expectEnvironmentAgrees();
}

TEST_F(LookupIndexTest, TwoPackagesAndALaterOneThatShadows)
{
  freshEnvironment();
  ASSERT_EQ(load("fun f() = 1;; fun g() = f;;", "one"), 0);
  ASSERT_EQ(load("fun f() = 2;; fun h() = f;;", "two"), 0);
  expectEnvironmentAgrees();
  ASSERT_EQ(call("g"), 1);
  EXPECT_EQ(result, "1") << "g was linked to the f of its own package";
  ASSERT_EQ(call("h"), 1);
  EXPECT_EQ(result, "2");
  ASSERT_EQ(load("fun f() = 3;; fun main() = f + TEN;;", "three"), 0);
  expectEnvironmentAgrees();
  ASSERT_EQ(call("main"), 1);
  EXPECT_EQ(result, "13");
  ASSERT_EQ(call("f"), 1);
  EXPECT_EQ(result, "3") << "the newest package's f is the one the environment finds";
}

TEST_F(LookupIndexTest, AFailedLoadLeavesNoDeclarationBehind)
{
  freshEnvironment();
  ASSERT_EQ(load("fun f() = 1;;", "one"), 0);
  EXPECT_NE(load("fun g() = 5;; fun h() = 6;; fun k() = nosuch;;", "broken"), 0);
  EXPECT_EQ(declaration("g"), -1);
  EXPECT_EQ(declaration("h"), -1);
  expectEnvironmentAgrees();
  // The same names again, in a package that loads.
  ASSERT_EQ(load("fun h() = 7;; fun g() = h + f;;", "fixed"), 0);
  expectEnvironmentAgrees();
  ASSERT_EQ(call("g"), 1);
  EXPECT_EQ(result, "8");
}

TEST_F(LookupIndexTest, AnUnloadedPackageIsNoLongerFound)
{
  freshEnvironment();
  ASSERT_EQ(load("fun f() = 1;; fun g() = 2;;", "one"), 0);
  const int32_t withOne = env();
  MMpush(&m, withOne);  // kept: its lists stay alive across the collection
  ASSERT_EQ(load("fun g() = 3;;", "two"), 0);
  // Unloaded: the environment goes back to the natives, and a collection
  // drops what only the packages held.
  freshEnvironment();
  MMgc(&m);
  EXPECT_EQ(declaration("f"), -1);
  EXPECT_EQ(declaration("g"), -1);
  expectEnvironmentAgrees();
  ASSERT_EQ(load("fun g() = 4;; fun main() = g;;", "again"), 0);
  expectEnvironmentAgrees();
  EXPECT_EQ(run("fun f() = 9;; fun main() = f;;"), "9");
}

// Many packages and a collection at every allocation: the indexes follow
// every block the collector moves.
TEST_F(LookupIndexTest, ACollectionAtEveryAllocation)
{
  freshEnvironment();
  MMcollectAlways = 1;
  ASSERT_EQ(load("fun f() = 1;; fun g() = f + 1;;", "one"), 0);
  EXPECT_NE(load("fun h() = 1;; fun k() = nosuch;;", "broken"), 0);
  ASSERT_EQ(load("fun h() = g + 10;; fun f() = 100;;", "two"), 0);
  MMcollectAlways = 0;
  expectEnvironmentAgrees();
  ASSERT_EQ(call("h"), 1);
  EXPECT_EQ(result, "12");
  ASSERT_EQ(call("f"), 1);
  EXPECT_EQ(result, "100");
}

}  // namespace

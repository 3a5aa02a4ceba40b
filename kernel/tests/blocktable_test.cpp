// The block table against a plain map: any mix of sets, erases and lookups,
// over keys few enough to collide and fill long probe runs.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kernel/blocktable.h"

namespace {

struct Value {
  int32_t a = 0;
  int32_t b = 0;
};

// Every key of [0, range) is looked up in both, and the counts compared.
std::string disagreement(const BlockTable<Value>& table, const std::map<int32_t, Value>& model, int32_t range)
{
  if (table.size() != model.size()) return "size " + std::to_string(table.size()) + " for " + std::to_string(model.size());
  for (int32_t k = 0; k < range; k++) {
    const Value* v = table.find(k);
    auto it = model.find(k);
    if ((v == nullptr) != (it == model.end())) return "key " + std::to_string(k) + (v ? " found" : " lost");
    if (v && (v->a != it->second.a || v->b != it->second.b)) return "key " + std::to_string(k) + " holds another value";
  }
  return "";
}

TEST(BlockTableTest, SetsAndErasesAnswerAsAMap)
{
  struct Case {
    int32_t range;    // keys drawn from [0, range), times stride
    int32_t stride;   // 1, or a heap's regular block size
    int eraseShare;   // of 10 operations
  };
  const Case cases[] = {{64, 1, 3}, {2000, 1, 5}, {2000, 6, 4}, {50000, 1, 2}, {300, 1024, 5}};
  for (const Case& c : cases) {
    std::mt19937 random(static_cast<uint32_t>(c.range * 31 + c.stride));
    BlockTable<Value> table;
    std::map<int32_t, Value> model;
    for (int op = 0; op < 40000; op++) {
      const int32_t key = static_cast<int32_t>(random() % static_cast<uint32_t>(c.range)) * c.stride;
      if (static_cast<int>(random() % 10) < c.eraseShare) {
        table.erase(key);
        model.erase(key);
      } else {
        const Value v{op, key};
        table.set(key, v);
        model[key] = v;
      }
      if (op % 4000 == 3999) {
        ASSERT_EQ(disagreement(table, model, c.range * c.stride), "") << "range " << c.range << " op " << op;
      }
    }
    // Emptied key by key, in an order of its own.
    std::vector<int32_t> keys;
    for (const auto& [k, v] : model) keys.push_back(k);
    std::shuffle(keys.begin(), keys.end(), random);
    for (size_t i = 0; i < keys.size(); i++) {
      table.erase(keys[i]);
      model.erase(keys[i]);
      if (i % 97 == 0) { ASSERT_EQ(disagreement(table, model, c.range * c.stride), "") << "range " << c.range; }
    }
    EXPECT_EQ(table.size(), 0u);
  }
}

TEST(BlockTableTest, ResetEmptiesAndSizesForTheKeysToCome)
{
  BlockTable<Value> table;
  EXPECT_EQ(table.find(0), nullptr);
  table.erase(5);  // nothing to erase in an empty table
  for (int32_t k = 0; k < 1000; k++) table.set(k, Value{k, k});
  table.reset(1000);
  EXPECT_EQ(table.size(), 0u);
  for (int32_t k = 0; k < 1000; k++) EXPECT_EQ(table.find(k), nullptr) << k;
  for (int32_t k = 0; k < 1000; k++) table.set(k * 3, Value{k, -k});
  std::map<int32_t, Value> model;
  for (int32_t k = 0; k < 1000; k++) model[k * 3] = Value{k, -k};
  EXPECT_EQ(disagreement(table, model, 3000), "");
}

}  // namespace

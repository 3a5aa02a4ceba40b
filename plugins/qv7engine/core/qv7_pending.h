// Natives of a package whose engine part is not built yet: each drops its
// arguments, answers nil and logs its name, so that scripts naming it still
// compile and run. Rows is a constexpr array of rows with a name and an
// argument count (and, for the whole table, a signature and a constant's
// value).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "kernel/native.h"
#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_state.h"

// One row of a package's table as QV7packageTable reads it.
struct QV7packageRow {
  const char* name;
  int argc;  // -1 for a constant
  const char* signature;
  int32_t value;  // a constant's; 0 for a native
};

template <const auto& Rows, size_t I>
int QV7pendingNative(Mmachine* m)
{
  const auto& row = Rows[I];
  QV7ww.MMechostr(2, "%s : not available in this build\n", row.name);
  if (row.argc <= 0) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  for (int i = 1; i < row.argc; i++) QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, NIL);
  return 0;
}

template <const auto& Rows, size_t... I>
constexpr std::array<NativeFunction, sizeof...(I)> QV7pendingNatives(std::index_sequence<I...>)
{
  return {QV7pendingNative<Rows, I>...};
}

// One pending native for each row, by index.
template <const auto& Rows>
constexpr auto QV7pendingTable()
{
  return QV7pendingNatives<Rows>(std::make_index_sequence<std::size(Rows)>());
}

// A package's registration rows: a constant (argc below 0) carries its
// value; a native, the function find gives for its name, or its pending
// one when find gives none.
template <const auto& Rows, class Find>
std::array<NativeDefinition, std::size(Rows)> QV7packageTable(Find find)
{
  static constexpr auto pending = QV7pendingTable<Rows>();
  std::array<NativeDefinition, std::size(Rows)> r{};
  for (size_t i = 0; i < std::size(Rows); i++) {
    const auto& row = Rows[i];
    if (row.argc < 0) {
      r[i] = {row.name, -1, row.signature, KIVO_VALUE(ITOO(row.value))};
      continue;
    }
    const NativeFunction built = find(row.name);
    r[i] = {row.name, row.argc, row.signature, built ? built : pending[i]};
  }
  return r;
}

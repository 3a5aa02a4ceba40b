// Natives of a package whose engine part is not built yet: each drops its
// arguments, answers nil and logs its name, so that scripts naming it still
// compile and run. Rows is a constexpr array of rows with a name and an
// argument count.
#pragma once
#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "kernel/native.h"
#include "plugins/qv7engine/core/qv7_state.h"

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

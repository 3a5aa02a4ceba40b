// Registration of the classic packages from their tables.
#include "plugins/libos2d24/os2d_classic.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "plugins/libos2d24/os2d_natives.h"

namespace {

// The index sequence expands into D2silentStub<0>, D2silentStub<1> and so on, one instantiation
// per argument count, so the position in the array is the argument count itself.
template <size_t... N>
constexpr std::array<NativeFunction, sizeof...(N)> silentStubs(std::index_sequence<N...>)
{
  return {D2silentStub<static_cast<int>(N)>...};
}
// The + 1 makes room for both ends of the range: with D2_MAX_STUB_ARGS at 18 the array holds 19
// stubs, for 0 to 18 arguments.
constexpr auto kSilentStubs = silentStubs(std::make_index_sequence<D2_MAX_STUB_ARGS + 1>());

// The containers come first: their loader runs before the other packages.
struct Part {
  const D2package* packages;
  // Must equal the length of the array behind packages, since D2classicPackage relies on it to
  // step from one part to the next.
  int count;
};
// The counts repeat the array sizes declared in the header and add up to the 32 that
// D2classicPackageCount answers; a package added to a part changes all of these together.
const Part kParts[] = {{D2containerPackages, 12}, {D2controlPackages, 12}, {D2mediaPackages, 4},
                       {D2printerPackages, 4}};

}  // namespace

// at() checks the range: a count above 18, or a negative one, which the cast turns into a huge
// index, throws std::out_of_range instead of reading past the array.
NativeFunction D2silentStubFor(int argc) { return kSilentStubs.at(static_cast<size_t>(argc)); }

int D2classicPackageCount() { return 32; }

// Treats the parts as one list numbered from 0. The index has to lie between 0 and
// D2classicPackageCount() - 1; a negative one is not caught.
const D2package& D2classicPackage(int i)
{
  for (const Part& part : kParts) {
    if (i < part.count) return part.packages[i];
    // What is left of i becomes an index into the next part: 13 fails against the 12 containers,
    // turns into 1 and picks the second control package.
    i -= part.count;
  }
  return kParts[0].packages[0];  // not reached for i below the count
}

// Finds the package by exact name, version suffix included, turns its static rows into native
// definitions and hands them to D2register, whose result is passed on unchanged.
int D2registerClassicPackage(Mmachine* m, const char* name)
{
  for (int i = 0; i < D2classicPackageCount(); i++) {
    const D2package& p = D2classicPackage(i);
    if (strcmp(p.name, name) != 0) continue;
    std::vector<NativeDefinition> rows;
    rows.reserve(static_cast<size_t>(p.count));
    for (int k = 0; k < p.count; k++) {
      const D2row& r = p.rows[k];
      // The argument count doubles as the row's kind. A constant carries its integer, tagged by
      // ITOO, in the place where a native has its function; a type has neither signature nor
      // function. In the remaining rows a null function is replaced by the silent stub of the same
      // argument count, so argc there must lie between 0 and 18.
      if (r.argc == -1)
        rows.push_back({r.name, -1, r.signature, KIVO_VALUE(ITOO(r.value))});
      else if (r.argc == -3)
        rows.push_back({r.name, -3, nullptr, nullptr});
      else
        rows.push_back({r.name, r.argc, r.signature, r.function ? r.function : D2silentStubFor(r.argc)});
    }
    return D2register(m, p.name, rows);
  }
  return -1;
}

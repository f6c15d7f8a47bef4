// A program of a user's own on liborlax-epoch, in C++: the header's
// functions are noexcept there, and the batch runs over vectors.
#include <orlax/epoch.h>

#include <cstdio>
#include <vector>

static_assert(noexcept(orlax_reduce_elements_batch(0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr)));

int main() {
  std::vector<double> i{10, 10}, node{100, 100}, peri{200, 200};
  std::vector<orlax_fault> faults(i.size());
  std::size_t first = 0;
  const int code = orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 2000, 1950, i.size(), i.data(), node.data(),
                                               peri.data(), i.data(), node.data(), peri.data(), faults.data(), &first);
  std::printf("c++: code %d, first fault %zu, %.6f %.6f %.6f\n", code, first, i[1], node[1], peri[1]);
  return code == ORLAX_OK ? 0 : 1;
}

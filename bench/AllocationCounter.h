#pragma once

namespace beatline::bench {

// Number of operator new calls in this executable so far. The benchmarks compare it
// before and after their loops to show that the loop allocates nothing.
long allocationCount();

} // namespace beatline::bench

// The memory of this process, for benchmarks that print what a workload leaves behind.
#pragma once

namespace pelorin::testing {

// This process's resident memory in KiB (VmRSS), or -1 when it cannot be read.
long resident_kib();

}  // namespace pelorin::testing

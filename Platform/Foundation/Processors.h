#pragma once
// How many processors the process may run on, read once. The standard library's answer reads a
// file of the kernel's on every call (three system calls), and it is asked on paths a play waits
// for: opening a stream's decoders, sizing a dispatch queue when work is handed to it.

namespace fnd {

unsigned processorCount();  // at least 1

}  // namespace fnd

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace logutil {

// The number of threads work for the command line is spread over by default: the processors this
// process may run on, at most 32 (the threads share the pairs they read, so each more costs
// little memory, but past that starting them costs more than a big log's reading gains).
unsigned defaultjobs();

// Runs work(i) for every i from 0 to count - 1, taken in order, on at most jobs threads (this one
// among them), and returns once all have ended. The first exception a call throws is thrown again
// here, after the rest have ended. With one job, or one piece of work, everything runs on this
// thread, in order, as a plain loop. The other threads are kept waiting between calls, so that a
// call costs little more than its work; a call made while another has them, or from within a
// piece of work, starts threads of its own.
void runparallel(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& work);

// Starts ahead the threads that runparallel keeps waiting, enough for a call on jobs threads, so
// that the call wakes them rather than starting them: for a thread that would wait anyway (one
// that reads a stream, whose next bytes are still being unpacked) before work that must end soon
// after (the sort once the stream ends). Those started already are kept; a call that has them
// meanwhile goes on as it was.
void startthreads(unsigned jobs);

// For items that parts of the work have counted into piles, counts[part * piles + pile] of each:
// turns each count into where that part writes its first item of that pile (the piles in order,
// in each the parts in order), and returns where each pile starts, with the end after the last.
std::vector<std::uint32_t> dealstarts(std::vector<std::uint32_t>& counts, std::size_t parts,
                                      std::size_t piles);

}  // namespace logutil

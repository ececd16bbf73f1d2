#ifndef PARALLELFOR_H
#define PARALLELFOR_H

#include <functional>

namespace LeastSquares {

// Runs task(0) ... task(count - 1) on up to `threads` threads (the calling
// thread included). Each task must write only its own memory; which thread
// runs which task does not change any result.
void ParallelFor(int count, int threads, const std::function<void(int)>& task);

}  // namespace LeastSquares

#endif

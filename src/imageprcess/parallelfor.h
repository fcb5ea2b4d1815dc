#ifndef IMAGEPRCESS_PARALLELFOR_H
#define IMAGEPRCESS_PARALLELFOR_H

// The one way the pixel routines run in parallel: helper threads sized by
// Qt's global pool, with the calling thread working too. A program that
// limits the pool (one thread: everything on the caller) limits every routine.
// Calls may nest: a task that runs a parallel loop itself takes the helpers
// that are free and does its own work meanwhile, so no more helpers work
// than the pool's size and nothing waits for a thread that is busy.

#include <functional>

namespace parallel {

// Threads a loop may use: the pool's size, 1 to 16.
int ThreadBudget();

// Runs fn(i) for every i in [0, count) and returns when all are done. Each
// thread takes the next index when it is done with one, so tasks of unequal
// cost spread evenly; at most `workers` threads take part (0: the budget).
// An exception from fn is rethrown here once every task has ended.
void For(int count, const std::function<void(int index)> &fn, int workers = 0);

// Runs fn(firstRow, endRow) over chunks of rows [0, rows), about four per
// thread, and returns when all are done. Small images (rows x pixelsPerRow
// below 2^18) and a pool of one thread run in one piece on the caller.
void ForRows(int rows, long long pixelsPerRow, const std::function<void(int firstRow, int endRow)> &fn);

}  // namespace parallel

#endif

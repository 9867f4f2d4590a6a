// Threads that decode pictures beside the main thread, started once by DxLib_Init.
// Starting a thread waits while any other thread is inside the dynamic loader, and the
// font's library loads on a thread of its own for milliseconds from DxLib_Init on: a
// thread started for each picture at LoadGraph would hold up the scene's loading until
// then. Internal to the SDL platform.
#pragma once

#include <functional>

// Starts the threads if none run. Where no thread can start, none runs.
void StartDecodeWorkers();
// The threads finish the work already queued, then stop.
void StopDecodeWorkers();
// Hands work to the threads, which take it in turn; false (the work dropped) when none
// runs.
bool QueueDecodeWork(std::function<void()> work);

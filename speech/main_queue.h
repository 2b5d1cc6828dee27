// The main thread's serial queue as the shipped program runs it.
#pragma once

#include <memory>

#include "speech/speech_services.h"

namespace speech {

// A serial queue served by whichever thread calls run(): blocks submitted with
// async run in submission order; asyncAfter blocks join the queue when their
// deadline (steady clock) has passed. Submission is safe from any thread. A
// block that throws leaves run() by that exception, with the queue intact.
std::unique_ptr<MainQueue> makeMainQueue();

}  // namespace speech

#pragma once
// A hand in a shared folder (NameSwapper.h) told to swap once, at a moment of
// the test's choosing: the first judged open, or start, of the kind it names
// (common/JudgedOpenSeam.h), between the judgement of a name and its use.
// While a SwapAtJudgedOpen lives, the seam is set in the process that made it
// (a child that acts as the ordinary user, or the test's own process).

#include "common/JudgedOpenSeam.h"
#include "testing/NameSwapper.h"

namespace testing_support {

class SwapAtJudgedOpen {
public:
    SwapAtJudgedOpen(const NameSwapper& hand, r41::JudgedOpen moment)
    {
        state() = State{&hand, moment, false, false};
        r41::setJudgedOpenSeam(&Seam);
    }
    ~SwapAtJudgedOpen()
    {
        r41::setJudgedOpenSeam(nullptr);
        state() = State{};
    }
    SwapAtJudgedOpen(const SwapAtJudgedOpen&) = delete;
    SwapAtJudgedOpen& operator=(const SwapAtJudgedOpen&) = delete;

    // Whether the hand swapped the names at that moment.
    bool swapped() const { return state().swapped; }

private:
    struct State {
        const NameSwapper* hand = nullptr;
        r41::JudgedOpen moment = r41::JudgedOpen::Read;
        bool done = false;
        bool swapped = false;
    };

    static State& state()
    {
        static State current;
        return current;
    }

    static void Seam(r41::JudgedOpen open)
    {
        State& now = state();
        if (now.done || open != now.moment)
            return;
        now.done = true;
        now.swapped = now.hand->swap();
    }
};

}  // namespace testing_support

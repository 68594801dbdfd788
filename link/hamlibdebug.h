#pragma once

// Hamlib's own messages. Those up to the level the operator asked for
// (VELM.INI RIG_DEBUG, 0 none) go to standard error as Hamlib prints them;
// its error messages are also counted on the thread that made the call,
// even when no one asked to see them, because Hamlib can meet a refusal
// inside a call and still report success (a mode read whose filter width
// the radio refuses, for one). The count tells such a call apart without
// timing it.
namespace hamlib {

// Sets the level shown and routes Hamlib's messages through the counter.
void setDebugLevel(int shown);
// The level shown (RIG_DEBUG_NONE until set).
int debugLevel();

// Whether Hamlib reported an error on this thread since the watch began.
class ErrorWatch
{
public:
    ErrorWatch();
    bool sawError() const;

private:
    unsigned long m_start;
};

} // namespace hamlib

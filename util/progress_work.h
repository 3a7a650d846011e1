#pragma once

namespace dova {

// Decoders report their work to the progress model of the running unpack,
// which lives in the engine; code below it sees only this hook.
struct ProgressWorkSink {
    virtual ~ProgressWorkSink() = default;
    virtual void addWork(double units) = 0;
};

// Installs the process-wide sink (null removes it); returns the previous one.
ProgressWorkSink* setProgressWorkSink(ProgressWorkSink* sink);
// Adds units of decode work; nothing happens while no unpack runs.
void addProgressWork(double units);

} // namespace dova

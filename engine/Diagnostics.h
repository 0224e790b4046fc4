#pragma once

#include <ostream>

/** The stream that receives the engine's two diagnostic lines ("tapCount ..."
    and "Overwrote tempo action with long term history ...").

    It is the standard output by default. A tool whose own output goes to the
    standard output (the offline analyser's report or JSON) points it elsewhere
    so the two never mix. Set it before the engine runs; it is not meant to be
    switched while analysers are running.
*/
namespace EngineDiagnostics
{
    std::ostream& stream() noexcept;

    /** [before the engine runs] */
    void setStream (std::ostream& newStream) noexcept;
}

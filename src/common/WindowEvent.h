#pragma once
// What other programs can do to the station's window during an attempt; the platform layer
// notices it, the attempt journals it.

namespace qv {

enum class WindowEvent {
    Covered,        // another program's window lay over the station
    Minimised,      // the station was minimised
    LeftFullScreen, // the station was taken out of full screen
    LostOnTop,      // the station was no longer kept above other windows
    Restored,       // the station is whole and in front again
};

} // namespace qv

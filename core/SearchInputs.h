#pragma once
#include <string>

#include "config/Config.h"
#include "core/Bands.h"

namespace nAppMain {
class iHostQueries;
}

// Everything a search takes from outside the core, copied once on the thread
// that starts it. The configuration dialog may change the settings on the UI
// thread while a worker runs; the worker reads this copy instead, so one
// search asks for one set of bands at one bitrate from one site from start to
// end, and reads nothing that another thread writes.
struct tSearchInputs {
    std::string mArchiveUrl;      // scheme and host, no trailing "/"
    std::string mTicketImageUrl;  // ends with "/"
    nConfig::eBitrate mBitrate = nConfig::eBitrateVbr;
    bool mPlay[nBands::kBandCount] = {};  // indexed by nBands::eBand
    // The player's answers (internet use, random function) as installed when
    // the search started; null: internet not allowed, no player random
    // function. Asked on the worker: the player answers on its UI thread.
    nAppMain::iHostQueries* mHost = nullptr;

    // The settings and the player's answers as they are now.
    static tSearchInputs Current();
};

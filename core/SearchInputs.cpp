#include "core/SearchInputs.h"

#include "host/AppMain.h"

tSearchInputs tSearchInputs::Current() {
    tSearchInputs inputs;
    inputs.mArchiveUrl = nConfig::GetArchiveUrl();
    inputs.mTicketImageUrl = nConfig::GetTicketImageUrl();
    // As one whole: a search must not ask for half of an old choice and half
    // of a new one.
    const nConfig::tOptionsPageChoices choices = nConfig::GetChoices();
    inputs.mBitrate = choices.mBitrate;
    for (const nBands::tBand& band : nBands::kBands) inputs.mPlay[band.mBand] = choices.mPlay[band.mBand];
    inputs.mHost = nAppMain::GetHostQueries();
    return inputs;
}
